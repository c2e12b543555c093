/*
 * Hosts one module of object-type handlers. The handlers come from the module library's create
 * function (LoadModule) or from a given array (AttachHandlers), keyed by type. Each object create,
 * delete, enable, disable, INIT and incoming event is checked against tree_ and then passed to the
 * handler of the object's type. The core is also the interface handed to that create function: it
 * answers the module's queries from tree_ and collects its reacts and core events. Panels open per
 * object, one per type at a time, and get the object's last value event replayed; mutex_ guards
 * the panel slots, cached value events, type-parameter flags, reacts, core events and the react
 * sink.
 */
#include "host/HostCore.h"

#include <dlfcn.h>

#include <optional>

#include <vorn/CreateVornObject.h>
#include "host/ModuleResources.h"

#include "host/HostPanel.h"

namespace host {
namespace {

// Parameters of a CREATE_OBJECT event that describe the object rather than belong to it.
constexpr const char* kObjectFields[] = {"objtype", "objid", ObjectTree::kParentParam, "name", "disable"};

// Linear match against the five descriptive names; CreateFromEvent keeps every other parameter as
// the object's own.
bool IsObjectField(const std::string& name) {
  for (const char* field : kObjectFields) {
    if (name == field) return true;
  }
  return false;
}

// Maps a null pointer from the module to an empty string, since building a std::string from null
// is undefined.
std::string Text(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

HostCore::HostCore() = default;

// The module library itself stays loaded until the process ends: objects it builds once and never
// destroys (its debugger output among them) must stay reachable, and no code of it is ever unmapped
// while a thread might still run it. Loading the same file again reuses the loaded library.
HostCore::~HostCore() {
  // Panels close first because closing calls the handler's OnPanelExit, which needs the handlers
  // still unreleased.
  CloseOpenPanels();
  ReleaseHandlers();
}

// One module per core: a loaded library or handlers attached by AttachHandlers both refuse a
// second load.
void HostCore::LoadModule(const std::string& path) {
  if (library_ || !handlers_.empty()) throw HostError("a module is loaded already");
  host::PanelResources resources;
  try {
    // The resources are read before dlopen, so an unreadable file fails with nothing loaded or
    // changed.
    resources = host::ReadModuleResources(path);
  } catch (const std::exception& error) {
    throw HostError(std::string("cannot read the module's resources: ") + error.what());
  }
  // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here rather than at its
  // first call; RTLD_LOCAL keeps the module's symbols from serving later loaded libraries.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) throw HostError(std::string("cannot load the module: ") + dlerror());
  const auto create = reinterpret_cast<vorn::CreateVornObjectFn>(dlsym(library, vorn::kCreateVornObjectName));
  if (!create) {
    // Only this failure path unloads: library_ and resources_ stay unset, so a later load may try
    // again.
    dlclose(library);
    throw HostError(std::string("the module has no ") + vorn::kCreateVornObjectName);
  }
  library_ = library;
  resources_ = std::move(resources);
  // The create function receives this core as the module's host interface, so it may call back
  // into it while building its handlers.
  AddHandlers(create(this));
}

// Handlers given directly, with no library; the dialogs they name must come through SetResources.
void HostCore::AttachHandlers(vorn::CVornObjectDLLExtArray* array) {
  if (!handlers_.empty()) throw HostError("handlers are attached already");
  AddHandlers(array);
}

void HostCore::SetResources(host::PanelResources resources) {
  resources_ = std::move(resources);
}

// Keeps one handler per type (a repeated type is released at once) and adds the runner objects
// that the boards hang under.
void HostCore::AddHandlers(vorn::CVornObjectDLLExtArray* array) {
  if (!array) throw HostError("the module returned no handlers");
  for (std::int32_t i = 0; i < array->GetSize(); ++i) {
    vorn::IVornObjectDLLExt* handler = array->GetAt(i);
    if (!handler) continue;
    const std::string type = handler->GetType();
    // emplace fails for a type seen already, so the first handler of a type wins and a duplicate
    // is released at once, never entering types_ or being released twice.
    if (!handlers_.emplace(type, handler).second) {
      handler->Release();
      continue;
    }
    // types_ keeps registration order and is the list ReleaseHandlers walks.
    types_.push_back(type);
    parentTypes_[type] = handler->GetParentType();
    // A handler whose objects hang under kSlaveType adds a runner object with the handler's slave
    // id, so that CreateObject finds the parent of those objects in the tree.
    if (parentTypes_[type] == kSlaveType) {
      HostObject runner;
      runner.type = kSlaveType;
      runner.id = handler->GetSlaveId();
      runner.name = handler->GetRunnerName();
      tree_.Add(std::move(runner));
    }
  }
  // The array is released once its handlers are taken; each kept handler lives on until
  // ReleaseHandlers.
  array->Release();
}

void HostCore::ReleaseHandlers() {
  // at() cannot miss here: every entry of types_ was emplaced into handlers_ in AddHandlers.
  for (const auto& type : types_) handlers_.at(type)->Release();
  handlers_.clear();
  types_.clear();
}

vorn::IVornObjectDLLExt* HostCore::Handler(const std::string& type) const {
  const auto found = handlers_.find(type);
  return found == handlers_.end() ? nullptr : found->second;
}

std::string HostCore::ParentTypeOf(const std::string& type) const {
  const auto found = parentTypes_.find(type);
  return found == parentTypes_.end() ? std::string() : found->second;
}

// An object is refused when its type has no handler, its id is empty, its parent (the handler's
// parent type, the object's parentId) is not in the tree, or tree_.Add refuses it; the handler
// hears OnCreate only after the object is in the tree.
bool HostCore::CreateObject(HostObject object) {
  vorn::IVornObjectDLLExt* handler = Handler(object.type);
  if (!handler || object.id.empty()) return false;
  object.parentType = ParentTypeOf(object.type);
  if (!tree_.Contains(object.parentType, object.parentId)) return false;
  // Built before the move below, while object still holds its fields.
  Msg message = ObjectTree::MessageOf(object, "CREATE");
  if (!tree_.Add(std::move(object))) return false;
  handler->OnCreate(message);
  return true;
}

bool HostCore::DeleteObject(const std::string& type, const std::string& id) {
  // Found before removal, so the DELETE message still carries the object's fields and parameters.
  const auto object = tree_.Find(type, id);
  vorn::IVornObjectDLLExt* handler = Handler(type);
  if (!object || !handler || !tree_.Remove(type, id)) return false;
  {
    std::lock_guard lock(mutex_);
    // The cached value event goes with the object, so a later object with the same id opens its
    // panel without a stale value.
    lastValueEvents_.erase({type, id});
  }
  Msg message = ObjectTree::MessageOf(*object, "DELETE");
  handler->OnDelete(message);
  return true;
}

bool HostCore::SetObjectDisabled(const std::string& type, const std::string& id, bool disabled) {
  vorn::IVornObjectDLLExt* handler = Handler(type);
  if (!handler || !tree_.SetDisabled(type, id, disabled)) return false;
  // Read after the change, so the message carries the new disabled state.
  const auto object = tree_.Find(type, id);
  if (!object) return false;
  Msg message = ObjectTree::MessageOf(*object, disabled ? "DISABLE" : "ENABLE");
  disabled ? handler->OnDisable(message) : handler->OnEnable(message);
  return true;
}

// Sends INIT for every tree object whose type has a handler; runner objects whose type has no
// handler are skipped.
void HostCore::ReplayInit() {
  for (const HostObject& object : tree_.All()) {
    if (vorn::IVornObjectDLLExt* handler = Handler(object.type)) {
      Msg message = ObjectTree::MessageOf(object, "INIT");
      handler->OnInit(message);
    }
  }
}

// Returns 0 when no handler serves the event's type, otherwise whatever the handler's OnEvent
// returns.
std::int32_t HostCore::InjectEvent(const Event& event) {
  vorn::IVornObjectDLLExt* handler = Handler(event.GetObjType());
  if (!handler) return 0;
  // ON and OFF double as the object's state, which GetObjectState reports back to the module.
  if (event.GetAction() == "ON" || event.GetAction() == "OFF") {
    tree_.SetState(event.GetObjType(), event.GetObjId(), event.GetAction());
  }
  const std::string* value = event.FindParam("value");
  // Only objects of the tree keep their last event, so a runner's stray ids cannot grow the map.
  const bool known = tree_.SetLastEvent(event.GetObjType(), event.GetObjId(), event.GetAction(), value);
  // Only events carrying a "value" parameter are cached; OpenPanel replays the latest one.
  if (known && value != nullptr) {
    std::lock_guard lock(mutex_);
    lastValueEvents_.insert_or_assign({event.GetObjType(), event.GetObjId()}, event);
  }
  // OnEvent takes a non-const reference, so the handler gets a copy and the caller's event stays
  // untouched.
  Event delivered(event);
  return handler->OnEvent(delivered);
}

// Throws HostError when no handler serves the type, the handler's dialog is not among the
// resources, the object is unknown, or a panel of the type is open already.
std::shared_ptr<HostPanel> HostCore::OpenPanel(const std::string& type, const std::string& id) {
  vorn::IVornObjectDLLExt* handler = Handler(type);
  if (!handler) throw HostError("no handler serves " + type);
  const std::string dialog = handler->GetDialogName();
  const host::PanelTemplate* form = resources_.FindDialog(dialog);
  if (!form) throw HostError("the module has no dialog " + dialog);
  if (!tree_.Contains(type, id)) throw HostError("no object " + type + " " + id);

  auto panel = std::make_shared<HostPanel>(*this, *handler, *form, type, id);
  {
    std::lock_guard lock(mutex_);
    auto& slot = openPanels_[type];
    // A never-filled slot is expired too; a slot also expires once its panel is destroyed, even if
    // PanelClosed was never reached.
    if (!slot.expired()) throw HostError("a panel of " + type + " is open");
    slot = panel;
  }
  // The slot is taken before Open, so a second OpenPanel for the type fails while this one opens.
  panel->Open();
  std::optional<Event> last;
  {
    std::lock_guard lock(mutex_);
    const auto found = lastValueEvents_.find({type, id});
    if (found != lastValueEvents_.end()) last = found->second;
  }
  // Replayed outside the lock so the handler may call back into the core, and only after Open so
  // the panel shows the object's current value.
  if (last) handler->OnEvent(*last);
  return panel;
}

// Called from HostPanel::Close to free the type's slot.
void HostCore::PanelClosed(const std::string& type) {
  std::lock_guard lock(mutex_);
  openPanels_.erase(type);
}

void HostCore::CloseOpenPanels() {
  std::vector<std::shared_ptr<HostPanel>> open;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [type, panel] : openPanels_) {
      // Strong references are taken under the lock and Close runs after it, because Close calls
      // back into PanelClosed, which takes mutex_.
      if (auto held = panel.lock()) open.push_back(std::move(held));
    }
  }
  for (const auto& panel : open) panel->Close();
}

void HostCore::SetTypeParamAvailable(const std::string& type, const std::string& name, bool available) {
  std::lock_guard lock(mutex_);
  // Only pairs set here are stored; IsTypeParamAvailable treats every other pair as available.
  typeParams_[{type, name}] = available;
}

std::vector<React> HostCore::Reacts() const {
  std::lock_guard lock(mutex_);
  return reacts_;
}

// The list is emptied as it is returned, so each react is taken once.
std::vector<React> HostCore::TakeReacts() {
  std::lock_guard lock(mutex_);
  return std::exchange(reacts_, {});
}

std::vector<Event> HostCore::CoreEvents() const {
  std::lock_guard lock(mutex_);
  return coreEvents_;
}

void HostCore::SetReactSink(ReactSink sink) {
  std::lock_guard lock(mutex_);
  reactSink_ = std::move(sink);
}

// With no sink the react is stored for Reacts and TakeReacts; with one, the sink is copied out and
// called outside the lock so it may block or call back. Either way the result is 1.
std::int32_t HostCore::SendReact(React& react) {
  ReactSink sink;
  {
    std::lock_guard lock(mutex_);
    if (!reactSink_) {
      reacts_.push_back(react);
      return 1;
    }
    sink = reactSink_;
  }
  sink(react);
  return 1;
}

std::int32_t HostCore::SendEvent(Event& event) {
  {
    std::lock_guard lock(mutex_);
    // Every event is recorded, whatever it is; only CORE CREATE_OBJECT has any further effect.
    coreEvents_.push_back(event);
  }
  if (event.GetObjType() == "CORE" && event.GetAction() == "CREATE_OBJECT")
    return CreateFromEvent(event) ? 1 : 0;
  return 1;
}

// The object the event describes: "objtype", "objid", "parent_id", "name", "disable" ("0" enabled),
// every other parameter its own.
bool HostCore::CreateFromEvent(const Event& event) {
  HostObject object;
  object.type = GetParam(event, "objtype");
  object.id = GetParam(event, "objid");
  object.parentId = GetParam(event, ObjectTree::kParentParam);
  object.name = GetParam(event, "name");
  const std::string disable = GetParam(event, "disable");
  // Empty or "0" leaves the object enabled; any other value, such as "1", disables it.
  object.disabled = !disable.empty() && disable != "0";
  for (const auto& [name, value] : event.GetParams()) {
    // The descriptive fields are left out, so params holds only the object's own values.
    if (!IsObjectField(name)) object.params.insert_or_assign(name, value);
  }
  return CreateObject(std::move(object));
}

vorn::CString HostCore::GetObjectState(const char* type, const char* id) {
  const auto object = tree_.Find(Text(type), Text(id));
  return object ? object->state : std::string();
}

vorn::CString HostCore::GetObjectParam(const char* type, const char* id, const char* name) {
  return tree_.Param(Text(type), Text(id), Text(name));
}

vorn::CString HostCore::FindObjectByParam(const char* type, const char* name, const char* value) {
  return tree_.FindIdByParam(Text(type), Text(name), Text(value));
}

// The flags are ignored; the count returned is the size of the list filled in.
std::int32_t HostCore::GetObjectIds(const char* type, vorn::CStringArray& ids, std::int32_t /*flags*/) {
  ids = tree_.Ids(Text(type));
  return static_cast<std::int32_t>(ids.size());
}

std::int32_t HostCore::GetChildObjectIds(const char* parentType, const char* parentId, const char* childType,
                                         vorn::CStringArray& ids) {
  ids = tree_.ChildIds(Text(parentType), Text(parentId), Text(childType));
  return static_cast<std::int32_t>(ids.size());
}

// *value is always zeroed. The result is 1 unless the pair was set unavailable: an unknown pair,
// or one set to true, gives 1, and only a pair set to false gives 0.
std::int32_t HostCore::IsTypeParamAvailable(const char* type, const char* name, std::uint64_t* value) {
  if (value) *value = 0;
  std::lock_guard lock(mutex_);
  const auto found = typeParams_.find({Text(type), Text(name)});
  return found == typeParams_.end() || found->second ? 1 : 0;
}

}  // namespace host
