// A client of the production libdravo.so for the preload test: discovers, opens a board, switches an
// output and prints what happened as one line.
#include <dravo/dravo.h>

#include <cstdio>

namespace {

class Counter : public Dravo::IDiscoveryHandler {
 public:
  virtual ~Counter() = default;
  void OnDeviceFound(const char*, const char*, uint16_t, const char*) override { ++found; }
  int found = 0;
};

}  // namespace

int main() {
  Dravo::IDravo* sdk = createDravo(nullptr);
  if (sdk == nullptr) {
    std::printf("no sdk\n");
    return 1;
  }
  Counter counter;
  const unsigned discovery = sdk->StartDiscovery(&counter);
  Dravo::IDevice* device = sdk->createDevice("TMSL", "RELIO-A1", 0x0100, "SN-PRELOAD");
  unsigned switched = 99;
  if (device != nullptr) {
    Dravo::IDigitalOutput* output = device->CreateDigitalOutput(5);
    switched = output->SetState(Dravo::DigitalStateOn);
    device->destroy();
  }
  sdk->destroy();
  std::printf("discovery=%u found=%d opened=%d switched=%u\n", discovery, counter.found,
              device != nullptr ? 1 : 0, switched);
  return 0;
}
