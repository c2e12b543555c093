#pragma once
// The trailer that a signed file carries at its end (all integers unsigned 32-bit little-endian):
//
//   "QIVSIGN001\0" (11 bytes) | S | signature text (S bytes) | T | comment text (T bytes) | L = S + T + 23
//
// The signature text is the Base64 of the RSA signature and the comment text the Base64 of the gzip form of
// the comment, both with a line feed after every 72 characters and after the last line. The trailer comes
// from outside (any file can be handed to the verifier), so every length is checked against the file and
// against the limits below before anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

namespace qivsign {

inline constexpr char kTrailerTag[] = "QIVSIGN001";  // written with its NUL: 11 bytes
inline constexpr std::size_t kTrailerTagSize = sizeof kTrailerTag;
inline constexpr std::uint32_t kTrailerOverhead = 23;  // tag and the three length fields

// Limits of what a trailer may hold; a signature of a 16384-bit key needs 2,766 characters.
inline constexpr std::uint32_t kMaxSignatureText = 4096;
inline constexpr std::uint32_t kMaxCommentText = 1u << 20;
inline constexpr std::size_t kMaxComment = std::size_t{1} << 20;

// The texts of the verifier's failures. They are never logged and never reach the caller.
inline constexpr const char* kBadVersion = "VERIFIER : Bad Version";
inline constexpr const char* kBadSignatureLength = "VERIFIER : Bad Signature Length";
inline constexpr const char* kBadSignature = "VERIFIER : Bad Signature";
inline constexpr const char* kBadTrailer = "VERIFIER : Bad Trailer";

class TrailerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The trailer as read from a file, still encoded.
struct RawTrailer {
  std::uint64_t signedLength = 0;  // the bytes of the file before the trailer
  std::string signatureText;
  std::string commentText;
};

// The trailer decoded: the signature bytes and the comment as it was signed.
struct DecodedTrailer {
  std::uint64_t signedLength = 0;
  std::string signature;
  std::string comment;
};

// Reads the trailer of a file of `fileSize` bytes from `file`. Throws TrailerError (kBadVersion for a
// missing tag, kBadTrailer for lengths that do not fit the file, the limits or each other, or a failed
// read).
RawTrailer ReadSignedFileTrailer(std::istream& file, std::uint64_t fileSize);

// Decodes both texts; the signature must have `signatureLength` bytes (kBadSignatureLength), the comment
// must be valid gzip data of at most kMaxComment bytes (TrailerError, or the decoders' exceptions, all
// derived from std::exception).
DecodedTrailer DecodeSignedFileTrailer(const RawTrailer& trailer, std::size_t signatureLength);

// Base64 with a line feed after every 72 characters (and after the last line); with lineBreaks false,
// one line without a line feed.
std::string EncodeBase64(const std::string& bytes, bool lineBreaks);
// Base64 of the gzip form (deflate level 6) of the comment, with line breaks: the trailer's comment text.
std::string EncodeTrailerComment(const std::string& comment);

// The trailer's bytes for the two texts. Throws TrailerError when a text exceeds its limit.
std::string BuildSignedFileTrailer(const std::string& signatureText, const std::string& commentText);

}  // namespace qivsign
