#pragma once
// Signed files: RSA signatures (PKCS #1 v1.5 over SHA-1) either appended to the file itself in a trailer
// together with a compressed comment (runtime/SignedFileTrailer.h has the byte layout), or kept apart as
// text. Keys are hexadecimal text of their DER form: a private key as PKCS #8 private-key information, a
// public key as X.509 subject-public-key information. No key is built in: every key comes from the caller.
//
// Known weaknesses of the trailer format, kept because signed files and their readers rely on it:
// - The signed message is the file's bytes followed directly by the comment, with no boundary: bytes can
//   be moved from the start of the comment to the end of the file (the comment re-encoded) and the file
//   still verifies. Never trust where the file ends and the comment begins.
// - Only the decoded comment is signed: its Base64 line breaks and the gzip header fields (modification
//   time, flags, system) can be changed without breaking the signature.
// - SHA-1 is no longer collision-resistant: never sign content that someone else prepared.
// - The trailer carries no key id and no algorithm field.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace CryptoPP {
class BufferedTransformation;
}

// Where the signing and verifying operations take their key from.
enum KeySource : int {
  KEY_SOURCE_FILE = 0,      // keyReference is the path of a file holding the hex text
  KEY_SOURCE_RESOURCE = 1,  // keyReference names a "KEY" resource: of the module holding this code when
                            // signing (the executable when there is none), of the executable when verifying
  KEY_SOURCE_TEXT = 2,      // keyReference points at keyLength characters of hex text
};

// Receives the share of the file done, in percent, while a file is signed or verified.
class ISignProgress {
 public:
  virtual void OnProgress(std::uint8_t percent) = 0;

 protected:
  ~ISignProgress() = default;
};

// Signs the file followed by the comment and appends the trailer. True on success; false when any step
// fails, the file then keeps its former length. Nothing is logged.
bool SignFileAppendTrailer(const std::string& filePath, const std::string& comment, int keySource,
                           const char* keyReference, std::size_t keyLength, ISignProgress* progress);
// The same signature as Base64 on one line; the file is not changed. Empty when any step fails.
std::string SignFileToString(const std::string& filePath, const std::string& comment, int keySource,
                             const char* keyReference, std::size_t keyLength, ISignProgress* progress);
// Checks the trailer and the signature; on success stores the comment into `comment` and returns true.
bool VerifySignedFile(const std::string& filePath, std::string& comment, int keySource,
                      const char* keyReference, std::size_t keyLength, ISignProgress* progress);

// Signs the whole file with the private key in `privateKeyFile` and writes the signature as upper-case
// hexadecimal into `signatureFile`. Throws on any failure (std::exception).
void SignFileHexKey(const std::string& privateKeyFile, const std::string& filePath,
                    const std::string& signatureFile);
// Checks the hexadecimal signature in `signatureFile` against the whole file; false when it has not the
// key's signature length or does not match. Throws when a file or the key cannot be read.
bool VerifyFileHexKey(const std::string& publicKeyFile, const std::string& filePath,
                      const std::string& signatureFile);

// Feeds `total` bytes from `input` into `target` in pieces of at most 1 MiB, reporting the share done
// after each piece when it changed (and always after the first). Throws when the input runs short.
void PumpWithProgress(CryptoPP::BufferedTransformation& target, std::istream& input, ISignProgress* progress,
                      std::uint64_t total);
