// The module's export, the handler array, the constant values of every handler, QueryInterface and the
// debug lines of loading and creation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PanelControlIds.h"
#include "debug_socket_capture.h"
#include "fake_host.h"
#include "loaded_module.h"
#include "messaging/Msg.h"
#include "vorn/IVornObjectDLLExtPlatform.h"

namespace relio::test {
namespace {

using vorn::IVornObjectDLLExt;

// The types in the order the created array must hold its handlers.
const std::vector<std::string> kTypesInOrder = {"RELIO",           "DIGITAL_INPUT",    "DIGITAL_OUTPUT",
                                                "WATCHDOG",        "DUST_SENSOR",      "TEMPERATURE_SENSOR",
                                                "HUMIDITY_SENSOR", "INTERNAL_VOLTAGE", "EXTERNAL_VOLTAGE"};

// Runs nm on the library file and returns the last space-separated field of each output line, the
// symbol name. If the pipe cannot be opened, the result is empty, and the expectation that uses it
// then fails.
std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::vector<std::string> symbols;
  FILE* pipe = ::popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // If a line has no space, rfind gives npos, and npos + 1 wraps to 0, so the whole line is
    // kept.
    symbols.push_back(text.substr(text.rfind(' ') + 1));
  }
  ::pclose(pipe);
  return symbols;
}

