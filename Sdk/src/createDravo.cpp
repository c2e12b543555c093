// The SDK's one exported function.
#include <dravo/dravo.h>

#include "DravoImpl.h"

extern "C" Dravo::IDravo* createDravo(Dravo::ILogger* logger) {
  try {
    return new Dravo::DravoImpl(logger);
  } catch (...) {
    return nullptr;
  }
}
