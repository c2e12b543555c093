/*
 * Signs and verifies files with RSA PKCS#1 v1.5 over SHA-1, loading hex-encoded DER keys from a
 * file, a module resource or caller text. In one scheme a trailer holding a Base64 signature and a
 * compressed comment is appended to the signed file. Verification reads that trailer back, checks
 * the signature over the bytes before it followed by the comment, and returns the comment. A
 * second scheme keeps a hex signature in a separate file. File data is fed through
 * PumpWithProgress in chunks of at most 1 MiB, reporting whole percentages.
 */
#include "runtime/SignedFile.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <platform/file_system.h>

#include "runtime/CryptoLibrary.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResourceSource.h"
#include "runtime/SharedRandomPool.h"
#include "runtime/SignedFileTrailer.h"

namespace {

using Scheme = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>;

constexpr std::uint64_t kPumpChunk = 1048576;
// Key files and signature files are small; anything larger is refused before it is read.
constexpr std::uint64_t kMaxKeyFile = 64 * 1024;
// SignatureVerificationFilter: SIGNATURE_AT_BEGIN | PUT_RESULT.
constexpr CryptoPP::word32 kVerificationFlags = 9;

class FileTooLarge : public std::runtime_error {
 public:
  FileTooLarge() : std::runtime_error("file too large") {}
};

// The whole of a small file; throws when it cannot be read or exceeds `limit` (FileTooLarge).
std::string ReadSmallFile(const std::string& path, std::uint64_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("file cannot be opened");
  std::string text;
  char buffer[4096];
  // The final partial block makes read fail but leaves gcount above zero, so it is still appended;
  // the loop ends when nothing more is read. The limit is checked after each append, so at most
  // limit plus one block is held.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (text.size() > limit) throw FileTooLarge();
  }
  // bad() tells a read error apart from the normal end of file that ends the loop.
  if (file.bad()) throw std::runtime_error("file cannot be read");
  return text;
}

// The DER bytes of a key from one of the key sources (the key text is hexadecimal).
CryptoPP::ByteQueue LoadKeyBytes(int keySource, const char* keyReference, std::size_t keyLength,
                                 bool signing) {
  CryptoPP::ByteQueue der;
  switch (keySource) {
    case KEY_SOURCE_FILE: {
      if (keyReference == nullptr) throw std::invalid_argument("no key file");
      const std::string text = ReadSmallFile(keyReference, kMaxKeyFile);
      // The Redirector passes bytes into der without owning it, so the queue outlives the
      // temporary chain.
      CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::Redirector(der)));
      break;
    }
    case KEY_SOURCE_RESOURCE: {
      if (keyReference == nullptr) throw std::invalid_argument("no key resource");
      // Signing keys come from the module holding this code, verifying keys from the executable;
      // an empty module name falls back to the executable.
      std::string module = signing ? GetCodeModuleFileName() : GetExeFilePath();
      if (module.empty()) module = GetExeFilePath();
      qivsign::ResourceSource(keyReference, module, new CryptoPP::HexDecoder(new CryptoPP::Redirector(der)));
      break;
    }
    case KEY_SOURCE_TEXT: {
      if (keyReference == nullptr) throw std::invalid_argument("no key text");
      CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(keyReference), keyLength, true,
                             new CryptoPP::HexDecoder(new CryptoPP::Redirector(der)));
      break;
    }
    default:
      throw std::invalid_argument("unknown key source");
  }
  return der;
}

// A Scheme::Signer or Scheme::Verifier holding the key from one of the key sources.
template <typename Key>
Key LoadKey(int keySource, const char* keyReference, std::size_t keyLength) {
  CryptoPP::ByteQueue der =
      LoadKeyBytes(keySource, keyReference, keyLength, std::is_same_v<Key, Scheme::Signer>);
  Key key;
  // Malformed DER makes Load throw; the callers either catch this or pass it on.
  key.AccessKey().Load(der);
  return key;
}

