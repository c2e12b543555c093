#pragma once
// What the five handler classes share: the values they all answer, the forwarding of the host's
// notifications to the runner as reacts, and OnReact. A handler serves every object of its type and keeps
// no per-object data.
#include "VornObjectDLLExtWithPlatform.h"

namespace vorn {

class VornDeviceHandler : public VornObjectDLLExtWithPlatform {
 public:
  using VornObjectDLLExtWithPlatform::VornObjectDLLExtWithPlatform;

  CString GetParentType() override { return "RELIO"; }
  CString GetSlaveId() override { return "1204"; }
  CString GetRunnerName() override { return "Relio"; }
  std::int32_t GetTypeValueC() override { return 1; }

  void OnCreate(Msg& object) override;
  void OnChange(Msg& object) override;
  void OnDelete(Msg& object) override;
  void OnInit(Msg& object) override;
  void OnEnable(Msg& object) override;
  void OnDisable(Msg& object) override;
  std::int32_t OnReact(React& react) override;

 protected:
  // Sends a copy of `object` (type, id, action and every parameter) with `action` as its action.
  void ForwardCopy(Msg& object, const char* action);
  // Sends the type and id of `object` with `action` and no parameters.
  void ForwardBare(Msg& object, const char* action);
};

}  // namespace vorn
