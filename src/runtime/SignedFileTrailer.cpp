/*
 * Builds, reads and decodes the trailer appended to signed files. It holds a tag, a 32-bit
 * little-endian length and the Base64 signature text, a length and the Base64 text of the
 * gzip-compressed comment, and last the length of the whole trailer. Readers find the trailer from
 * that final length and check each inner length against a limit and the space left before reading
 * it. Decoding turns the texts into signature bytes and the comment, with the comment's unpacked
 * size capped.
 */
#include "runtime/SignedFileTrailer.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>

#include <cstring>

namespace qivsign {
namespace {

constexpr int kCommentDeflateLevel = 6;
constexpr int kBase64LineLength = 72;

std::uint32_t ReadU32(std::istream& file) {
  unsigned char bytes[4];
  // A short read means the file ends inside the trailer.
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw TrailerError(kBadTrailer);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void AppendU32(std::string& out, std::uint32_t value) {
  // Lowest byte first, the order ReadU32 expects.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string ReadText(std::istream& file, std::uint32_t length) {
  std::string text(length, '\0');
  // A length of 0 skips the read.
  if (length != 0 && !file.read(text.data(), length)) throw TrailerError(kBadTrailer);
  return text;
}

void SeekTo(std::istream& file, std::uint64_t position) {
  // Flags are cleared first, so an earlier end of file does not block the seek.
  file.clear();
  if (!file.seekg(static_cast<std::streamoff>(position))) throw TrailerError(kBadTrailer);
}

// Collects what a decoder puts out and refuses more than a limit, so that a small compressed comment
// cannot grow into a large allocation.
class BoundedStringSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  BoundedStringSink(std::string& output, std::size_t limit) : output_(output), limit_(limit) {}

  std::size_t Put2(const CryptoPP::byte* data, std::size_t length, int, bool) override {
    // The subtraction cannot wrap, since output never passes limit_; comparing this way also
    // avoids overflow in size plus length.
    if (length > limit_ - output_.size()) throw TrailerError(kBadTrailer);
    output_.append(reinterpret_cast<const char*>(data), length);
    // Returning 0 tells the library that every byte was accepted.
    return 0;
  }

 private:
  std::string& output_;
  std::size_t limit_;
};

std::string DecodeBase64(const std::string& text) {
  std::string bytes;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

}  // namespace

RawTrailer ReadSignedFileTrailer(std::istream& file, std::uint64_t fileSize) {
  // Before the tag matches, every failure is kBadVersion; once it matches, malformed lengths are
  // kBadTrailer.
  if (fileSize < kTrailerOverhead) throw TrailerError(kBadVersion);
  SeekTo(file, fileSize - 4);
  // The last four bytes give the length of the whole trailer.
  const std::uint64_t trailerLength = ReadU32(file);
  if (trailerLength < kTrailerOverhead || trailerLength > fileSize) throw TrailerError(kBadVersion);

  const std::uint64_t start = fileSize - trailerLength;
  SeekTo(file, start);
  char tag[kTrailerTagSize];
  if (!file.read(tag, sizeof tag) || std::memcmp(tag, kTrailerTag, sizeof tag) != 0) {
    throw TrailerError(kBadVersion);
  }

  // Each length is checked before its bytes are read: it must fit the limit and what is left of the
  // trailer, and the two must add up to the trailer length.
  const std::uint64_t room = trailerLength - kTrailerOverhead;
  const std::uint32_t signatureSize = ReadU32(file);
  if (signatureSize > kMaxSignatureText || signatureSize > room) throw TrailerError(kBadTrailer);
  RawTrailer trailer;
  // Every byte before the trailer is covered by the signature.
  trailer.signedLength = start;
  trailer.signatureText = ReadText(file, signatureSize);
  const std::uint32_t commentSize = ReadU32(file);
  // The comment must fill exactly what is left: with 300 bytes of room and a 180-byte signature,
  // commentSize must be 120.
  if (commentSize > kMaxCommentText || commentSize != room - signatureSize) throw TrailerError(kBadTrailer);
  trailer.commentText = ReadText(file, commentSize);
  return trailer;
}

DecodedTrailer DecodeSignedFileTrailer(const RawTrailer& trailer, std::size_t signatureLength) {
  DecodedTrailer decoded;
  decoded.signedLength = trailer.signedLength;
  decoded.signature = DecodeBase64(trailer.signatureText);
  // The signature length is checked before the comment is unpacked.
  if (decoded.signature.size() != signatureLength) throw TrailerError(kBadSignatureLength);
  const std::string compressed = DecodeBase64(trailer.commentText);
  // The unpacked comment is capped at kMaxComment; a corrupt gzip stream makes Gunzip throw.
  CryptoPP::StringSource(compressed, true,
                         new CryptoPP::Gunzip(new BoundedStringSink(decoded.comment, kMaxComment)));
  return decoded;
}

std::string EncodeBase64(const std::string& bytes, bool lineBreaks) {
  std::string text;
  CryptoPP::StringSource(
      bytes, true,
      new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), lineBreaks, kBase64LineLength));
  return text;
}

std::string EncodeTrailerComment(const std::string& comment) {
  std::string compressed;
  CryptoPP::StringSource(comment, true,
                         new CryptoPP::Gzip(new CryptoPP::StringSink(compressed), kCommentDeflateLevel));
  // The comment text always has line breaks.
  return EncodeBase64(compressed, true);
}

std::string BuildSignedFileTrailer(const std::string& signatureText, const std::string& commentText) {
  // Checked before the sizes are narrowed to 32 bits.
  if (signatureText.size() > kMaxSignatureText || commentText.size() > kMaxCommentText) {
    throw TrailerError(kBadTrailer);
  }
  const auto signatureSize = static_cast<std::uint32_t>(signatureText.size());
  const auto commentSize = static_cast<std::uint32_t>(commentText.size());
  std::string trailer(kTrailerTag, kTrailerTagSize);
  AppendU32(trailer, signatureSize);
  trailer += signatureText;
  AppendU32(trailer, commentSize);
  trailer += commentText;
  // The total that ReadSignedFileTrailer reads from the last four bytes to find the tag.
  AppendU32(trailer, signatureSize + commentSize + kTrailerOverhead);
  return trailer;
}

}  // namespace qivsign
