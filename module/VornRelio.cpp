/*
 * Drives the RELIO board panel. Opening it sends a DISCOVER react, and "FOUND" events then fill
 * the device list with boards whose serial no RELIO object has stored. Each list item's data
 * points to a record owned by m_records, and list and record changes are made under m_csPanel.
 * Choosing an item copies its identity into the edits, OnPanelSave stores it, and the generate
 * command asks the core to create the board's missing children. Delete and disable go through
 * ForwardBare with their own action names.
 */
#include "VornRelio.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "DebugTrace.h"
#include "PanelControlIds.h"
#include "TypeSettings.h"
#include "messaging/Event.h"
#include "messaging/React.h"
#include "runtime/AutoLock.h"

namespace vorn {
namespace {

constexpr int kDeviceListControl =
    relio::panel::kDeviceList;  // "Unused devices": item text = serial, item data = record
constexpr int kSerialControl = relio::panel::kSerialEdit;
constexpr int kBrandControl = relio::panel::kBrandEdit;
constexpr int kModelControl = relio::panel::kModelEdit;
constexpr int kFirmwareControl = relio::panel::kFirmwareEdit;
constexpr int kGenerateControl = relio::panel::kGenerateButton;  // "Generate device tree"

// One DIGITAL_INPUT per channel 0 to 15 and one DIGITAL_OUTPUT per channel 0 to 7; the channel
// number becomes "chan" and the suffix of the preferred id.
constexpr int kInputCount = 16;
constexpr int kOutputCount = 8;

// Used by OnPanelLoad when the object has no serial, so no earlier board's values stay in the
// edits.
void ClearIdentity(vorn::IPanel& panel) {
  for (int control : {kSerialControl, kBrandControl, kModelControl, kFirmwareControl}) {
    panel.SetText(control, "");
  }
}

// The ids of the board's children of `type`.
CStringArray ChildIds(IVornHost& host, const std::string& parentId, const std::string& type) {
  CStringArray ids;
  // Asking with parent type "RELIO" limits the ids to children of this one board.
  host.GetChildObjectIds("RELIO", parentId.c_str(), type.c_str(), ids);
  return ids;
}

// Enables either the device list (no identity stored yet) or the generate command (identity stored).
void ShowIdentityStored(vorn::IPanel& panel, bool stored) {
  panel.Enable(kDeviceListControl, !stored);
  panel.Enable(kGenerateControl, stored);
}

}  // namespace

// Binds before sending DISCOVER so that "FOUND" events, which AddUnusedDevice drops while no panel
// is bound, already find the panel. The react carries no object id.
void VornRelio::OnPanelInit(vorn::IPanel* panel) {
  BindPanel(panel);
  React discover(GetType(), "", "DISCOVER");
  m_pHost->SendReact(discover);
  DebugTrace("OnPanelInit");
}

void VornRelio::OnPanelLoad(vorn::IPanel* panel, Msg& object) {
  if (panel == nullptr) return;
  // An empty serial marks a board object not yet tied to any discovered device.
  const std::string serial = GetParam(object, "serial");
  {
    // The edits are written under the lock so they do not interleave with AddUnusedDevice filling
    // the list from an event's thread.
    AutoLock lock(m_csPanel);
    if (serial.empty()) {
      ClearIdentity(*panel);
    } else {
      ShowIdentity(*panel, RelioDeviceInfo{GetParam(object, "brand"), GetParam(object, "model"),
                                           GetParam(object, "firmware"), serial});
    }
    // Clears any selection left over, so a load never starts with a device chosen.
    panel->ComboSetSel(kDeviceListControl, -1);
    // With a stored serial the list is disabled and generation is enabled; without one the list is
    // enabled for choosing and generation is disabled.
    ShowIdentityStored(*panel, !serial.empty());
  }
  DebugTrace("OnPanelLoad(%s)", object.ToString().c_str());
}

void VornRelio::OnPanelSave(vorn::IPanel* panel, Msg& object) {
  if (panel == nullptr) return;
  // The serial edit decides: when it is empty, none of the four identity parameters is set on
  // `object`.
  const std::string serial = panel->GetText(kSerialControl);
  if (!serial.empty()) {
    object.SetParam("serial", serial);
    object.SetParam("brand", panel->GetText(kBrandControl));
    object.SetParam("model", panel->GetText(kModelControl));
    object.SetParam("firmware", panel->GetText(kFirmwareControl));
  }
  // This matches what the next load shows for the same object.
  ShowIdentityStored(*panel, !serial.empty());
  DebugTrace("OnPanelSave(%s)", object.ToString().c_str());
}

void VornRelio::OnPanelExit(vorn::IPanel* panel) {
  if (panel == nullptr) return;
  {
    // The list is emptied and the panel unbound in one locked step, so an event can neither add a
    // record to a list being freed nor reach a panel that is closing.
    AutoLock lock(m_csPanel);
    FreeDeviceList(*panel);
    // Only the closing panel is unbound; a panel bound later stays bound.
    if (m_pPanel == panel) m_pPanel = nullptr;
  }
  DebugTrace("OnPanelExit");
}

void VornRelio::OnPanelCommand(vorn::IPanel* panel, std::int32_t controlId) {
  if (panel == nullptr) return;
  // Choosing a device only fills the edits; nothing is stored until OnPanelSave.
  if (controlId == kDeviceListControl) {
    // SelectedDevice hands back a copy taken under the lock, so ShowIdentity works on it even if
    // the record is freed afterwards.
    if (const std::optional<RelioDeviceInfo> device = SelectedDevice(*panel)) ShowIdentity(*panel, *device);
  } else if (controlId == kGenerateControl) {
    GenerateDeviceTree(*panel);
  }
}

void VornRelio::OnDelete(Msg& object) {
  ForwardBare(object, "DELETE");
  DebugTrace("OnDelete(%s)", object.ToString().c_str());
}

void VornRelio::OnDisable(Msg& object) {
  ForwardBare(object, "DISABLE_EX");
  DebugTrace("OnDisable(%s)", object.ToString().c_str());
}

std::int32_t VornRelio::OnEvent(Event& event) {
  if (event.GetAction() == "FOUND") {
    const std::string serial = GetParam(event, "serial");
    // A board is listed only when no RELIO object has its serial stored, so a board already tied
    // to an object is not offered again.
    if (m_pHost->FindObjectByParam(GetType().c_str(), "serial", serial.c_str()).empty()) {
      AddUnusedDevice(std::make_unique<RelioDeviceInfo>(RelioDeviceInfo{
          GetParam(event, "brand"), GetParam(event, "model"), GetParam(event, "firmware"), serial}));
    }
  }
  DebugTrace("OnEvent(%s)", event.ToString().c_str());
  // Answers 1 for every action.
  return 1;
}

// Takes ownership of the record. With no panel bound, or if the list refuses the item, the
// unique_ptr frees the record on return.
void VornRelio::AddUnusedDevice(std::unique_ptr<RelioDeviceInfo> device) {
  AutoLock lock(m_csPanel);
  if (m_pPanel == nullptr) return;
  // A serial that is already listed reuses its item, so a board reported twice keeps one entry
  // whose record is replaced.
  int index = FindComboString(*m_pPanel, kDeviceListControl, device->serial);
  if (index < 0) index = m_pPanel->ComboAdd(kDeviceListControl, device->serial);
  if (index < 0) return;
  RelioDeviceInfo* const record = device.get();
  m_records.push_back(std::move(device));
  // Frees the record the reused item held before, if it is one of ours. For a fresh item nothing
  // matches, because every stored record is non-null.
  ReleaseRecord(OwnedRecord(m_pPanel->ComboGetData(kDeviceListControl, index)));
  // The item data points into m_records. Readers check it with OwnedRecord before use, so stale
  // data is never dereferenced.
  m_pPanel->ComboSetData(kDeviceListControl, index, record);
}

std::optional<RelioDeviceInfo> VornRelio::SelectedDevice(vorn::IPanel& panel) {
  AutoLock lock(m_csPanel);
  const int selection = panel.ComboGetSel(kDeviceListControl);
  if (selection < 0) return std::nullopt;
  // Item data is trusted only when it is found in m_records.
  const RelioDeviceInfo* record = OwnedRecord(panel.ComboGetData(kDeviceListControl, selection));
  if (record == nullptr) return std::nullopt;
  return *record;
}

void VornRelio::FreeDeviceList(vorn::IPanel& panel) {
  // Each item's record is erased before the list is reset, so no record outlives its item.
  const int count = panel.ComboCount(kDeviceListControl);
  for (int index = 0; index < count; ++index) {
    ReleaseRecord(OwnedRecord(panel.ComboGetData(kDeviceListControl, index)));
  }
  panel.ComboReset(kDeviceListControl);
}

// Linear search by address. Data that is not one of our records, such as a freed one, gives null.
RelioDeviceInfo* VornRelio::OwnedRecord(void* data) const {
  if (data == nullptr) return nullptr;
  const auto found =
      std::find_if(m_records.begin(), m_records.end(),
                   [data](const std::unique_ptr<RelioDeviceInfo>& r) { return r.get() == data; });
  return found == m_records.end() ? nullptr : found->get();
}

void VornRelio::ReleaseRecord(RelioDeviceInfo* record) {
  // Every record comes from make_unique, so the addresses are distinct and at most one entry is
  // erased; null matches nothing.
  std::erase_if(m_records, [record](const std::unique_ptr<RelioDeviceInfo>& r) { return r.get() == record; });
}

void VornRelio::GenerateDeviceTree(vorn::IPanel& panel) {
  // Only the children the board lacks are made: a channel no child of its type names in "chan" (compared
  // as text, as the channel panels offer channels), a watchdog or sensor of a type it has none of. So a
  // second generation makes nothing, and one after a child was deleted makes that child again.
  const std::string parentId = panel.GetText(kObjectIdControl);
  // One event is reused, and each creation assigns it afresh.
  Event work;
  const auto createChannels = [&](const std::string& type, int count) {
    // Example: inputs with "chan" "0" and "3" give used {"0","3"}, and channels 1, 2 and 4 to 15
    // are created.
    std::unordered_set<std::string> used;
    for (const std::string& child : ChildIds(*m_pHost, parentId, type)) {
      used.insert(m_pHost->GetObjectParam(type.c_str(), child.c_str(), "chan"));
    }
    for (int channel = 0; channel < count; ++channel) {
      const std::string text = std::to_string(channel);
      if (used.count(text) != 0) continue;
      // The preferred id is the board id followed by the channel, e.g. board "5", channel 12 gives
      // "512"; FindFreeObjectId falls back when it is taken.
      work = MakeCreateObjectEvent(type, parentId, parentId + text);
      work.SetParam("chan", text);
      // Sent without the panel lock held, as OnPanelCommand holds none.
      m_pHost->SendEvent(work);
    }
  };
  createChannels("DIGITAL_INPUT", kInputCount);
  createChannels("DIGITAL_OUTPUT", kOutputCount);
  for (const TypeSettings& type : AllTypeSettings()) {
    // A type with any child under this board is skipped entirely.
    if (!ChildIds(*m_pHost, parentId, type.type).empty()) continue;
    // With no preferred id, the child gets the lowest free number.
    work = MakeCreateObjectEvent(type.type, parentId, std::nullopt);
    // Each such child starts with its type's default settings.
    for (const TypeSetting& setting : type.settings) work.SetParam(setting.param, setting.defaultValue);
    m_pHost->SendEvent(work);
  }
}

Event VornRelio::MakeCreateObjectEvent(const std::string& type, const std::string& parentId,
                                       const std::optional<std::string>& preferredId) {
  // The id is checked against every object of the type, not only this board's children.
  const std::string objectId = FindFreeObjectId(type, preferredId);
  Event event("CORE", "", "CREATE_OBJECT");
  event.SetParam("objtype", type);
  event.SetParam("objid", objectId);
  event.SetParam("parent_id", parentId);
  // Example: a DIGITAL_INPUT under board "5" with id "512" is named "DIGITAL_INPUT 5.512".
  event.SetParam("name", type + " " + parentId + "." + objectId);
  event.SetParam("disable", "0");
  return event;
}

std::string VornRelio::FindFreeObjectId(const std::string& type,
                                        const std::optional<std::string>& preferredId) {
  CStringArray listed;
  m_pHost->GetObjectIds(type.c_str(), listed, 0);
  const std::unordered_set<std::string> taken(listed.begin(), listed.end());
  // A free preferred id wins. Otherwise counting starts at 1: with "1", "2" and "4" taken the
  // result is "3".
  if (preferredId && taken.count(*preferredId) == 0) return *preferredId;
  // Ends because `taken` is finite.
  for (std::size_t n = 1;; ++n) {
    std::string candidate = std::to_string(n);
    if (taken.count(candidate) == 0) return candidate;
  }
}

// Exact, case-sensitive comparison of the item texts; gives -1 for an empty list or no match.
int VornRelio::FindComboString(vorn::IPanel& panel, int controlId, const std::string& text) {
  const int count = panel.ComboCount(controlId);
  for (int index = 0; index < count; ++index) {
    if (panel.ComboItemText(controlId, index) == text) return index;
  }
  return -1;
}

// These are the four controls OnPanelSave reads back.
void VornRelio::ShowIdentity(vorn::IPanel& panel, const RelioDeviceInfo& device) {
  panel.SetText(kSerialControl, device.serial);
  panel.SetText(kBrandControl, device.brand);
  panel.SetText(kModelControl, device.model);
  panel.SetText(kFirmwareControl, device.firmware);
}

}  // namespace vorn
