// The host's notifications forwarded to the runner as reacts, OnEvent and OnReact answers, and the debug
// line of each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debug_socket_capture.h"
#include "fake_host.h"
#include "loaded_module.h"

namespace relio::test {
namespace {

using Notify = void (vorn::IVornObjectDLLExt::*)(Msg&);

// Pairs a member pointer to one of the handler's notifications with the name its debug line shows
// and the action its forwarded react must carry.
struct Notification {
  Notify call;
  std::string name;
  std::string action;
};

// OnEnable and OnDisable are expected to forward the actions ENABLE_EX and DISABLE_EX, not their
// bare names.
const std::vector<Notification> kNotifications = {
    {&vorn::IVornObjectDLLExt::OnCreate, "OnCreate", "CREATE"},
    {&vorn::IVornObjectDLLExt::OnChange, "OnChange", "CHANGE"},
    {&vorn::IVornObjectDLLExt::OnDelete, "OnDelete", "DELETE"},
    {&vorn::IVornObjectDLLExt::OnInit, "OnInit", "INIT"},
    {&vorn::IVornObjectDLLExt::OnEnable, "OnEnable", "ENABLE_EX"},
    {&vorn::IVornObjectDLLExt::OnDisable, "OnDisable", "DISABLE_EX"},
};

// An object message of `type` as the host passes it, with the parameters the runner reads for the type.
Msg ObjectMessage(const std::string& type) {
  // Each type gets the parameters the runner reads for it, and any type not named here, such as
  // every sensor, falls through to the sensor settings on the last line.
  if (type == "RELIO") return Msg("RELIO", "7", "HOST", "serial<S1>,brand<B>,model<M>,firmware<273>");
  if (type == "DIGITAL_INPUT" || type == "DIGITAL_OUTPUT")
    return Msg(type, "70", "HOST", "parent_id<7>,chan<3>");
  if (type == "WATCHDOG") return Msg(type, "1", "HOST", "parent_id<7>,reboot<30>,boot<300>,repeat<3>");
  return Msg(type, "2", "HOST", "parent_id<7>,deviation<1>,maximum<60>,minimum<0>");
}

// Every handler is driven through all six notifications, and each pair must yield exactly one
// react and one debug line. The captured lines and sent reacts are cleared at the end of each pass
// so that the next pair starts empty.
TEST(Notifications, EachIsForwardedAsACopyWithItsActionAndTracedAsTheHostPassedIt) {
  FakeHost host;
  LoadedModule module(host);
  DebugSocketCapture capture;
  for (vorn::IVornObjectDLLExt* handler : module.handlers()) {
    const std::string type = handler->GetType();
    for (const Notification& n : kNotifications) {
      SCOPED_TRACE(type + " " + n.name);
      Msg object = ObjectMessage(type);
      // Kept as a copy so that the check below can show the handler did not modify the message it
      // was passed.
      const Msg original = object;
      (handler->*n.call)(object);

      const std::vector<Msg> reacts = host.Reacts();
      ASSERT_EQ(reacts.size(), 1u);
      // Only the board's DELETE and DISABLE_EX reacts are expected bare: type, id and action, with
      // none of the serial, brand, model or firmware parameters.
      const bool bare = type == "RELIO" && (n.action == "DELETE" || n.action == "DISABLE_EX");
      Msg expected = bare ? Msg(type, original.GetObjId(), n.action) : original;
      // The action is set after the base message is chosen, so both the bare and the full
      // expectation carry the notification's action.
      expected.SetAction(n.action);
      // Sorted text makes the comparison independent of parameter order.
      EXPECT_EQ(reacts[0].ToSortedText(), expected.ToSortedText());
      EXPECT_EQ(object.IsEqual(original), 1) << "the host's message is left unchanged";

      // The traced text comes from the message as passed in, not from the forwarded react that
      // carries the new action.
      EXPECT_EQ(capture.WaitForLines(1),
                std::vector<std::string>{"#ModuleName.mdl: " + n.name + "(" + original.ToString() + ")\n"});
      capture.Take();
      host.ClearSent();
    }
  }
}

TEST(Notifications, OnEventAnswersOneAndOnReactZeroOnEveryHandler) {
  FakeHost host;
  LoadedModule module(host);
  DebugSocketCapture capture;
  for (vorn::IVornObjectDLLExt* handler : module.handlers()) {
    SCOPED_TRACE(handler->GetType());
    Event event(handler->GetType(), "1", "ON");
    React react(handler->GetType(), "1", "OFF");
    // OnEvent answers 1 and OnReact answers 0 for every handler, whatever the type.
    EXPECT_EQ(handler->OnEvent(event), 1);
    EXPECT_EQ(handler->OnReact(react), 0);
    EXPECT_EQ(capture.WaitForLines(2),
              (std::vector<std::string>{"#ModuleName.mdl: OnEvent(" + event.ToString() + ")\n",
                                        "#ModuleName.mdl: OnReact(" + react.ToString() + ")\n"}));
    capture.Take();
  }
  // Neither answer sends anything to the host.
  EXPECT_TRUE(host.Reacts().empty());
  EXPECT_TRUE(host.Events().empty());
}

}  // namespace
}  // namespace relio::test
