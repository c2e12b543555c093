// The module's one export: a new set of the nine handlers for the host.
#include "vorn/CreateVornObject.h"

#include <memory>

#include "DebugTrace.h"
#include "VornIoDigitalInput.h"
#include "VornIoDigitalOutput.h"
#include "VornIoSensor.h"
#include "VornIoWatchdog.h"
#include "VornRelio.h"

namespace {

constexpr const char* kSensorTypes[] = {"DUST_SENSOR", "TEMPERATURE_SENSOR", "HUMIDITY_SENSOR",
                                        "INTERNAL_VOLTAGE", "EXTERNAL_VOLTAGE"};

// Adds `handler` to `array`; the array then holds the only reference, which passes to the host.
void AddHandler(vorn::CVornObjectDLLExtArray& array, std::unique_ptr<vorn::VornObjectDLLExt> handler) {
  array.Add(handler.get());
  handler.release();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vorn::CVornObjectDLLExtArray* CreateVornObject(
    vorn::IVornHost* host) {
  // Every handler calls the host; without one there is nothing to serve.
  if (host == nullptr) return nullptr;
  auto* array = new vorn::CVornObjectDLLExtArray;
  AddHandler(*array, std::make_unique<vorn::VornRelio>(host));
  AddHandler(*array, std::make_unique<vorn::VornIoDigitalInput>(host));
  AddHandler(*array, std::make_unique<vorn::VornIoDigitalOutput>(host));
  AddHandler(*array, std::make_unique<vorn::VornIoWatchdog>(host));
  for (const char* type : kSensorTypes) AddHandler(*array, std::make_unique<vorn::VornIoSensor>(host, type));
  vorn::DebugTrace("Object Created");
  return array;
}
