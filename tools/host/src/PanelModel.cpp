/*
 * Holds the live state of one panel built from its template: controls in template order, with
 * byId_ mapping control ids to their index in controls_. Program-side calls (texts, checks, list
 * items, enable and show) change state with no checks, while the User* calls act as a person would
 * and refuse hidden, disabled or unsuitable controls; Refusal tells why. Render turns the state
 * into rows of text. Every public method locks mutex_; the private helpers assume the caller holds
 * it.
 */
#include "host/PanelModel.h"

#include <algorithm>

#include "host/DisplayText.h"

namespace host {
namespace {

// Controls whose tops lie this close print on one row.
constexpr int kRowTolerance = 4;

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PanelModel::PanelModel(PanelTemplate panelTemplate) : name_(std::move(panelTemplate.name)) {
  controls_.reserve(panelTemplate.controls.size());
  for (auto& form : panelTemplate.controls) {
    Control control;
    control.form = std::move(form);
    // A list never starts with the template's text as its own: a drop list derives its text from
    // the selection, a combo box from what is typed or selected.
    control.text = IsList(control) ? std::string() : control.form.text;
    control.enabled = !control.form.disabled;
    control.shown = !control.form.hidden;
    // Controls without an id stay unreachable by id; with duplicate ids, emplace keeps the first
    // control.
    if (control.form.id != kNoControlId) byId_.emplace(control.form.id, controls_.size());
    controls_.push_back(std::move(control));
  }
}

PanelModel::Control* PanelModel::Find(int controlId) {
  const auto found = byId_.find(controlId);
  return found == byId_.end() ? nullptr : &controls_[found->second];
}

const PanelModel::Control* PanelModel::Find(int controlId) const {
  const auto found = byId_.find(controlId);
  return found == byId_.end() ? nullptr : &controls_[found->second];
}

PanelModel::Control* PanelModel::FindUsable(int controlId) {
  Control* control = Find(controlId);
  // A hidden or disabled control counts as missing for user actions.
  return control && control->shown && control->enabled ? control : nullptr;
}

bool PanelModel::IsList(const Control& control) {
  return control.form.kind == ControlKind::DropList || control.form.kind == ControlKind::ComboBox;
}

bool PanelModel::ValidIndex(const Control& control, int index) {
  // -1, the "no selection" value, is never a valid index.
  return index >= 0 && static_cast<std::size_t>(index) < control.items.size();
}

int PanelModel::FindItem(const Control& control, const std::string& text) {
  const auto item = std::find_if(control.items.begin(), control.items.end(),
                                 [&](const Item& candidate) { return candidate.text == text; });
  // The first exact, case-sensitive match wins; -1 when none.
  return item == control.items.end() ? -1 : static_cast<int>(item - control.items.begin());
}

// Selecting an item shows its text in a combo box's edit field; clearing the selection empties it.
void PanelModel::Select(Control& control, int index) {
  control.selection = index;
  if (control.form.kind == ControlKind::ComboBox) {
    control.text = index < 0 ? std::string() : control.items[index].text;
  }
}

std::string PanelModel::GetText(int controlId) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  if (!control) return {};
  if (control->form.kind == ControlKind::DropList) {
    // A drop list's text is the selected item's text, "" with no valid selection.
    return ValidIndex(*control, control->selection) ? control->items[control->selection].text : std::string();
  }
  return control->text;
}

// A drop list has no text of its own: setting one selects the item that equals it, or none.
void PanelModel::SetText(int controlId, const std::string& text) {
  std::lock_guard lock(mutex_);
  Control* control = Find(controlId);
  if (!control) return;
  if (control->form.kind != ControlKind::DropList) {
    control->text = text;
    return;
  }
  // No matching item gives -1 and so clears the selection.
  control->selection = FindItem(*control, text);
}

void PanelModel::Enable(int controlId, bool enabled) {
  std::lock_guard lock(mutex_);
  if (Control* control = Find(controlId)) control->enabled = enabled;
}

bool PanelModel::IsEnabled(int controlId) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  return control && control->enabled;
}

void PanelModel::Show(int controlId, bool shown) {
  std::lock_guard lock(mutex_);
  if (Control* control = Find(controlId)) control->shown = shown;
}

bool PanelModel::IsShown(int controlId) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  return control && control->shown;
}

int PanelModel::GetCheck(int controlId) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  // Controls other than check boxes always report 0.
  return control && control->form.kind == ControlKind::CheckBox ? control->check : 0;
}

// Two-state boxes: any state other than 0 checks the box.
void PanelModel::SetCheck(int controlId, int state) {
  std::lock_guard lock(mutex_);
  Control* control = Find(controlId);
  if (control && control->form.kind == ControlKind::CheckBox) control->check = state != 0 ? 1 : 0;
}

void PanelModel::ComboReset(int controlId) {
  std::lock_guard lock(mutex_);
  Control* control = Find(controlId);
  if (!control || !IsList(*control)) return;
  control->items.clear();
  // Select with -1 also empties a combo box's edit text.
  Select(*control, -1);
}

