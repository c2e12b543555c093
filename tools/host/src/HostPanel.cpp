/*
 * Drives one object's dialog model between its handler and the user. Open fills the core's common
 * controls, then calls OnPanelInit and OnPanelLoad; Type, Select and Click feed user input to the
 * model and report each accepted input to OnPanelCommand. Save lets the handler write the
 * parameters, stores them and the name, sends CHANGE and applies a changed disabled switch through
 * the core. Close calls OnPanelExit and frees the core's slot for the type; user input is accepted
 * only between Open and Close.
 */
#include "host/HostPanel.h"

#include "host/HostCore.h"

namespace host {

HostPanel::HostPanel(HostCore& core, vorn::IVornObjectDLLExt& handler, const host::PanelTemplate& form,
                     std::string type, std::string id)
    : core_(&core), handler_(handler), model_(form), type_(std::move(type)), id_(std::move(id)) {}

HostPanel::~HostPanel() {
  // Closing here frees the core's slot and tells the handler even when Close was never called.
  Close();
}

void HostPanel::Open() {
  // Filled before OnPanelInit, so the handler sees the core's controls set.
  FillCommonPart();
  open_ = true;
  handler_.OnPanelInit(&model_);
  const auto object = core_->tree().Find(type_, id_);
  // With the object gone the panel stays open but never gets OnPanelLoad.
  if (!object) return;
  Msg message = ObjectTree::MessageOf(*object, "");
  handler_.OnPanelLoad(&model_, message);
}

// The core's part of the panel: the id, the name, the disabled switch and the parent among the objects
// of the parent's type.
void HostPanel::FillCommonPart() {
  const auto object = core_->tree().Find(type_, id_);
  if (!object) return;
  model_.SetText(kObjectIdControl, object->id);
  model_.SetText(kNameControl, object->name);
  model_.SetCheck(kDisableControl, object->disabled ? 1 : 0);
  for (const auto& candidate : core_->tree().Ids(object->parentType))
    model_.ComboAdd(kParentControl, candidate);
  model_.SetText(kParentControl, object->parentId);
}

bool HostPanel::Report(bool accepted, int controlId) {
  // Only input the model accepted reaches the handler; rejected input is reported as false.
  if (accepted) handler_.OnPanelCommand(&model_, controlId);
  return accepted;
}

bool HostPanel::Type(int controlId, const std::string& text) {
  return open_ && Report(model_.UserType(controlId, text), controlId);
}

bool HostPanel::Select(int controlId, const std::string& itemText) {
  return open_ && Report(model_.UserSelect(controlId, itemText), controlId);
}

bool HostPanel::Click(int controlId) {
  return open_ && Report(model_.UserClick(controlId), controlId);
}

bool HostPanel::Save() {
  if (!open_) return false;
  ObjectTree& tree = core_->tree();
  const auto before = tree.Find(type_, id_);
  if (!before) return false;
  // The handler writes its values into a message built from the stored object, which StoreParams
  // then stores.
  Msg saved = ObjectTree::MessageOf(*before, "");
  handler_.OnPanelSave(&model_, saved);

  tree.StoreParams(type_, id_, saved.GetParams());
  const std::string name = model_.GetText(kNameControl);
  const bool disabled = model_.GetCheck(kDisableControl) != 0;
  tree.SetName(type_, id_, name);
  const auto after = tree.Find(type_, id_);
  if (!after) return false;
  Msg changed = ObjectTree::MessageOf(*after, "CHANGE");
  handler_.OnChange(changed);
  // Going through the core sends OnDisable or OnEnable after CHANGE, and only when the switch
  // differs from before.
  if (disabled != before->disabled) core_->SetObjectDisabled(type_, id_, disabled);
  return true;
}

void HostPanel::Close() {
  if (!open_) return;
  // Cleared first, so a repeated Close, such as the destructor's, does nothing more.
  open_ = false;
  handler_.OnPanelExit(&model_);
  core_->PanelClosed(type_);
}

}  // namespace host
