// The message body of the object stream.
//
// Plain form: type, id, action (strings), the parameter count, then name and value of each pair.
// Compressed form: the string "zip_msg" in the place of the type, u32 n, then n bytes of a zlib stream
// holding the message's text form.
#include <cstdint>
#include <string_view>

#include "messaging/Compression.h"
#include "messaging/Msg.h"
#include "messaging/MsgText.h"

namespace {

constexpr std::string_view kZipType = "zip_msg";

}  // namespace

void Msg::Serialize(platform::Archive& archive, std::uint32_t) {
  if (archive.IsLoading()) {
    archive.ReadString(type_);
    if (type_ == kZipType) {
      ReadCompressed(archive);
      return;
    }
    archive.ReadString(id_);
    archive.ReadString(action_);
    const std::uint64_t count = archive.ReadCount();
    ParamMap::Filler filler(params_);
    for (std::uint64_t i = 0; i < count; ++i) {
      ParamMap::value_type& pair = filler.Next();
      archive.ReadString(pair.first);
      archive.ReadString(pair.second);
      filler.Commit();
    }
    return;
  }
  // A message whose type is the compressed marker can only travel compressed: a reader would take its
  // plain body for a compressed one. Otherwise compress only when allowed, when the compressed form carries
  // what the plain one does, when it saves bytes, and when the text form gives the same message back.
  //
  // What the compressed form carries: its reader ends the text at the first zero character (where the plain
  // form's reader ends only the one text that holds it), and inflates no more than its text limit (which
  // the plain form's reader applies to each text alone). A text holding a zero, or longer than the limit,
  // goes plain.
  const bool mustCompress = type_ == kZipType;
  if (mustCompress || ZipMsgEnabled()) {
    std::string text = ToString();
    const bool holdsZero = text.find('\0') != std::string::npos;
    const bool fits = text.size() <= archive.limits().maxStringBytes;
    if (mustCompress) {
      // No plain form to fall back to: each text is cut at its zero as the plain form's reader would.
      if (holdsZero) text = TextCutAtZeros();
      if (text.size() > archive.limits().maxStringBytes) {
        throw platform::ArchiveError(platform::ArchiveError::limitExceeded,
                                     "message too large for its compressed form");
      }
    }
    if (mustCompress || (!holdsZero && fits)) {
      std::vector<std::uint8_t> compressed;
      CompressBytes(text.data(), text.size(), compressed);
      if (mustCompress || (compressed.size() < text.size() && IsTextSafe(text))) {
        WriteCompressed(archive, compressed);
        return;
      }
    }
  }
  archive.WriteString(type_);
  archive.WriteString(id_);
  archive.WriteString(action_);
  archive.WriteCount(params_.size());
  for (const auto& [name, value] : params_) {
    archive.WriteString(name);
    archive.WriteString(value);
  }
}

void Msg::WriteCompressed(platform::Archive& archive, const std::vector<std::uint8_t>& compressed) const {
  if (compressed.size() > 0xFFFFFFFFu) {
    throw platform::ArchiveError(platform::ArchiveError::limitExceeded, "message too large to compress");
  }
  archive.WriteString(kZipType);
  archive.WriteU32(static_cast<std::uint32_t>(compressed.size()));
  archive.Write(compressed.data(), compressed.size());
}

void Msg::ReadCompressed(platform::Archive& archive) {
  const std::uint32_t size = archive.ReadU32();
  std::vector<std::uint8_t> compressed;
  archive.ReadBlock(size, compressed);
  std::vector<std::uint8_t> text;
  const auto maxText = static_cast<std::size_t>(archive.limits().maxStringBytes);
  switch (DecompressBytes(compressed.data(), compressed.size(), text, maxText)) {
    case InflateResult::ok:
      break;
    case InflateResult::tooLarge:
      throw platform::ArchiveError(platform::ArchiveError::limitExceeded,
                                   "compressed message inflates too far");
    case InflateResult::corrupt:
      throw platform::ArchiveError(platform::ArchiveError::generic, "corrupt compressed message");
  }
  // The text ends at its first zero character, as a C string would.
  std::string_view form(reinterpret_cast<const char*>(text.data()), text.size());
  form = form.substr(0, form.find('\0'));
  // The plain body's limit on the parameter count holds for the inflated text too, checked before a single
  // parameter is built: a few kilobytes inflating to millions of parameters would otherwise cost hundreds of
  // megabytes. (Each text of it is within the text limit already, since the whole inflated text is.)
  const auto maxCount = archive.limits().maxCount;
  const std::size_t stopAfter = maxCount >= SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(maxCount) + 1;
  if (CountTextParams(form, stopAfter) > maxCount) {
    throw platform::ArchiveError(platform::ArchiveError::limitExceeded,
                                 "compressed message holds too many parameters");
  }
  ParseText(form);
}

std::string Msg::TextCutAtZeros() const {
  const auto cut = [](std::string_view text) { return text.substr(0, text.find('\0')); };
  Msg plain(std::string(cut(type_)), std::string(cut(id_)), std::string(cut(action_)));
  // In the map's order, a later pair replacing an earlier one of the same name, as the plain reader does.
  for (const auto& [name, value] : params_) plain.SetParam(cut(name), cut(value));
  return plain.ToString();
}

bool Msg::IsTextSafe(const std::string& text) const {
  Msg parsed;
  parsed.ParseText(text);
  return parsed.IsEqual(*this) != 0;
}
