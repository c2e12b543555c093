/*
 * Implements the vocabulary's action tests and value texts. Actions match only their exact
 * spellings. A channel number must show a digit after the leading blanks and sign before the whole
 * text is read by ParseUInt32.
 */
#include "Vocabulary.h"

#include "messaging/NumberText.h"

namespace Relio::Vocabulary {

bool IsCreateLike(std::string_view action) {
  return action == kCreate || action == kInit || action == kEnableEx || action == kChange;
}

bool IsRemoval(std::string_view action) {
  return action == kDelete || action == kDisableEx;
}

namespace {

bool IsDigit(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

}  // namespace

std::optional<std::uint32_t> ChannelNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // This check turns "", "abc" and "-" into no number. ParseUInt32 still gets the untrimmed text.
  if (!IsDigit(text, at)) return std::nullopt;
  return ParseUInt32(text);
}

const char* DigitalAction(int state) {
  if (state == 1) return kOn;
  if (state == 0) return kOff;
  return "";
}

std::string FirmwareText(std::uint16_t release) {
  return std::to_string(static_cast<unsigned long>(release));
}

std::string ValueText(double value) {
  return FormatDouble(value);
}

}  // namespace Relio::Vocabulary