// A sorted list inserts after every item that is not greater in byte order, and keeps its selection
// on the item it was on.
int PanelModel::ComboAdd(int controlId, const std::string& text) {
  std::lock_guard lock(mutex_);
  Control* control = Find(controlId);
  if (!control || !IsList(*control)) return -1;
  auto at = control->items.end();
  if (control->form.sorted) {
    // upper_bound places the new item after all items equal to it: with items "a", "c", adding "b"
    // gives index 1 and adding "c" gives index 2. An unsorted list appends.
    at = std::upper_bound(control->items.begin(), control->items.end(), text,
                          [](const std::string& value, const Item& item) { return value < item.text; });
  }
  const int index = static_cast<int>(at - control->items.begin());
  control->items.insert(at, Item{text, nullptr});
  // Keeps the selection on the same item: with "c" selected at 1, inserting "b" at 1 moves the
  // selection to 2. No selection (-1) stays -1.
  if (control->selection >= index) ++control->selection;
  return index;
}

int PanelModel::ComboCount(int controlId) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  return control && IsList(*control) ? static_cast<int>(control->items.size()) : -1;
}

std::string PanelModel::ComboItemText(int controlId, int index) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  return control && ValidIndex(*control, index) ? control->items[index].text : std::string();
}

int PanelModel::ComboGetSel(int controlId) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  return control && IsList(*control) ? control->selection : -1;
}

// An index out of range clears the selection and reports -1, as -1 itself does.
int PanelModel::ComboSetSel(int controlId, int index) {
  std::lock_guard lock(mutex_);
  Control* control = Find(controlId);
  if (!control || !IsList(*control)) return -1;
  Select(*control, ValidIndex(*control, index) ? index : -1);
  return control->selection;
}

void* PanelModel::ComboGetData(int controlId, int index) const {
  std::lock_guard lock(mutex_);
  const Control* control = Find(controlId);
  return control && ValidIndex(*control, index) ? control->items[index].data : nullptr;
}

// 0 on success, -1 when there is no such list item.
int PanelModel::ComboSetData(int controlId, int index, void* data) {
  std::lock_guard lock(mutex_);
  Control* control = Find(controlId);
  if (!control || !ValidIndex(*control, index)) return -1;
  control->items[index].data = data;
  return 0;
}

bool PanelModel::UserType(int controlId, const std::string& text) {
  std::lock_guard lock(mutex_);
  Control* control = FindUsable(controlId);
  if (!control) return false;
  switch (control->form.kind) {
    case ControlKind::Edit:
      // An empty text passes the digits test, since all_of is true on an empty range, so a
      // digits-only edit can be cleared.
      if (control->form.readOnly || (control->form.digitsOnly && !AllDigits(text))) return false;
      control->text = text;
      return true;
    case ControlKind::ComboBox:
      // The selection is dropped directly rather than through Select, which would overwrite the
      // typed text.
      control->selection = -1;
      control->text = text;
      return true;
    default:
      return false;
  }
}

bool PanelModel::UserSelect(int controlId, const std::string& itemText) {
  std::lock_guard lock(mutex_);
  Control* control = FindUsable(controlId);
  if (!control || !IsList(*control)) return false;
  // Items are chosen by their text, not by index.
  const int index = FindItem(*control, itemText);
  if (index < 0) return false;
  Select(*control, index);
  return true;
}

bool PanelModel::UserClick(int controlId) {
  std::lock_guard lock(mutex_);
  Control* control = FindUsable(controlId);
  if (!control) return false;
  if (control->form.kind == ControlKind::CheckBox) {
    // Toggles between 0 and 1; a check box without autoCheck accepts the click and keeps its
    // state.
    if (control->form.autoCheck) control->check = 1 - control->check;
    return true;
  }
  // Labels, edits, lists and the other kinds refuse clicks.
  return control->form.kind == ControlKind::PushButton;
}

std::string PanelModel::Refusal(UserAction action, int controlId, const std::string& text) const {
  std::lock_guard lock(mutex_);
  const std::string name = "control " + std::to_string(controlId);
  const Control* control = Find(controlId);
  // The checks run in FindUsable's order, missing, hidden, then disabled, before the kind checks,
  // so the reason given is the first one that applies; "" means no reason was found.
  if (!control) return "the panel has no " + name;
  if (!control->shown) return name + " is hidden (\"show " + std::to_string(controlId) + "\" shows it)";
  if (!control->enabled) return name + " is disabled";
  const ControlKind kind = control->form.kind;
  switch (action) {
    case UserAction::Type:
      if (kind != ControlKind::Edit && kind != ControlKind::ComboBox) return name + " takes no typing";
      if (control->form.readOnly) return name + " is read-only";
      if (control->form.digitsOnly && !AllDigits(text)) return name + " takes digits only";
      return {};
    case UserAction::Select:
      if (!IsList(*control)) return name + " is not a list";
      if (FindItem(*control, text) < 0) return name + " has no item " + Quoted(text);
      return {};
    case UserAction::Click:
      if (kind != ControlKind::CheckBox && kind != ControlKind::PushButton)
        return name + " is not a button or check box";
      return {};
  }
  return {};
}

