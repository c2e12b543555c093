/*
 * Passphrase-keyed encryption helpers and a gzip reader. Strings are zero-padded to 8-byte blocks,
 * run through GOST or triple DES in ECB mode under a key folded from the passphrase, and turned
 * into text by the coding helpers; files go through the Crypto++ passphrase encryptor with MAC, a
 * GOST block format ending in a CRC32, or zlib. Every file writer builds its result in a
 * PendingOutput beside the target and renames it only after the whole input was processed, so a
 * failed call leaves the target as it was. A null or empty passphrase makes each passphrase call
 * return empty, 0 or false.
 */
#include "runtime/CipherHelpers.h"

#include <cryptopp/crc.h>
#include <cryptopp/default.h>
#include <cryptopp/des.h>
#include <cryptopp/files.h>
#include <cryptopp/gost.h>
#include <cryptopp/modes.h>

#include <platform/file_system.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "runtime/CodingHelpers.h"

namespace {

// The block length in bytes of both GOST and DES-EDE3; lengths given to the ECB ciphers must be
// multiples of it.
constexpr std::size_t kBlock = 8;

bool IsUsable(const char* passphrase) {
  return passphrase != nullptr && passphrase[0] != '\0';
}

std::size_t RoundUpToBlock(std::size_t length) {
  // Example: 13 gives 16, 16 stays 16, 0 stays 0.
  return (length + kBlock - 1) / kBlock * kBlock;
}

// Key bytes are wiped when the holder goes.
template <std::size_t Size>
struct FoldedKey {
  // The bytes are zeroed by their initialiser before the passphrase is folded into them.
  explicit FoldedKey(const char* passphrase) { FoldPassphraseKey(bytes, Size, passphrase); }
  // Runs on every exit from the holder's scope, an exception included.
  ~FoldedKey() { CryptoPP::SecureWipeBuffer(bytes, Size); }
  unsigned char bytes[Size] = {};
};

// A temporary file beside `target`, created empty and private; removed again unless Commit renames it.
class PendingOutput {
 public:
  // An empty path from CreateUniqueFile counts as failure: ok() is false and the destructor
  // removes nothing.
  explicit PendingOutput(const std::string& target)
      : target_(target), path_(platform::CreateUniqueFile(target + ".")) {}
  ~PendingOutput() {
    if (!path_.empty()) platform::RemoveFile(path_);
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  bool Commit() {
    // Clearing the path after the rename keeps the destructor from removing the file now at the
    // target; a failed rename leaves the path set, so the temporary file is removed.
    if (path_.empty() || !platform::Rename(path_, target_)) return false;
    path_.clear();
    return true;
  }

 private:
  std::string target_;
  std::string path_;
};

// Runs the whole input file through `makeFilter(sink)` into the output file; the output appears only when
// the filter ran to its end without an exception.
bool TransformFile(
    const std::string& inputPath, const std::string& outputPath,
    const std::function<CryptoPP::BufferedTransformation*(CryptoPP::BufferedTransformation*)>& makeFilter) {
  // Failures of the Crypto++ pipeline, such as a MAC that does not match on decryption, arrive as
  // exceptions; they become false, and the PendingOutput destructor removes the partial output.
  try {
    // The input is checked first so that a missing input creates no temporary file.
    std::ifstream probe(inputPath, std::ios::binary);
    if (!probe) return false;
    probe.close();
    PendingOutput output(outputPath);
    if (!output.ok()) return false;
    // With pumpAll true the whole file is processed here; the source owns the filter and the
    // filter owns the sink, so the sink's file is closed when this temporary goes, before Commit
    // renames it.
    CryptoPP::FileSource(inputPath.c_str(), true,
                         makeFilter(new CryptoPP::FileSink(output.path().c_str(), true)));
    return output.Commit();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string EncryptStringGost(const std::string& text, const char* passphrase) {
  if (!IsUsable(passphrase)) return {};
  FoldedKey<kGostKeySize> key(passphrase);
  // The text's terminating NUL is encrypted too: "hello" takes 6 bytes, padded with zeros to one
  // block of 8. No length is stored, so the decryptor relies on that NUL.
  std::vector<unsigned char> block(RoundUpToBlock(text.size() + 1), 0);
  std::memcpy(block.data(), text.c_str(), text.size() + 1);
  CryptoPP::ECB_Mode<CryptoPP::GOST>::Encryption cipher(key.bytes, kGostKeySize);
  cipher.ProcessData(block.data(), block.data(), block.size());
  std::string letters = BytesToLetters(block.data(), block.size());
  CryptoPP::SecureWipeBuffer(block.data(), block.size());
  return letters;
}

std::string DecryptStringGost(const std::string& letters, const char* passphrase) {
  if (!IsUsable(passphrase)) return {};
  std::string bytes = LettersToBytes(letters);
  // Only whole blocks are decrypted: 20 decoded bytes give 16, and the last 4 are dropped from the
  // result.
  const std::size_t whole = bytes.size() / kBlock * kBlock;
  if (whole == 0) return {};
  FoldedKey<kGostKeySize> key(passphrase);
  CryptoPP::ECB_Mode<CryptoPP::GOST>::Decryption cipher(key.bytes, kGostKeySize);
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  cipher.ProcessData(data, data, whole);
  // The text ends at the first NUL in the decrypted blocks, which drops the zero padding; with no
  // NUL all whole-block bytes are kept.
  std::string text(bytes.c_str(), strnlen(bytes.c_str(), whole));
  // Wipes the whole decoded string, the undecrypted tail included.
  CryptoPP::SecureWipeBuffer(data, bytes.size());
  return text;
}

// The input is expected as whole 8-byte encrypted blocks followed by exactly four bytes: the CRC32
// of the decrypted bytes. Example: a 36-byte file gives four blocks and the CRC; a 32-byte file
// ends with an empty read and fails, as does a 40-byte one whose fifth block is followed by
// nothing. The output is all decrypted bytes, padding included.
bool DecryptFileGost(const std::string& inputPath, const std::string& outputPath, const char* passphrase) {
  if (!IsUsable(passphrase)) return false;
  std::ifstream input(inputPath, std::ios::binary);
  if (!input) return false;
  PendingOutput pending(outputPath);
  if (!pending.ok()) return false;
  // Declared after the PendingOutput, so on an early return the stream closes before the temporary
  // file is removed.
  std::ofstream output(pending.path(), std::ios::binary | std::ios::trunc);
  if (!output) return false;

  FoldedKey<kGostKeySize> key(passphrase);
  CryptoPP::ECB_Mode<CryptoPP::GOST>::Decryption cipher(key.bytes, kGostKeySize);
  CryptoPP::CRC32 crc;
  unsigned char block[kBlock];
  for (;;) {
    input.read(reinterpret_cast<char*>(block), kBlock);
    const auto got = static_cast<std::size_t>(input.gcount());
    if (got == kBlock) {
      cipher.ProcessData(block, block, kBlock);
      // The CRC covers the decrypted bytes, not the encrypted ones.
      crc.Update(block, kBlock);
      output.write(reinterpret_cast<const char*>(block), kBlock);
      continue;
    }
    // The first short piece is the stored CRC: exactly four bytes, or the file is damaged.
    if (input.bad() || got != CryptoPP::CRC32::DIGESTSIZE) return false;
    unsigned char computed[CryptoPP::CRC32::DIGESTSIZE];
    crc.Final(computed);
    // The digest bytes are compared as they stand, so the file must hold them in the order
    // CRC32::Final writes them.
    if (std::memcmp(computed, block, sizeof computed) != 0) return false;
    break;
  }
  // Closing flushes the output; a write or flush failure fails the call and the temporary file is
  // removed.
  output.close();
  if (!output) return false;
  return pending.Commit();
}

std::string EncryptBytesDes3(const unsigned char* bytes, std::size_t length, const char* passphrase) {
  if (!IsUsable(passphrase) || length == 0) return {};
  FoldedKey<kDes3KeySize> key(passphrase);
  // No length is kept and the zero padding is encrypted with the data: 10 bytes give 16 encrypted
  // bytes, and empty input gives "".
  std::vector<unsigned char> block(RoundUpToBlock(length), 0);
  std::memcpy(block.data(), bytes, length);
  CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Encryption cipher(key.bytes, kDes3KeySize);
  cipher.ProcessData(block.data(), block.data(), block.size());
  std::string text = HexEncodeBytes(block.data(), block.size());
  CryptoPP::SecureWipeBuffer(block.data(), block.size());
  return text;
}

std::string EncryptStringDes3(const std::string& text, const char* passphrase) {
  // The string goes without its NUL; DecryptStringDes3 ends the text at the first zero of the
  // padding, so a text holding a zero byte comes back cut there.
  return EncryptBytesDes3(reinterpret_cast<const unsigned char*>(text.data()), text.size(), passphrase);
}

std::size_t DecryptHexDes3(unsigned char* output, std::size_t bufferSize, const std::string& hexText,
                           const char* passphrase) {
  if (!IsUsable(passphrase) || output == nullptr) return 0;
  // Decodes at most bufferSize bytes; only whole blocks are then decrypted. Example: 19 decoded
  // bytes give 16 decrypted, 3 left as decoded, and 19 is returned.
  const std::size_t count = HexDecodeToBuffer(hexText, output, bufferSize);
  const std::size_t whole = count / kBlock * kBlock;
  if (whole != 0) {
    FoldedKey<kDes3KeySize> key(passphrase);
    CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Decryption cipher(key.bytes, kDes3KeySize);
    cipher.ProcessData(output, output, whole);
  }
  return count;
}

std::string DecryptStringDes3(const std::string& hexText, const char* passphrase) {
  if (!IsUsable(passphrase)) return {};
  // Room for every decoded byte and a terminating NUL after them.
  std::vector<unsigned char> buffer(RoundUpToBlock((hexText.size() + 1) / 2) + 1, 0);
  // For 32 hex digits the buffer is 17 bytes and only 16 are offered to the decoder, so the last
  // byte stays 0; an odd count of 33 digits rounds 17 up to 24, plus 1.
  const std::size_t count = DecryptHexDes3(buffer.data(), buffer.size() - 1, hexText, passphrase);
  // count bounds the search, so no byte past what the decoder wrote is read as text.
  std::string text(reinterpret_cast<const char*>(buffer.data()),
                   strnlen(reinterpret_cast<const char*>(buffer.data()), count));
  CryptoPP::SecureWipeBuffer(buffer.data(), buffer.size());
  return text;
}

bool EncryptFileWithPassphrase(const std::string& inputPath, const std::string& outputPath,
                               const char* passphrase) {
  if (!IsUsable(passphrase)) return false;
  // The passphrase pointer is used only while TransformFile runs.
  return TransformFile(inputPath, outputPath, [passphrase](CryptoPP::BufferedTransformation* sink) {
    return new CryptoPP::DefaultEncryptorWithMAC(passphrase, sink);
  });
}

bool DecryptFileWithPassphrase(const std::string& inputPath, const std::string& outputPath,
                               const char* passphrase) {
  if (!IsUsable(passphrase)) return false;
  // The decryptor checks the MAC; a mismatch throws inside TransformFile, which answers false
  // without creating the output.
  return TransformFile(inputPath, outputPath, [passphrase](CryptoPP::BufferedTransformation* sink) {
    return new CryptoPP::DefaultDecryptorWithMAC(passphrase, sink);
  });
}

bool GunzipFileToFile(const std::string& inputPath, const std::string& outputPath) {
  // zlib tells where a member ends, so what follows can be checked: another member is read on, anything
  // else fails.
  std::ifstream input(inputPath, std::ios::binary);
  if (!input) return false;
  PendingOutput output(outputPath);
  if (!output.ok()) return false;
  std::ofstream out(output.path(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // Buffers first: nothing may throw between the stream's init and its end.
  std::vector<unsigned char> in(64 * 1024);
  std::vector<unsigned char> decoded(64 * 1024);
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib accept only the gzip wrapper, with its header and trailer
  // checks.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  bool inMember = false;  // a member was started and has not ended yet
  bool anyMember = false;
  bool failed = false;
  while (!failed) {
    if (stream.avail_in == 0) {
      input.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
      // A read error stops the outer loop before anything more is inflated.
      if (input.bad()) failed = true;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(input.gcount());
      // The end of the input while a member is still open leaves inMember set, and the call fails.
      if (stream.avail_in == 0) break;  // end of the input
    }
    if (!inMember) {
      // Each member, the first included, begins afresh.
      if (anyMember && inflateReset(&stream) != Z_OK) failed = true;
      inMember = true;
      anyMember = true;
    }
    // Until the member ends or zlib wants more input (it left room in the output).
    while (!failed) {
      stream.next_out = decoded.data();
      stream.avail_out = static_cast<uInt>(decoded.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only means zlib could make no progress for lack of input or output room, so it
      // is not treated as damage; the room check below then asks for more input.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        failed = true;
        break;
      }
      out.write(reinterpret_cast<const char*>(decoded.data()),
                static_cast<std::streamsize>(decoded.size() - stream.avail_out));
      // Input after the member's end stays in the stream; the next outer pass starts a new member
      // on it, and anything that is not gzip then fails in inflate.
      if (result == Z_STREAM_END) {
        inMember = false;
        break;
      }
      // A full output buffer may mean more output is pending, so zlib is called again before more
      // input is read.
      if (stream.avail_out != 0) break;
    }
  }
  // A member cut short leaves inMember set.
  inflateEnd(&stream);
  out.close();
  // Fails on a stream error, a member cut short, an input with no member at all (an empty file) or
  // a failed write.
  if (failed || inMember || !anyMember || !out) return false;
  return output.Commit();
}

// Returns a pointer into the resource's own bytes, valid as long as the resource; a null resource
// gives null and leaves *size as it was.
const void* LoadResourceBytes(std::uint32_t* size, const std::string& module,
                              const platform::ModuleResource* resource) {
  (void)module;  // the resource was found in it and holds its bytes itself
  if (resource == nullptr) return nullptr;
  if (size != nullptr) *size = static_cast<std::uint32_t>(resource->bytes.size());
  return resource->bytes.data();
}
