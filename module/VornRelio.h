#pragma once
// Handler of the RELIO type: one board. Its panel binds a board object to one of the boards the runner
// discovered that no board object uses yet, and can ask the core to create the board's 30 child objects.
#include <memory>
#include <optional>
#include <vector>

#include "RelioDeviceInfo.h"
#include "VornPanelHandler.h"

namespace vorn {

class VornRelio : public VornPanelHandler {
 public:
  using VornPanelHandler::VornPanelHandler;

  CString GetType() override { return "RELIO"; }
  CString GetParentType() override { return "SLAVE"; }
  std::int32_t GetTypeValueB() override { return 1; }

  void OnPanelInit(vorn::IPanel* panel) override;
  void OnPanelLoad(vorn::IPanel* panel, Msg& object) override;
  void OnPanelSave(vorn::IPanel* panel, Msg& object) override;
  void OnPanelExit(vorn::IPanel* panel) override;
  void OnPanelCommand(vorn::IPanel* panel, std::int32_t controlId) override;
  // The runner reports only the type and id of a board for these two.
  void OnDelete(Msg& object) override;
  void OnDisable(Msg& object) override;
  // Lists each board of a "FOUND" event that no board object uses yet.
  std::int32_t OnEvent(Event& event) override;

 private:
  void AddUnusedDevice(std::unique_ptr<RelioDeviceInfo> device);
  // A copy of the record of the selected unused device, taken under the panel lock.
  std::optional<RelioDeviceInfo> SelectedDevice(vorn::IPanel& panel);
  // Frees the records held by the items of `panel`'s device list and empties the list. Lock held.
  void FreeDeviceList(vorn::IPanel& panel);
  // The record `data` if it is one of ours, else null. Lock held.
  RelioDeviceInfo* OwnedRecord(void* data) const;
  void ReleaseRecord(RelioDeviceInfo* record);
  void GenerateDeviceTree(vorn::IPanel& panel);
  Event MakeCreateObjectEvent(const std::string& type, const std::string& parentId,
                              const std::optional<std::string>& preferredId);
  std::string FindFreeObjectId(const std::string& type, const std::optional<std::string>& preferredId);

  static int FindComboString(vorn::IPanel& panel, int controlId, const std::string& text);
  static void ShowIdentity(vorn::IPanel& panel, const RelioDeviceInfo& device);

  // Records of the listed devices; each is the item data of one item of a panel's device list.
  std::vector<std::unique_ptr<RelioDeviceInfo>> m_records;  // guarded by m_csPanel
};

}  // namespace vorn
