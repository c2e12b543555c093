#pragma once
// The stand-in host core, in-process part: loads a plug-in module, keeps its handlers and the object
// tree, answers the module through IVornHost, notifies the handlers about objects, hands them the
// runner's events and opens their setup panels headlessly.
//
// Duties it keeps: every object message carries "parent_id"; a panel's parameters are stored after
// OnPanelSave and only then is OnChange called; SendEvent(CORE/CREATE_OBJECT) creates the object before
// it returns and then calls OnCreate; at most one panel per type is open. The core never holds one of
// its locks while it calls the module, so the module may call back from inside any call.
//
// Threads: load the module (or attach handlers) first, from one thread; after that every operation may
// be called from any thread. A panel is driven from one thread at a time.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <vorn/CVornObjectDLLExtArray.h>
#include <vorn/IVornHost.h>
#include "host/PanelResources.h"

#include "host/ObjectTree.h"
#include "messaging/Event.h"
#include "messaging/React.h"

namespace host {

class HostPanel;

// A module that cannot be loaded, a panel that cannot be opened.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HostCore final : public vorn::IVornHost {
 public:
  // The type of the runner objects under which the boards live.
  static constexpr const char* kSlaveType = "SLAVE";

  HostCore();
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;
  // Closes open panels and releases every handler; the module library stays loaded.
  ~HostCore();

  // Loads the module file (dlopen, RTLD_NOW | RTLD_LOCAL), reads its panel resources from the file and
  // takes the handlers CreateVornObject returns. Throws HostError.
  void LoadModule(const std::string& path);
  // Takes the handlers of an array made in this process and releases the array (tests).
  void AttachHandlers(vorn::CVornObjectDLLExtArray* array);
  void SetResources(host::PanelResources resources);
  const host::PanelResources& resources() const { return resources_; }

  // The handlers' types in the module's order.
  const std::vector<std::string>& Types() const { return types_; }
  // The handler of a type; nullptr when none serves it.
  vorn::IVornObjectDLLExt* Handler(const std::string& type) const;

  ObjectTree& tree() { return tree_; }
  const ObjectTree& tree() const { return tree_; }

  // The core's own changes to the tree; each notifies the type's handler after the tree has changed.
  // False when the object exists (create) or is missing (the others), or its parent is missing.
  bool CreateObject(HostObject object);                               // OnCreate
  bool DeleteObject(const std::string& type, const std::string& id);  // OnDelete
  bool SetObjectDisabled(const std::string& type, const std::string& id,
                         bool disabled);  // OnDisable/OnEnable
  // OnInit for every object a handler serves, parents before their children (as when a runner registers).
  void ReplayInit();

  // A runner's event, from any thread: an "ON" or "OFF" becomes the object's state, its action and
  // "value" are kept as the object's last event, then the type's handler gets it through OnEvent.
  // Returns OnEvent's result, 0 when no handler serves the type.
  std::int32_t InjectEvent(const Event& event);

  // Opens the setup panel of an object: the template GetDialogName names, the common part filled
  // (1100 id, 1101 name, 1099 disabled, 1104 the parent), then OnPanelInit and OnPanelLoad; the last
  // event with a "value" the runner reported for the object is then handed to OnEvent again, so the
  // panel shows the reading the core has (a sensor's current value). Throws HostError for a missing
  // handler, template or object, or when a panel of the type is open.
  std::shared_ptr<HostPanel> OpenPanel(const std::string& type, const std::string& id);

  // What IsTypeParamAvailable answers for a type's parameter (1 unless set).
  void SetTypeParamAvailable(const std::string& type, const std::string& name, bool available);

  // Where the module's reacts go. Without a sink the core keeps them (Reacts, TakeReacts); with one,
  // each react is handed to it on the module's thread, outside every lock of the core, and not kept.
  using ReactSink = std::function<void(const React&)>;
  void SetReactSink(ReactSink sink);

  // The reacts the module sent, in order; Take also forgets them.
  std::vector<React> Reacts() const;
  std::vector<React> TakeReacts();
  // The events the module sent to the core, in order.
  std::vector<Event> CoreEvents() const;

  // IVornHost
  std::int32_t SendReact(React& react) override;
  std::int32_t SendEvent(Event& event) override;
  vorn::CString GetObjectState(const char* type, const char* id) override;
  vorn::CString GetObjectParam(const char* type, const char* id, const char* name) override;
  vorn::CString FindObjectByParam(const char* type, const char* name, const char* value) override;
  std::int32_t GetObjectIds(const char* type, vorn::CStringArray& ids, std::int32_t flags) override;
  std::int32_t GetChildObjectIds(const char* parentType, const char* parentId, const char* childType,
                                 vorn::CStringArray& ids) override;
  std::int32_t IsTypeParamAvailable(const char* type, const char* name, std::uint64_t* value) override;

 private:
  friend class HostPanel;

  void AddHandlers(vorn::CVornObjectDLLExtArray* array);
  std::string ParentTypeOf(const std::string& type) const;
  bool CreateFromEvent(const Event& event);
  void PanelClosed(const std::string& type);
  void CloseOpenPanels();
  void ReleaseHandlers();

  ObjectTree tree_;
  host::PanelResources resources_;
  void* library_ = nullptr;  // the loaded module, never unloaded
  std::vector<std::string> types_;
  std::map<std::string, vorn::IVornObjectDLLExt*> handlers_;
  std::map<std::string, std::string> parentTypes_;

  mutable std::mutex mutex_;  // guards what follows
  std::vector<React> reacts_;
  ReactSink reactSink_;
  std::vector<Event> coreEvents_;
  std::map<std::pair<std::string, std::string>, bool> typeParams_;
  std::map<std::string, std::weak_ptr<HostPanel>> openPanels_;
  std::map<std::pair<std::string, std::string>, Event> lastValueEvents_;  // by type and id
};

}  // namespace host
