#pragma once
// The object interface through which the host drives the handler of one object type. The operations
// stand in this order; the host relies on it.
#include <cstdint>

#include "vorn/IQueryInterface.h"
#include "vorn/VornTypes.h"

namespace vorn {

class IVornObjectDLLExt : public IQueryInterface {
 public:
  // QueryInterface comes first, from IQueryInterface.
  virtual CString GetType() = 0;
  virtual CString GetParentType() = 0;
  virtual std::int32_t GetTypeValueA() = 0;
  virtual CString GetSlaveId() = 0;
  virtual CString GetRunnerName() = 0;
  virtual CString GetTypeTextA() = 0;
  virtual std::int32_t GetTypeValueB() = 0;
  virtual std::int32_t GetTypeValueC() = 0;
  // Panel operations: the host calls OnPanelInit first, passes the same panel to every later call and
  // calls OnPanelExit before the panel goes. OnPanelSave writes the panel's settings into `object`.
  virtual void OnPanelInit(vorn::IPanel* panel) = 0;
  virtual void OnPanelLoad(vorn::IPanel* panel, Msg& object) = 0;
  virtual void OnPanelSave(vorn::IPanel* panel, Msg& object) = 0;
  virtual void OnPanelExit(vorn::IPanel* panel) = 0;
  virtual void OnPanelCommand(vorn::IPanel* panel, std::int32_t controlId) = 0;
  virtual std::int32_t GetTypeValueD() = 0;
  virtual std::int32_t GetTypeValueE() = 0;
  virtual std::int32_t GetTypeValueF() = 0;
  virtual std::int32_t GetTypeValueG() = 0;
  virtual CString GetTypeTextB() = 0;
  virtual CString GetTypeTextC() = 0;
  virtual CString GetTypeTextD() = 0;
  // Notifications about objects of the handler's type, with the object's message.
  virtual void OnCreate(Msg& object) = 0;
  virtual void OnChange(Msg& object) = 0;
  virtual void OnDelete(Msg& object) = 0;
  virtual void OnInit(Msg& object) = 0;
  virtual void OnEnable(Msg& object) = 0;
  virtual void OnDisable(Msg& object) = 0;
  // A runner's event or react for the handler's type.
  virtual std::int32_t OnEvent(Event& event) = 0;
  virtual std::int32_t OnReact(React& react) = 0;
  virtual std::int32_t GetTypeValueH() = 0;
  // Deletes the handler (and its platform descriptor).
  virtual void Release() = 0;
  virtual std::int32_t GetTypeValueI() = 0;
  virtual std::int32_t GetTypeValueJ() = 0;
  virtual CString GetTypeTextE() = 0;
  // Names of the type's dialog template and bitmap among the module's resources.
  virtual CString GetDialogName() = 0;
  virtual CString GetBitmapName() = 0;
  virtual void NotifyA() = 0;
  virtual CString GetTypeTextF() = 0;
  virtual CString GetTypeTextG() = 0;
  virtual std::int32_t GetTypeValueK() = 0;
  virtual std::int32_t GetTypeValueL() = 0;
  virtual void NotifyB() = 0;
  virtual std::int32_t GetTypeValueM() = 0;

 protected:
  ~IVornObjectDLLExt() = default;
};

}  // namespace vorn
