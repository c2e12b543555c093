/*
 * Sends each of the host's six object notifications to the runner as a react that carries the
 * object's data under an action name, then traces it. Reacts that arrive at OnReact are only
 * traced and answered with 0.
 */
#include "VornDeviceHandler.h"

#include "DebugTrace.h"
#include "messaging/React.h"

namespace vorn {

void VornDeviceHandler::OnCreate(Msg& object) {
  ForwardCopy(object, "CREATE");
  DebugTrace("OnCreate(%s)", object.ToString().c_str());
}

void VornDeviceHandler::OnChange(Msg& object) {
  ForwardCopy(object, "CHANGE");
  DebugTrace("OnChange(%s)", object.ToString().c_str());
}

void VornDeviceHandler::OnDelete(Msg& object) {
  ForwardCopy(object, "DELETE");
  DebugTrace("OnDelete(%s)", object.ToString().c_str());
}

void VornDeviceHandler::OnInit(Msg& object) {
  ForwardCopy(object, "INIT");
  DebugTrace("OnInit(%s)", object.ToString().c_str());
}

void VornDeviceHandler::OnEnable(Msg& object) {
  // Enable and disable go out as ENABLE_EX and DISABLE_EX, not under their own names.
  ForwardCopy(object, "ENABLE_EX");
  DebugTrace("OnEnable(%s)", object.ToString().c_str());
}

void VornDeviceHandler::OnDisable(Msg& object) {
  ForwardCopy(object, "DISABLE_EX");
  DebugTrace("OnDisable(%s)", object.ToString().c_str());
}

std::int32_t VornDeviceHandler::OnReact(React& react) {
  DebugTrace("OnReact(%s)", react.ToString().c_str());
  return 0;
}

void VornDeviceHandler::ForwardCopy(Msg& object, const char* action) {
  React react;
  static_cast<Msg&>(react) = object;  // Msg's copy: the react keeps its class
  // The Msg copy overwrites the whole message part, so the action must be set after it; setting it
  // before the copy would be lost.
  react.SetAction(action);
  m_pHost->SendReact(react);
}

void VornDeviceHandler::ForwardBare(Msg& object, const char* action) {
  React react(object.GetObjType(), object.GetObjId(), action);
  m_pHost->SendReact(react);
}

}  // namespace vorn
