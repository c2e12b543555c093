#pragma once
// Passphrase ciphers for short texts and files, gunzip of a file, and the raw bytes of a module resource.
//
// The GOST and DES-EDE3 forms are obfuscation, not protection: ECB mode, a key folded from the passphrase
// without salt or stretching, no integrity check on texts; passphrases of 1, 2, 4 or 8 characters make the
// DES-EDE3 key single DES. They are kept for the texts and files written in these forms. For anything to
// be kept secret use EncryptFileWithPassphrase, which salts, stretches and authenticates.
//
// No passphrase is built in: every operation takes it from its caller, and a null or empty passphrase is
// refused (an empty text, 0 or false) before any key is made. Nothing here logs.
#include <cstddef>
#include <cstdint>
#include <string>

#include <platform/module_resources.h>

inline constexpr std::size_t kGostKeySize = 32;
inline constexpr std::size_t kDes3KeySize = 24;

// The text and its NUL, filled with zero bytes to a multiple of 8, GOST-encrypted and written as letters
// (BytesToLetters): 16 letters per 8 bytes.
std::string EncryptStringGost(const std::string& text, const char* passphrase);
// Decrypts every whole group of 16 letters; the text up to its first NUL.
std::string DecryptStringGost(const std::string& letters, const char* passphrase);
// Decrypts a file of GOST blocks followed by the 4-byte CRC-32 of the plain bytes (least significant byte
// first). True when the CRC matches; otherwise the output file is removed (it appears only when complete).
bool DecryptFileGost(const std::string& inputPath, const std::string& outputPath, const char* passphrase);

// The bytes, filled with zero bytes to a multiple of 8, DES-EDE3-encrypted, as upper-case hexadecimal.
std::string EncryptBytesDes3(const unsigned char* bytes, std::size_t length, const char* passphrase);
// EncryptBytesDes3 of the text's characters (without its NUL).
std::string EncryptStringDes3(const std::string& text, const char* passphrase);
// Decodes the hexadecimal into the buffer (at most bufferSize bytes) and decrypts every whole 8-byte block
// there; a partial last block stays decoded only. Returns the bytes written.
std::size_t DecryptHexDes3(unsigned char* output, std::size_t bufferSize, const std::string& hexText,
                           const char* passphrase);
// The decrypted text up to its first NUL.
std::string DecryptStringDes3(const std::string& hexText, const char* passphrase);

// Encrypts (salted, stretched passphrase; authenticated) or decrypts a whole file. The output is written
// beside the target and renamed into place only when complete and, for decryption, authentic. False when
// a file cannot be read or written, or when the passphrase is wrong or the data was changed.
bool EncryptFileWithPassphrase(const std::string& inputPath, const std::string& outputPath,
                               const char* passphrase);
bool DecryptFileWithPassphrase(const std::string& inputPath, const std::string& outputPath,
                               const char* passphrase);

// Decompresses a gzip file; the output appears only when the whole input was valid.
// Several members one after the other are read whole; anything else after a member fails.
bool GunzipFileToFile(const std::string& inputPath, const std::string& outputPath);

// The bytes of a module's resource found with platform::FindModuleResource in the module file `module`,
// and their count in `size` when it is given; null for no resource. The bytes stay valid for the rest of
// the process.
const void* LoadResourceBytes(std::uint32_t* size, const std::string& module,
                              const platform::ModuleResource* resource);
