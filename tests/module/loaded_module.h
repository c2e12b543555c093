#pragma once
// The built Relio.mdl as a host loads it: dlopen, CreateVornObject with the given host, the nine handlers
// by type. The handlers are released at destruction.
#include <memory>
#include <string>
#include <vector>

#include "host/PanelModel.h"
#include "host/PanelResources.h"

#include "messaging/Msg.h"
#include "vorn/CreateVornObject.h"

namespace relio::test {

class LoadedModule {
 public:
  explicit LoadedModule(vorn::IVornHost& host);
  // Loads the library file at `path` instead, e.g. a FreshCopy.
  LoadedModule(vorn::IVornHost& host, const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Path of the built library file.
  static const std::string& Path();
  // A copy of the built library in a folder of its own, under the same file name. Loading it runs the
  // library's start-up again, as in a process that loads the module for the first time, whatever other
  // tests of this process loaded before.
  static std::string FreshCopy();
  // The resources the library file carries (read once per process).
  static const host::PanelResources& Resources();

  vorn::CreateVornObjectFn create() const { return create_; }
  // The handlers in the order the array held them.
  const std::vector<vorn::IVornObjectDLLExt*>& handlers() const { return handlers_; }
  // The handler whose GetType is `type`; fails the test when there is none.
  vorn::IVornObjectDLLExt& Handler(const std::string& type) const;

  // A headless panel built from the dialog template the handler names, showing `objectId` in 1100.
  static std::unique_ptr<host::PanelModel> MakePanel(vorn::IVornObjectDLLExt& handler,
                                                     const std::string& objectId);
  // The panel of `object` opened as the host opens it: made by MakePanel, then OnPanelInit and
  // OnPanelLoad.
  static std::unique_ptr<host::PanelModel> OpenPanel(vorn::IVornObjectDLLExt& handler, Msg& object);

 private:
  void* library_ = nullptr;
  vorn::CreateVornObjectFn create_ = nullptr;
  std::vector<vorn::IVornObjectDLLExt*> handlers_;
};

}  // namespace relio::test