std::string PanelModel::RenderHidden() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const Control& control : controls_) {
    // Controls without an id are left out, since no command can name them to show them.
    if (!control.shown && control.form.id != kNoControlId)
      out += (out.empty() ? "" : "  ") + RenderControl(control);
  }
  return out;
}

// Formats one control by kind: a check box reads "[x] Auto (12)", a drop list "[7: *one, two]"
// with the selected item starred, a combo box "[8: "one" | *one, two]".
std::string PanelModel::RenderControl(const Control& control) {
  const ControlTemplate& form = control.form;
  const std::string id = std::to_string(form.id);
  // What the module put into a control may be a runner's text: it prints escaped (DisplayText.h).
  const std::string text = DisplayText(control.text);
  std::string out;
  switch (form.kind) {
    case ControlKind::Label:
      out = text;
      break;
    case ControlKind::GroupBox:
      out = "== " + text + " ==";
      break;
    case ControlKind::Edit:
      out = "[" + id + ": " + Quoted(text) + "]";
      break;
    case ControlKind::CheckBox:
      out = std::string(control.check ? "[x]" : "[ ]") + (text.empty() ? "" : " " + text) + " (" + id + ")";
      break;
    case ControlKind::PushButton:
      out = "<" + text + "> (" + id + ")";
      break;
    case ControlKind::UpDown:
      out = "[" + id + " ^v]";
      break;
    case ControlKind::DropList:
    case ControlKind::ComboBox: {
      out = "[" + id + ":";
      if (form.kind == ControlKind::ComboBox) out += " " + Quoted(text) + " |";
      for (std::size_t i = 0; i < control.items.size(); ++i) {
        out += (i == 0 ? " " : ", ") + std::string(static_cast<int>(i) == control.selection ? "*" : "") +
               DisplayText(control.items[i].text);
      }
      if (control.items.empty()) out += " (empty)";
      out += "]";
      break;
    }
  }
  if (form.readOnly) out += " (read-only)";
  if (!control.enabled) out += " (disabled)";
  return out;
}

// Rows ordered by y; controls whose tops lie within kRowTolerance share a row, ordered by x.
std::string PanelModel::RenderRows(std::vector<const Control*> controls, const std::string& indent) {
  // Sorted by top, then left. A row starts at the first unplaced control and takes each next one
  // whose top is within kRowTolerance of that first top: tops 10, 13, 14, 15 give a row of 10, 13
  // and 14, and 15 starts the next.
  std::stable_sort(controls.begin(), controls.end(), [](const Control* a, const Control* b) {
    return a->form.y != b->form.y ? a->form.y < b->form.y : a->form.x < b->form.x;
  });
  std::string out;
  for (std::size_t first = 0; first < controls.size();) {
    std::size_t end = first;
    while (end < controls.size() && controls[end]->form.y <= controls[first]->form.y + kRowTolerance) ++end;
    std::vector<const Control*> row(controls.begin() + first, controls.begin() + end);
    // Within a row tops differ, so the row is sorted again by left edge alone.
    std::stable_sort(row.begin(), row.end(),
                     [](const Control* a, const Control* b) { return a->form.x < b->form.x; });
    std::string line;
    for (const Control* control : row) line += (line.empty() ? indent : "  ") + RenderControl(*control);
    out += line + "\n";
    first = end;
  }
  return out;
}

bool PanelModel::Encloses(const ControlTemplate& group, const ControlTemplate& control) {
  // Half-open bounds on the top-left corner only: a control starting at the group's right or
  // bottom edge lies outside it.
  return control.x >= group.x && control.x < group.x + group.width && control.y >= group.y &&
         control.y < group.y + group.height;
}

// Controls outside every group box first, then each shown group box with the controls whose top-left
// corner lies in it.
std::string PanelModel::Render() const {
  std::lock_guard lock(mutex_);
  std::vector<const Control*> groups;
  // Hidden group boxes take no members, so the shown controls inside them print as loose controls.
  for (const Control& control : controls_) {
    if (control.shown && control.form.kind == ControlKind::GroupBox) groups.push_back(&control);
  }
  std::vector<const Control*> loose;
  std::vector<std::vector<const Control*>> members(groups.size());
  for (const Control& control : controls_) {
    if (!control.shown || control.form.kind == ControlKind::GroupBox) continue;
    // A control inside several group boxes belongs to the first one in template order; group boxes
    // themselves are never members and each prints at the top level.
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const Control* box) { return Encloses(box->form, control.form); });
    (group == groups.end() ? loose : members[group - groups.begin()]).push_back(&control);
  }

  std::string out = name_ + "\n" + RenderRows(loose, "  ");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    out += "  " + RenderControl(*groups[i]) + "\n" + RenderRows(members[i], "    ");
  }
  return out;
}

}  // namespace host
