/*
 * Answers the module interface with fixed values, except for the lifecycle, panel and event
 * callbacks, which each append one line of text to a mutex-guarded call list. Tests read that list
 * with Calls or drain it with TakeCalls. Panel load and save move "value" between the message and
 * edit kValueEdit, and save also overwrites "parent_id" so a test can see which parent the host
 * keeps. The destructor is private, so deletion goes through Release, which journals before
 * deleting.
 */
#pragma once
// A handler of one object type that records what the host asks of it, for tests of the host core.
// Its panel keeps the parameter "value" in edit 1010; OnChange records what the host has stored by then.
// Panel exits and releases also go to a journal shared by several handlers, which outlives them.
#include <mutex>
#include <string>
#include <vector>

#include <vorn/IPanel.h>
#include <vorn/IVornHost.h>
#include <vorn/IVornObjectDLLExt.h>

#include "messaging/Event.h"
#include "messaging/React.h"

namespace host::test {

class FakeHandler final : public vorn::IVornObjectDLLExt {
 public:
  static constexpr int kValueEdit = 1010;

  FakeHandler(vorn::IVornHost& host, std::string type, std::string parentType,
              std::vector<std::string>* journal)
      : host_(host), type_(std::move(type)), parentType_(std::move(parentType)), journal_(journal) {}

  // "OnCreate TYPE|id|action|params" and the like, in call order.
  std::vector<std::string> Calls() const {
    // Returns a copy taken under the lock, so a test can read it while another thread's callbacks
    // keep appending.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard lock(mutex_);
    // Moving the list out and leaving an empty one happen under one lock, so a call recorded
    // meanwhile is neither lost nor returned twice.
    return std::exchange(calls_, {});
  }

  std::int32_t QueryInterface(const vorn::VornGuid&, void** object) override {
    *object = nullptr;
    return vorn::VORN_E_NOINTERFACE;
  }
  vorn::CString GetType() override { return type_; }
  vorn::CString GetParentType() override { return parentType_; }
  std::int32_t GetTypeValueA() override { return -1; }
  vorn::CString GetSlaveId() override { return "1204"; }
  vorn::CString GetRunnerName() override { return "Relio"; }
  vorn::CString GetTypeTextA() override { return {}; }
  std::int32_t GetTypeValueB() override { return 0; }
  std::int32_t GetTypeValueC() override { return 1; }

  // Control 1100 holds the object id, so this record shows whether the host filled the common
  // panel part before calling init.
  void OnPanelInit(vorn::IPanel* panel) override { Record("OnPanelInit " + panel->GetText(1100)); }
  void OnPanelLoad(vorn::IPanel* panel, Msg& object) override {
    panel->SetText(kValueEdit, GetParam(object, "value"));
    Record("OnPanelLoad " + object.ToString());
  }
  void OnPanelSave(vorn::IPanel* panel, Msg& object) override {
    object.SetParam("value", panel->GetText(kValueEdit));
    // A wrong parent is written into the saved message on purpose; host tests check that OnChange
    // and the tree still carry the real parent.
    object.SetParam("parent_id", "overwritten");
    Record("OnPanelSave " + object.ToString());
  }
  void OnPanelExit(vorn::IPanel*) override {
    Record("OnPanelExit");
    Journal("exit " + type_);
  }
  void OnPanelCommand(vorn::IPanel*, std::int32_t controlId) override {
    Record("OnPanelCommand " + std::to_string(controlId));
  }
  std::int32_t GetTypeValueD() override { return 0; }
  std::int32_t GetTypeValueE() override { return 0; }
  std::int32_t GetTypeValueF() override { return 0; }
  std::int32_t GetTypeValueG() override { return 0; }
  vorn::CString GetTypeTextB() override { return {}; }
  vorn::CString GetTypeTextC() override { return {}; }
  vorn::CString GetTypeTextD() override { return {}; }

  void OnCreate(Msg& object) override { Record("OnCreate " + object.ToString()); }
  void OnChange(Msg& object) override {
    // Reads "value" back through the host rather than from the message, so "stored=" shows whether
    // the host stored the save before calling OnChange.
    const std::string stored =
        host_.GetObjectParam(object.GetObjType().c_str(), object.GetObjId().c_str(), "value");
    Record("OnChange " + object.ToString() + " stored=" + stored);
  }
  void OnDelete(Msg& object) override { Record("OnDelete " + object.ToString()); }
  void OnInit(Msg& object) override { Record("OnInit " + object.ToString()); }
  void OnEnable(Msg& object) override { Record("OnEnable " + object.ToString()); }
  void OnDisable(Msg& object) override { Record("OnDisable " + object.ToString()); }
  std::int32_t OnEvent(Event& event) override {
    Record("OnEvent " + event.ToString());
    return 1;
  }
  std::int32_t OnReact(React&) override { return 0; }
  std::int32_t GetTypeValueH() override { return 1; }
  void Release() override {
    // Journals first, because type_ is a member and nothing of the object may be touched after
    // delete this.
    Journal("release " + type_);
    delete this;
  }
  std::int32_t GetTypeValueI() override { return 1; }
  std::int32_t GetTypeValueJ() override { return 0; }
  vorn::CString GetTypeTextE() override { return {}; }
  vorn::CString GetDialogName() override { return "IDD_" + type_ + "_SETUP"; }
  vorn::CString GetBitmapName() override { return type_; }
  void NotifyA() override {}
  vorn::CString GetTypeTextF() override { return {}; }
  vorn::CString GetTypeTextG() override { return {}; }
  std::int32_t GetTypeValueK() override { return 1; }
  std::int32_t GetTypeValueL() override { return 1; }
  void NotifyB() override {}
  std::int32_t GetTypeValueM() override { return 0; }

 private:
  // Private, so instances can only live on the heap and end through Release.
  ~FakeHandler() = default;

  void Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  void Journal(std::string entry) {
    // A null journal is accepted; exits and releases then go unrecorded.
    if (journal_) journal_->push_back(std::move(entry));
  }

  vorn::IVornHost& host_;
  const std::string type_;
  const std::string parentType_;
  std::vector<std::string>* journal_;
  // Mutable so the const Calls can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace host::test
