#pragma once
// A headless setup panel built from a dialog template. The module drives it through IPanel; the host
// plays the user through UserType, UserSelect and UserClick, which refuse what a user could not do
// (a hidden or disabled control, a read-only edit, an item that is not listed), and prints it with Render.
//
// Every operation takes the panel's one mutex for its own duration only and calls out to nothing, so a
// panel never waits for another thread and can be used from any thread. Controls without an id and ids
// the template lacks are ignored by the setters and read as empty, 0 or -1.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/PanelTemplate.h"
#include "vorn/IPanel.h"

namespace host {

class PanelModel final : public vorn::IPanel {
 public:
  explicit PanelModel(PanelTemplate panelTemplate);
  PanelModel(const PanelModel&) = delete;
  PanelModel& operator=(const PanelModel&) = delete;

  std::string GetText(int controlId) const override;
  void SetText(int controlId, const std::string& text) override;
  void Enable(int controlId, bool enabled) override;
  bool IsEnabled(int controlId) const override;
  void Show(int controlId, bool shown) override;
  int GetCheck(int controlId) const override;
  void SetCheck(int controlId, int state) override;
  void ComboReset(int controlId) override;
  int ComboAdd(int controlId, const std::string& text) override;
  int ComboCount(int controlId) const override;
  std::string ComboItemText(int controlId, int index) const override;
  int ComboGetSel(int controlId) const override;
  int ComboSetSel(int controlId, int index) override;
  void* ComboGetData(int controlId, int index) const override;
  int ComboSetData(int controlId, int index, void* data) override;

  bool IsShown(int controlId) const;
  const std::string& name() const { return name_; }

  // The user types `text` into an edit or a combo box's edit field (replacing its text; a combo box
  // loses its selection). Refused for read-only edits, drop lists, and non-digits in a digits-only edit.
  bool UserType(int controlId, const std::string& text);
  // The user picks the first item whose text equals `itemText` in a drop list or combo box.
  bool UserSelect(int controlId, const std::string& itemText);
  // The user clicks a check box (an automatic one toggles) or a push button.
  bool UserClick(int controlId);

  enum class UserAction { Type, Select, Click };
  // Why the user's `action` on `controlId` is refused, as a person would be told ("control 1169 is
  // hidden"); `text` is what was typed or the item chosen. "" when the action would be accepted.
  std::string Refusal(UserAction action, int controlId, const std::string& text = std::string()) const;

  // The panel as text: its name, then one line per row of visible controls (ordered by y, controls
  // whose tops lie within 4 dialog units share a row, ordered by x); the controls inside a group box
  // follow under its title, indented. Edits and lists show their id, lists their items with the
  // selection starred; markers tell read-only and disabled controls; hidden controls are left out.
  // Texts and items print escaped (DisplayText.h): they may hold what a runner sent.
  std::string Render() const;
  // The hidden controls that have an id, in template order, rendered as Render would show them; "" when
  // there are none.
  std::string RenderHidden() const;

 private:
  struct Item {
    std::string text;
    void* data = nullptr;
  };
  struct Control {
    ControlTemplate form;
    std::string text;
    bool enabled = true;
    bool shown = true;
    int check = 0;
    std::vector<Item> items;
    int selection = -1;
  };

  Control* Find(int controlId);
  const Control* Find(int controlId) const;
  Control* FindUsable(int controlId);  // shown and enabled, else nullptr
  static bool IsList(const Control& control);
  static bool ValidIndex(const Control& control, int index);
  static int FindItem(const Control& control, const std::string& text);  // first equal item, or -1
  static void Select(Control& control, int index);
  static std::string RenderControl(const Control& control);
  static std::string RenderRows(std::vector<const Control*> controls, const std::string& indent);
  static bool Encloses(const ControlTemplate& group, const ControlTemplate& control);

  const std::string name_;
  mutable std::mutex mutex_;
  std::vector<Control> controls_;
  std::unordered_map<int, std::size_t> byId_;
};

}  // namespace host