std::uint64_t StreamSize(std::istream& file) {
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // The position goes back to the start; the stream state is checked after both seeks.
  file.seekg(0, std::ios::beg);
  if (!file || size < 0) throw std::runtime_error("file size unknown");
  return static_cast<std::uint64_t>(size);
}

// The Base64 text of the signature over the file's `size` first bytes followed by the comment.
std::string SignStream(Scheme::Signer& signer, std::istream& file, std::uint64_t size,
                       const std::string& comment, ISignProgress* progress, bool lineBreaks) {
  std::string signature;
  CryptoPP::SignerFilter filter(qivsign::SharedRandomPool::Instance(), signer,
                                new CryptoPP::StringSink(signature));
  // The signed message is exactly the first size bytes followed by the comment, the same order
  // VerifySignedFile feeds.
  PumpWithProgress(filter, file, progress, size);
  filter.Put(reinterpret_cast<const CryptoPP::byte*>(comment.data()), comment.size());
  filter.MessageEnd();
  return qivsign::EncodeBase64(signature, lineBreaks);
}

}  // namespace

void PumpWithProgress(CryptoPP::BufferedTransformation& target, std::istream& input, ISignProgress* progress,
                      std::uint64_t total) {
  // A total of 0 reads nothing and reports no progress.
  if (total == 0) return;
  // The buffer is no larger than needed: a 10-byte total allocates 10 bytes, not a full chunk.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(total, kPumpChunk)));
  std::uint64_t done = 0;
  int reported = -1;
  while (done < total) {
    const auto chunk = static_cast<std::size_t>(std::min(total - done, kPumpChunk));
    // A short read throws, so input must still hold total bytes from its current position.
    if (!input.read(buffer.data(), static_cast<std::streamsize>(chunk))) {
      throw std::runtime_error("file ended early");
    }
    target.Put(reinterpret_cast<const CryptoPP::byte*>(buffer.data()), chunk);
    done += chunk;
    if (progress != nullptr) {
      // For a 3 MiB total the chunks report 33, 66 and 100; a percentage is reported only when it
      // changes.
      const int percent = static_cast<int>(done * 100 / total);
      if (percent != reported) {
        reported = percent;
        progress->OnProgress(static_cast<std::uint8_t>(percent));
      }
    }
  }
}

