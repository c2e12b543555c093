#pragma once
// What a received object remembers of the channel that delivered it.
#include <string>

class ObjectSource {
 public:
  // The id of the channel's transport, as it stands when the object is received.
  virtual std::string GetTransportId() const = 0;

 protected:
  ~ObjectSource() = default;
};
