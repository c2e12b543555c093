#pragma once
// The module's application object: one static instance, built when the library is loaded and destroyed
// when it is unloaded.

namespace vorn {

class CModuleNameApp {
 public:
  CModuleNameApp();
  ~CModuleNameApp();
  CModuleNameApp(const CModuleNameApp&) = delete;
  CModuleNameApp& operator=(const CModuleNameApp&) = delete;

  bool InitInstance();
  int ExitInstance();
};

}  // namespace vorn
