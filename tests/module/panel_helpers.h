#pragma once
// Small readers of a panel's state for the module's tests.
#include <string>
#include <vector>

#include <vorn/IPanel.h>

namespace relio::test {

inline std::vector<std::string> ComboItems(const vorn::IPanel& panel, int controlId) {
  std::vector<std::string> items;
  for (int i = 0; i < panel.ComboCount(controlId); ++i) items.push_back(panel.ComboItemText(controlId, i));
  return items;
}

inline std::vector<std::string> Texts(const vorn::IPanel& panel, const std::vector<int>& controlIds) {
  std::vector<std::string> texts;
  for (int id : controlIds) texts.push_back(panel.GetText(id));
  return texts;
}

}  // namespace relio::test
