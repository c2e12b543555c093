/*
 * Byte-coding helpers with no shared state: folding a passphrase into a fixed-size key, a
 * letters-only encoding that spells each byte as two letters from 'A' to 'P', hex coding through
 * Crypto++ filter pipelines, and random bytes from an auto-seeded pool. The buffer-filling
 * functions take a capacity and return the number of bytes written.
 */
#include "runtime/CodingHelpers.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>

#include <algorithm>
#include <cstring>

// Fails, writing nothing, on null or empty input or a zero size. A shorter passphrase repeats
// ("ab", size 4: "abab"). A longer one copies its first keySize bytes, then XORs each later byte j
// into position j % keySize ("abcdef", size 4: 'e' into byte 0, 'f' into byte 1).
bool FoldPassphraseKey(unsigned char* destination, std::size_t keySize, const char* passphrase) {
  if (destination == nullptr || keySize == 0 || passphrase == nullptr || passphrase[0] == '\0') return false;
  const std::size_t length = std::strlen(passphrase);
  if (length < keySize) {
    for (std::size_t i = 0; i < keySize; ++i)
      destination[i] = static_cast<unsigned char>(passphrase[i % length]);
    return true;
  }
  std::memcpy(destination, passphrase, keySize);
  for (std::size_t j = keySize; j < length; ++j)
    destination[j % keySize] ^= static_cast<unsigned char>(passphrase[j]);
  return true;
}

std::string BytesToLetters(const unsigned char* bytes, std::size_t length) {
  std::string letters;
  letters.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The low nibble comes first, so 0x3A becomes "KD".
    letters.push_back(static_cast<char>('A' + (bytes[i] & 0x0F)));
    letters.push_back(static_cast<char>('A' + (bytes[i] >> 4)));
  }
  return letters;
}

std::size_t LettersToBytes(const std::string& letters, unsigned char* buffer, std::size_t bufferSize) {
  // An odd trailing letter is ignored, and at most bufferSize bytes are written.
  const std::size_t count = std::min(letters.size() / 2, bufferSize);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned low = static_cast<unsigned char>(letters[2 * i]) - 'A';
    const unsigned high = static_cast<unsigned char>(letters[2 * i + 1]) - 'A';
    buffer[i] = static_cast<unsigned char>(low + (high << 4));
  }
  return count;
}

std::string LettersToBytes(const std::string& letters) {
  std::string bytes(letters.size() / 2, '\0');
  LettersToBytes(letters, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return bytes;
}

std::string HexEncodeBytes(const unsigned char* bytes, std::size_t length) {
  std::string text;
  CryptoPP::StringSource(bytes, length, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(text)));
  return text;
}

std::size_t HexDecodeToBuffer(const std::string& text, unsigned char* buffer, std::size_t bufferSize) {
  std::string bytes;
  CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  const std::size_t count = std::min(bytes.size(), bufferSize);
  if (count != 0) std::memcpy(buffer, bytes.data(), count);
  return count;
}

void GenerateRandomBytes(unsigned char* buffer, std::size_t count) {
  CryptoPP::AutoSeededRandomPool pool;
  pool.GenerateBlock(buffer, count);
}
