/*
 * Defaults are plain constants: empty texts, zero or one for numbers (-1 for GetTypeValueA), and
 * bodies that do nothing for notifications and panel calls. GetType and GetParentType stay
 * abstract, so only a derived handler can be created. The dialog and bitmap names are built from
 * GetType. Release ends the object's life through the virtual destructor.
 */
#pragma once
// The default body of every operation of the object interface. A handler names its type and parent type
// and replaces what its type does differently.
#include "vorn/IVornHost.h"
#include "vorn/IVornObjectDLLExt.h"

namespace vorn {

class VornObjectDLLExt : public IVornObjectDLLExt {
 public:
  explicit VornObjectDLLExt(IVornHost* host) : m_pHost(host) {}
  // No copies: each handler is a single object that only its own Release disposes of.
  VornObjectDLLExt(const VornObjectDLLExt&) = delete;
  VornObjectDLLExt& operator=(const VornObjectDLLExt&) = delete;

  std::int32_t QueryInterface(const VornGuid& iid, void** object) override;
  std::int32_t GetTypeValueA() override { return -1; }
  CString GetSlaveId() override { return {}; }
  CString GetRunnerName() override { return {}; }
  CString GetTypeTextA() override { return {}; }
  std::int32_t GetTypeValueB() override { return 0; }
  std::int32_t GetTypeValueC() override { return 0; }
  void OnPanelInit(vorn::IPanel*) override {}
  void OnPanelLoad(vorn::IPanel*, Msg&) override {}
  void OnPanelSave(vorn::IPanel*, Msg&) override {}
  void OnPanelExit(vorn::IPanel*) override {}
  void OnPanelCommand(vorn::IPanel*, std::int32_t) override {}
  std::int32_t GetTypeValueD() override { return 0; }
  std::int32_t GetTypeValueE() override { return 0; }
  std::int32_t GetTypeValueF() override { return 0; }
  std::int32_t GetTypeValueG() override { return 0; }
  CString GetTypeTextB() override { return {}; }
  CString GetTypeTextC() override { return {}; }
  CString GetTypeTextD() override { return {}; }
  void OnCreate(Msg&) override {}
  void OnChange(Msg&) override {}
  void OnDelete(Msg&) override {}
  void OnInit(Msg&) override {}
  void OnEnable(Msg&) override {}
  void OnDisable(Msg&) override {}
  std::int32_t OnEvent(Event&) override { return 0; }
  std::int32_t OnReact(React&) override { return 0; }
  std::int32_t GetTypeValueH() override { return 1; }
  // The handler must be heap-allocated. The virtual destructor also frees what a derived handler
  // owns, such as its platform descriptor. Nothing may use the handler after this call.
  void Release() override { delete this; }
  std::int32_t GetTypeValueI() override { return 1; }
  std::int32_t GetTypeValueJ() override { return 0; }
  CString GetTypeTextE() override { return {}; }
  // A handler of type "RELIO" gets "IDD_RELIO_SETUP".
  CString GetDialogName() override { return "IDD_" + GetType() + "_SETUP"; }
  CString GetBitmapName() override { return GetType(); }
  void NotifyA() override {}
  CString GetTypeTextF() override { return {}; }
  CString GetTypeTextG() override { return {}; }
  std::int32_t GetTypeValueK() override { return 1; }
  std::int32_t GetTypeValueL() override { return 1; }
  void NotifyB() override {}
  std::int32_t GetTypeValueM() override { return 0; }

  virtual ~VornObjectDLLExt() = default;

 protected:
  // Const, so it is fixed at construction; derived handlers reach SendReact, SendEvent and the
  // object lookups through it.
  IVornHost* const m_pHost;  // the host's core; not owned
};

}  // namespace vorn
