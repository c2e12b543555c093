/*
 * A single static application object runs InitInstance when the library is loaded and ExitInstance
 * when it is unloaded.
 */
#include "CModuleNameApp.h"

#include "DebugTrace.h"

namespace vorn {

CModuleNameApp::CModuleNameApp() {
  InitInstance();
}

CModuleNameApp::~CModuleNameApp() {
  ExitInstance();
}

bool CModuleNameApp::InitInstance() {
  DebugTrace("Initializing!");
  return true;
}

int CModuleNameApp::ExitInstance() {
  return 0;
}

namespace {
CModuleNameApp theApp;
}  // namespace

}  // namespace vorn
