#pragma once
// Small codings of bytes as text, passphrase folding and random bytes. Buffers are passed with their
// sizes and never written beyond them.
#include <cstddef>
#include <string>

// Makes a key of `keySize` bytes from a passphrase of n characters: shorter passphrases are repeated, longer
// ones fold their characters beyond the key size back into it by XOR (character j into byte j mod keySize).
// Refused (false, nothing written) when the key size is 0 or the passphrase is null or empty.
bool FoldPassphraseKey(unsigned char* destination, std::size_t keySize, const char* passphrase);

// Two capital letters per byte: 'A' plus the low four bits, then 'A' plus the high four bits.
std::string BytesToLetters(const unsigned char* bytes, std::size_t length);
// The inverse of BytesToLetters; a trailing odd letter is ignored.
std::string LettersToBytes(const std::string& letters);
// The same into a buffer; returns the bytes written (at most bufferSize).
std::size_t LettersToBytes(const std::string& letters, unsigned char* buffer, std::size_t bufferSize);

// Upper-case hexadecimal without separators.
std::string HexEncodeBytes(const unsigned char* bytes, std::size_t length);
// Decodes hexadecimal text into the buffer; returns the bytes written (at most bufferSize).
std::size_t HexDecodeToBuffer(const std::string& text, unsigned char* buffer, std::size_t bufferSize);

// Fills the buffer from a freshly seeded generator of the system's entropy.
void GenerateRandomBytes(unsigned char* buffer, std::size_t count);
