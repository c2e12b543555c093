#pragma once
// A setup panel as the plug-in module sees it: the host builds it from a dialog template and the module
// reads and changes its controls by control id. It stands in for the class library's window pointer.
// Implementations never wait for another thread: each panel guards its controls with its own mutex.
#include <string>

namespace vorn {

class IPanel {
 public:
  // Edits, labels, buttons and, for drop-down lists, the selected item's text ("" when none).
  virtual std::string GetText(int controlId) const = 0;
  virtual void SetText(int controlId, const std::string& text) = 0;

  virtual void Enable(int controlId, bool enabled) = 0;
  virtual bool IsEnabled(int controlId) const = 0;
  virtual void Show(int controlId, bool shown) = 0;

  // Check boxes: 0 clear, 1 checked.
  virtual int GetCheck(int controlId) const = 0;
  virtual void SetCheck(int controlId, int state) = 0;

  // Combo boxes and drop-down lists. ComboAdd returns the new item's index (a sorted list inserts in
  // byte order); ComboSetSel(-1) clears the selection; indexes out of range give -1 or "".
  virtual void ComboReset(int controlId) = 0;
  virtual int ComboAdd(int controlId, const std::string& text) = 0;
  virtual int ComboCount(int controlId) const = 0;
  virtual std::string ComboItemText(int controlId, int index) const = 0;
  virtual int ComboGetSel(int controlId) const = 0;
  virtual int ComboSetSel(int controlId, int index) = 0;
  virtual void* ComboGetData(int controlId, int index) const = 0;
  virtual int ComboSetData(int controlId, int index, void* data) = 0;

 protected:
  ~IPanel() = default;
};

}  // namespace vorn
