// A signed file's trailer, as the verifier reads it from a file of any origin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "runtime/SignedFileTrailer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(file);
  qivsign::RawTrailer raw;
  try {
    raw = qivsign::ReadSignedFileTrailer(stream, size);
  } catch (const qivsign::TrailerError&) {
    return 0;
  }
  // A trailer that was read is exactly what the writer makes of its two texts, and it ends the file.
  if (raw.signedLength > size ||
      qivsign::BuildSignedFileTrailer(raw.signatureText, raw.commentText) != file.substr(raw.signedLength)) {
    std::abort();
  }
  for (std::size_t signatureLength : {std::size_t{128}, std::size_t{3}}) {
    try {
      const qivsign::DecodedTrailer decoded = qivsign::DecodeSignedFileTrailer(raw, signatureLength);
      if (decoded.signature.size() != signatureLength || decoded.comment.size() > qivsign::kMaxComment) {
        std::abort();
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
