#pragma once
// One setup panel the stand-in core has open for an object: a headless panel model that the module
// fills through IPanel and the user works by control id. Every accepted user action is reported to the
// module with OnPanelCommand; a refused one (hidden, disabled, read-only control) reaches nobody.
#include <memory>
#include <string>

#include <vorn/IVornObjectDLLExt.h>
#include "host/PanelModel.h"

namespace host {

class HostCore;

class HostPanel {
 public:
  // Common-part controls that belong to the core.
  static constexpr int kObjectIdControl = 1100;
  static constexpr int kNameControl = 1101;
  static constexpr int kDisableControl = 1099;
  static constexpr int kParentControl = 1104;

  HostPanel(HostCore& core, vorn::IVornObjectDLLExt& handler, const host::PanelTemplate& form,
            std::string type, std::string id);
  HostPanel(const HostPanel&) = delete;
  HostPanel& operator=(const HostPanel&) = delete;
  ~HostPanel();

  const std::string& type() const { return type_; }
  const std::string& id() const { return id_; }
  bool IsOpen() const { return open_; }
  host::PanelModel& model() { return model_; }
  const host::PanelModel& model() const { return model_; }

  // The user's actions; false when refused or the panel is closed.
  bool Type(int controlId, const std::string& text);
  bool Select(int controlId, const std::string& itemText);
  bool Click(int controlId);

  // The core's choice to show a control its template creates hidden.
  void ShowControl(int controlId) { model_.Show(controlId, true); }

  // OnPanelSave with the object's message, then the core stores its parameters, name and disabled flag,
  // then OnChange with the stored object (and OnDisable or OnEnable when the flag changed). False when
  // the panel is closed or the object is gone.
  bool Save();
  // OnPanelExit; the panel stays printable. Closing twice does nothing.
  void Close();

  std::string Render() const { return model_.Render(); }

 private:
  friend class HostCore;

  void Open();
  void FillCommonPart();
  bool Report(bool accepted, int controlId);

  HostCore* core_;
  vorn::IVornObjectDLLExt& handler_;
  host::PanelModel model_;
  const std::string type_;
  const std::string id_;
  bool open_ = false;
};

}  // namespace host