TEST(ModuleExport, CreateVornObjectIsTheOnlyDefinedDynamicSymbol) {
  EXPECT_EQ(DefinedDynamicSymbols(LoadedModule::Path()), std::vector<std::string>{"CreateVornObject"});
  FakeHost host;
  LoadedModule module(host);
  // RTLD_NOLOAD only returns the handle of the library that LoadedModule already loaded. It does
  // not load it again, and its extra reference is dropped by the dlclose below.
  void* library = ::dlopen(LoadedModule::Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  // These internal names must not be visible through dlsym.
  for (const char* hidden : {"OutputDebugStringA", "_ZN7platform17OutputDebugStringAEPKc", "DebugTrace"}) {
    EXPECT_EQ(::dlsym(library, hidden), nullptr) << hidden;
  }
  ::dlclose(library);
}

TEST(ModuleExport, ArrayHoldsNineHandlersInOrderThatOutliveTheArray) {
  FakeHost host;
  // The handlers still answer GetType after the array that delivered them has been released.
  LoadedModule module(host);  // has released the array already
  std::vector<std::string> types;
  for (IVornObjectDLLExt* handler : module.handlers()) types.push_back(handler->GetType());
  EXPECT_EQ(types, kTypesInOrder);
}

TEST(ModuleExport, EveryCallBuildsAnIndependentSet) {
  FakeHost host;
  LoadedModule module(host);
  // A second call to the creation function returns nine new handler objects, none of them the same
  // as the first set's.
  vorn::CVornObjectDLLExtArray* second = module.create()(&host);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->GetSize(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NE(second->GetAt(i), module.handlers()[static_cast<std::size_t>(i)]);
  }
  // An index past the end gives nullptr.
  EXPECT_EQ(second->GetAt(9), nullptr);
  std::vector<IVornObjectDLLExt*> handlers;
  // The handlers are copied out before the array is released, as LoadedModule does.
  for (int i = 0; i < second->GetSize(); ++i) handlers.push_back(second->GetAt(i));
  second->Release();
  for (IVornObjectDLLExt* handler : handlers) handler->Release();
  // Releasing the second set leaves the first set usable.
  EXPECT_EQ(module.handlers()[0]->GetType(), "RELIO");
}

TEST(ModuleExport, NullHostGetsNoHandlers) {
  FakeHost host;
  LoadedModule module(host);
  // A null host gives no array at all.
  EXPECT_EQ(module.create()(nullptr), nullptr);
}

// The values every handler answers, one row per handler.
struct ConstantRow {
  std::string type;
  std::string parentType;
  // valueB is 1 only for RELIO, and valueJ is 1 only for the six function types.
  int valueB;
  int valueJ;
  std::string dialog;
};

const std::vector<ConstantRow> kConstantRows = {
    {"RELIO", "SLAVE", 1, 0, "IDD_RELIO_SETUP"},
    {"DIGITAL_INPUT", "RELIO", 0, 0, "IDD_DIGITAL_INPUT_SETUP"},
    {"DIGITAL_OUTPUT", "RELIO", 0, 0, "IDD_DIGITAL_OUTPUT_SETUP"},
    {"WATCHDOG", "RELIO", 0, 1, "IDD_WATCHDOG_SETUP"},
    {"DUST_SENSOR", "RELIO", 0, 1, "IDD_DUST_SENSOR_SETUP"},
    {"TEMPERATURE_SENSOR", "RELIO", 0, 1, "IDD_TEMPERATURE_SENSOR_SETUP"},
    {"HUMIDITY_SENSOR", "RELIO", 0, 1, "IDD_HUMIDITY_SENSOR_SETUP"},
    {"INTERNAL_VOLTAGE", "RELIO", 0, 1, "IDD_INTERNAL_VOLTAGE_SETUP"},
    {"EXTERNAL_VOLTAGE", "RELIO", 0, 1, "IDD_EXTERNAL_VOLTAGE_SETUP"},
};

TEST(HandlerConstants, EveryHandlerAnswersItsTable) {
  FakeHost host;
  LoadedModule module(host);
  for (const ConstantRow& row : kConstantRows) {
    SCOPED_TRACE(row.type);
    IVornObjectDLLExt& h = module.Handler(row.type);
    EXPECT_EQ(h.GetParentType(), row.parentType);
    EXPECT_EQ(h.GetTypeValueA(), -1);
    // Every handler gives the same slave id and runner name.
    EXPECT_EQ(h.GetSlaveId(), "1204");
    EXPECT_EQ(h.GetRunnerName(), "Relio");
    EXPECT_EQ(h.GetTypeValueB(), row.valueB);
    EXPECT_EQ(h.GetTypeValueC(), 1);
    for (int value :
         {h.GetTypeValueD(), h.GetTypeValueE(), h.GetTypeValueF(), h.GetTypeValueG(), h.GetTypeValueM()}) {
      EXPECT_EQ(value, 0);
    }
    for (int value : {h.GetTypeValueH(), h.GetTypeValueI(), h.GetTypeValueK(), h.GetTypeValueL()}) {
      EXPECT_EQ(value, 1);
    }
    EXPECT_EQ(h.GetTypeValueJ(), row.valueJ);
    for (const std::string& text : {h.GetTypeTextA(), h.GetTypeTextB(), h.GetTypeTextC(), h.GetTypeTextD(),
                                    h.GetTypeTextE(), h.GetTypeTextF(), h.GetTypeTextG()}) {
      EXPECT_EQ(text, "");
    }
    EXPECT_EQ(h.GetDialogName(), row.dialog);
    EXPECT_EQ(h.GetBitmapName(), row.type);
    // NotifyA and NotifyB are only called; no effect of theirs is checked.
    h.NotifyA();
    h.NotifyB();
  }
}

TEST(HandlerConstants, EveryDialogAndBitmapNamedExistsInTheLibraryFile) {
  FakeHost host;
  LoadedModule module(host);
  for (IVornObjectDLLExt* handler : module.handlers()) {
    // Each name a handler gives must exist in the resources of the built library file.
    EXPECT_NE(LoadedModule::Resources().FindDialog(handler->GetDialogName()), nullptr) << handler->GetType();
    EXPECT_NE(LoadedModule::Resources().FindBitmap(handler->GetBitmapName()), nullptr) << handler->GetType();
  }
}

// A non-null value placed in the output slot, so each check sees whether QueryInterface overwrote
// it, with the interface or with nullptr.
void* const kStale = reinterpret_cast<void*>(0x1234);

TEST(QueryInterface, HandlerAnswersTheObjectInterfaceAndPassesThePlatformOneToItsDescriptor) {
  FakeHost host;
  LoadedModule module(host);
  for (IVornObjectDLLExt* handler : module.handlers()) {
    SCOPED_TRACE(handler->GetType());
    void* object = kStale;
    EXPECT_EQ(handler->QueryInterface(vorn::IID_IVornObjectDLLExt, &object), vorn::VORN_S_OK);
    // The handler answers the object interface with itself.
    EXPECT_EQ(object, static_cast<void*>(handler));

    // An id that, as the expected results show, neither the handler nor its descriptor answers.
    const vorn::VornGuid unknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const vorn::VornGuid& refused : {vorn::IID_IQueryInterface, unknown}) {
      object = kStale;
      // A refused id also clears the output to nullptr; the handler refuses IID_IQueryInterface as
      // well.
      EXPECT_EQ(handler->QueryInterface(refused, &object), vorn::VORN_E_NOINTERFACE);
      EXPECT_EQ(object, nullptr);
    }

    void* descriptor = nullptr;
    ASSERT_EQ(handler->QueryInterface(vorn::IID_IVornObjectDLLExtPlatform, &descriptor), vorn::VORN_S_OK);
    ASSERT_NE(descriptor, nullptr);
    // The platform interface is answered by a separate descriptor object, not by the handler.
    EXPECT_NE(descriptor, static_cast<void*>(handler));
    auto* platform = static_cast<vorn::IVornObjectDLLExtPlatform*>(descriptor);
    EXPECT_EQ(platform->GetPlatformValueA(), 1);
    EXPECT_EQ(platform->GetPlatformValueB(), 1);

    // The descriptor answers for itself only.
    struct Case {
      vorn::VornGuid iid;
      std::int32_t result;
      void* object;
    };
    // The descriptor answers IID_IQueryInterface and its own id with itself, and refuses the
    // handler's id and the unknown id with nullptr.
    for (const Case& c : {Case{vorn::IID_IQueryInterface, vorn::VORN_S_OK, descriptor},
                          Case{vorn::IID_IVornObjectDLLExtPlatform, vorn::VORN_S_OK, descriptor},
                          Case{vorn::IID_IVornObjectDLLExt, vorn::VORN_E_NOINTERFACE, nullptr},
                          Case{unknown, vorn::VORN_E_NOINTERFACE, nullptr}}) {
      object = kStale;
      EXPECT_EQ(platform->QueryInterface(c.iid, &object), c.result);
      EXPECT_EQ(object, c.object);
    }
    // A null output pointer is refused rather than written through.
    EXPECT_EQ(handler->QueryInterface(vorn::IID_IVornObjectDLLExt, nullptr), vorn::VORN_E_NOINTERFACE);
  }
}

