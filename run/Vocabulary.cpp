#include "Vocabulary.h"

#include "messaging/NumberText.h"

namespace Relio::Vocabulary {

bool IsCreateLike(std::string_view action) {
  return action == kCreate || action == kInit || action == kEnableEx || action == kChange;
}

bool IsRemoval(std::string_view action) {
  return action == kDelete || action == kDisableEx;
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
