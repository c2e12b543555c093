/*
 * Loads the built module with dlopen and calls its exported creation function with the given host.
 * It keeps the handlers from the returned array and releases the array itself. It also builds
 * headless panels from the dialog templates in the library file's resources. A panel is opened the
 * way a host opens one: the object id is shown first, then OnPanelInit, then OnPanelLoad.
 */
#include "loaded_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/ModuleResources.h"

#include "PanelControlIds.h"

#include <filesystem>
#include <stdexcept>

#include "test_env.h"

namespace relio::test {

LoadedModule::LoadedModule(vorn::IVornHost& host) : LoadedModule(host, Path()) {}

LoadedModule::LoadedModule(vorn::IVornHost& host, const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at first
  // use. RTLD_LOCAL keeps the module's symbols out of the global namespace.
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  create_ = reinterpret_cast<vorn::CreateVornObjectFn>(::dlsym(library_, vorn::kCreateVornObjectName));
  if (create_ == nullptr) throw std::runtime_error("CreateVornObject is not exported");
  vorn::CVornObjectDLLExtArray* array = create_(&host);
  if (array == nullptr) throw std::runtime_error("CreateVornObject returned null");
  // The handler pointers are copied out before the array is released. The handlers outlive the
  // array, and this object releases them itself.
  for (int i = 0; i < array->GetSize(); ++i) handlers_.push_back(array->GetAt(i));
  array->Release();
}

// The library stays loaded, as a host keeps its plug-ins until it exits: the runtime inside it keeps
// process-lifetime objects that only a loaded library still refers to.
LoadedModule::~LoadedModule() {
  // Each handler is released once, and dlclose is never called.
  for (vorn::IVornObjectDLLExt* handler : handlers_) handler->Release();
}

const std::string& LoadedModule::Path() {
  // RELIO_MDL_PATH is fixed at build time. The function-local static is built once, on first use.
  static const std::string path = RELIO_MDL_PATH;
  return path;
}

std::string LoadedModule::FreshCopy() {
  const std::filesystem::path original(Path());
  // The copy is a different file, so dlopen maps it anew and runs its initialisation again even if
  // the original is already loaded.
  const std::filesystem::path copy = std::filesystem::path(MakeTempDir("fresh_module")) / original.filename();
  std::filesystem::copy_file(original, copy);
  return copy.string();
}

const host::PanelResources& LoadedModule::Resources() {
  // The resources are parsed on first use and shared by every test for the rest of the process.
  static const host::PanelResources resources = host::ReadModuleResources(Path());
  return resources;
}

vorn::IVornObjectDLLExt& LoadedModule::Handler(const std::string& type) const {
  for (vorn::IVornObjectDLLExt* handler : handlers_) {
    if (handler->GetType() == type) return *handler;
  }
  // ADD_FAILURE records the missing type as a test failure before the throw, so it is reported
  // even when the throw escapes a fixture's construction.
  ADD_FAILURE() << "no handler for " << type;
  throw std::runtime_error("no handler for " + type);
}

std::unique_ptr<host::PanelModel> LoadedModule::MakePanel(vorn::IVornObjectDLLExt& handler,
                                                          const std::string& objectId) {
  const host::PanelTemplate* form = Resources().FindDialog(handler.GetDialogName());
  if (form == nullptr) throw std::runtime_error("no dialog " + handler.GetDialogName());
  auto panel = std::make_unique<host::PanelModel>(*form);
  // The object id is shown before the handler sees the panel.
  panel->SetText(panel::kObjectIdEdit, objectId);
  return panel;
}

std::unique_ptr<host::PanelModel> LoadedModule::OpenPanel(vorn::IVornObjectDLLExt& handler, Msg& object) {
  auto panel = MakePanel(handler, object.GetObjId());
  // Init must come before load, because load fills controls that init has prepared.
  handler.OnPanelInit(panel.get());
  handler.OnPanelLoad(panel.get(), object);
  return panel;
}

}  // namespace relio::test