bool SignFileAppendTrailer(const std::string& filePath, const std::string& comment, int keySource,
                           const char* keyReference, std::size_t keyLength, ISignProgress* progress) {
  std::uint64_t size = 0;
  bool appending = false;
  try {
    // An over-long comment is refused before any key is loaded or file opened.
    if (comment.size() > qivsign::kMaxComment) return false;
    Scheme::Signer signer = LoadKey<Scheme::Signer>(keySource, keyReference, keyLength);
    std::fstream file(filePath, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return false;
    // The original length is kept so a failed append can be cut back to it.
    size = StreamSize(file);
    const std::string signatureText = SignStream(signer, file, size, comment, progress, true);
    // The whole trailer goes out in one write; a short write is cut back so the file keeps its length.
    const std::string trailer =
        qivsign::BuildSignedFileTrailer(signatureText, qivsign::EncodeTrailerComment(comment));
    // Clears the flags left by reading before seeking to the end to write.
    file.clear();
    // Set just before the first write, so failures before this point never resize the file.
    appending = true;
    file.seekp(0, std::ios::end);
    file.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
    file.flush();
    file.close();
    // A failure in write, flush or close sets the stream's failbit, which this check catches.
    if (!file) throw std::runtime_error("trailer not written");
    return true;
  } catch (const std::exception&) {
    if (appending) platform::ResizeFile(filePath, size);
    return false;
  }
}

std::string SignFileToString(const std::string& filePath, const std::string& comment, int keySource,
                             const char* keyReference, std::size_t keyLength, ISignProgress* progress) {
  try {
    Scheme::Signer signer = LoadKey<Scheme::Signer>(keySource, keyReference, keyLength);
    std::ifstream file(filePath, std::ios::binary);
    if (!file) return {};
    const std::uint64_t size = StreamSize(file);
    // Unlike the trailer, this text has no line breaks; any failure gives an empty string.
    return SignStream(signer, file, size, comment, progress, false);
  } catch (const std::exception&) {
    return {};
  }
}

bool VerifySignedFile(const std::string& filePath, std::string& comment, int keySource,
                      const char* keyReference, std::size_t keyLength, ISignProgress* progress) {
  try {
    Scheme::Verifier verifier = LoadKey<Scheme::Verifier>(keySource, keyReference, keyLength);
    std::ifstream file(filePath, std::ios::binary);
    if (!file) return false;
    const std::uint64_t size = StreamSize(file);
    // The trailer is read and decoded first; a signature whose length differs from the key's
    // signature length fails there.
    const qivsign::DecodedTrailer trailer = qivsign::DecodeSignedFileTrailer(
        qivsign::ReadSignedFileTrailer(file, size), verifier.SignatureLength());

    CryptoPP::byte result = 0;
    // With PUT_RESULT the filter writes one byte into result, nonzero when the signature matches.
    CryptoPP::SignatureVerificationFilter filter(verifier, new CryptoPP::ArraySink(&result, sizeof result),
                                                 kVerificationFlags);
    // The signature goes in before any message bytes because of SIGNATURE_AT_BEGIN.
    filter.Put(reinterpret_cast<const CryptoPP::byte*>(trailer.signature.data()), trailer.signature.size());
    file.clear();
    file.seekg(0, std::ios::beg);
    // Only the bytes before the trailer are fed, followed by the decoded comment, as SignStream
    // signed them.
    PumpWithProgress(filter, file, progress, trailer.signedLength);
    filter.Put(reinterpret_cast<const CryptoPP::byte*>(trailer.comment.data()), trailer.comment.size());
    filter.MessageEnd();
    // Thrown into the surrounding catch, so a bad signature returns false and leaves comment
    // untouched.
    if (result == 0) throw qivsign::TrailerError(qivsign::kBadSignature);
    comment = trailer.comment;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SignFileHexKey(const std::string& privateKeyFile, const std::string& filePath,
                    const std::string& signatureFile) {
  // Nothing here is caught: key, read and write failures reach the caller as exceptions.
  Scheme::Signer signer = LoadKey<Scheme::Signer>(KEY_SOURCE_FILE, privateKeyFile.c_str(), 0);
  // The signature is made whole before the output is opened: a failure leaves an existing output as it was.
  std::string hex;
  CryptoPP::FileSource(filePath.c_str(), true,
                       new CryptoPP::SignerFilter(qivsign::SharedRandomPool::Instance(), signer,
                                                  new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex))));
  // Written as binary, replacing any existing file.
  CryptoPP::StringSource(hex, true, new CryptoPP::FileSink(signatureFile.c_str(), true));
}

bool VerifyFileHexKey(const std::string& publicKeyFile, const std::string& filePath,
                      const std::string& signatureFile) {
  Scheme::Verifier verifier = LoadKey<Scheme::Verifier>(KEY_SOURCE_FILE, publicKeyFile.c_str(), 0);
  std::string text;
  try {
    // Only an over-long signature file returns false; other read failures are thrown to the
    // caller.
    text = ReadSmallFile(signatureFile, kMaxKeyFile);
  } catch (const FileTooLarge&) {
    return false;  // far longer than any signature
  }
  std::string signature;
  CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(signature)));
  // A wrong decoded length returns false before the signed file is read at all.
  if (signature.size() != verifier.SignatureLength()) return false;

  CryptoPP::byte result = 0;
  CryptoPP::FileSource source(
      filePath.c_str(), false,
      new CryptoPP::SignatureVerificationFilter(verifier, new CryptoPP::ArraySink(&result, sizeof result),
                                                kVerificationFlags));
  // The signature is put in before PumpAll feeds the file, as SIGNATURE_AT_BEGIN requires.
  source.AttachedTransformation()->Put(reinterpret_cast<const CryptoPP::byte*>(signature.data()),
                                       signature.size());
  source.PumpAll();
  return result != 0;
}