TEST(ModuleDebugLines, LoadingAndCreatingWriteTheirLines) {
  // The capture is created before the load so that the load's own line is caught.
  DebugSocketCapture capture;  // listening before the library is loaded
  FakeHost host;
  // A fresh copy makes the "Initializing!" line appear even if earlier tests in this process
  // already loaded the library.
  LoadedModule module(host, LoadedModule::FreshCopy());  // loaded for the first time, whatever ran before
  EXPECT_EQ(capture.WaitForLines(2), (std::vector<std::string>{"#ModuleName.mdl: Initializing!\n",
                                                               "#ModuleName.mdl: Object Created\n"}));
}

TEST(ModuleDebugLines, ALineIsCutAtOneThousandCharacters) {
  FakeHost host;
  LoadedModule module(host);
  DebugSocketCapture capture;
  const auto fullLine = [](const React& react) {
    return "#ModuleName.mdl: OnReact(" + react.ToString() + ")\n";
  };
  // The length of the line with an empty value. Padding the value with lineLength minus this many
  // x characters gives a line exactly lineLength long; 5000 gives a 5000-character line whose
  // first 1000 characters arrive, without its "\n".
  const std::size_t emptyValueLength = fullLine(React("T", "1", "A", "p<>")).size();
  // Whole lines of 999 and 1000 characters pass unchanged; longer ones lose their end, line end first.
  for (const std::size_t lineLength : {999u, 1000u, 1001u, 5000u}) {
    React react("T", "1", "A");
    react.SetParam("p", std::string(lineLength - emptyValueLength, 'x'));
    const std::string full = fullLine(react);
    ASSERT_EQ(full.size(), lineLength);
    // The watchdog handler writes one line for each react it receives.
    module.Handler("WATCHDOG").OnReact(react);
    EXPECT_EQ(capture.WaitForLines(1), std::vector<std::string>{full.substr(0, 1000)}) << lineLength;
    capture.Take();
  }
}

TEST(ModuleDebugLines, PanelOperationsWriteTheirLinesWithTheMessageAsChanged) {
  FakeHost host;
  LoadedModule module(host);
  DebugSocketCapture capture;
  for (IVornObjectDLLExt* handler : module.handlers()) {
    const std::string type = handler->GetType();
    SCOPED_TRACE(type);
    auto panel = LoadedModule::MakePanel(*handler, "5");
    Msg object(type, "5", "", "parent_id<1>");
    handler->OnPanelInit(panel.get());
    handler->OnPanelLoad(panel.get(), object);
    const std::string loaded = object.ToString();
    // The state box's command is sent to every handler here; it must add no line, so exactly four
    // lines are expected.
    handler->OnPanelCommand(panel.get(), panel::kStateCheck);  // writes no line
    handler->OnPanelSave(panel.get(), object);
    handler->OnPanelExit(panel.get());
    // The load line is compared with the object's text after OnPanelLoad, and the save line with
    // its text after OnPanelSave, so any parameters that saving adds must appear in that line.
    EXPECT_EQ(capture.WaitForLines(4), (std::vector<std::string>{
                                           "#ModuleName.mdl: OnPanelInit\n",
                                           "#ModuleName.mdl: OnPanelLoad(" + loaded + ")\n",
                                           "#ModuleName.mdl: OnPanelSave(" + object.ToString() + ")\n",
                                           "#ModuleName.mdl: OnPanelExit\n",
                                       }));
    capture.Take();
  }
}

}  // namespace
}  // namespace relio::test
