#pragma once
// A device object that lives on a board: a channel, the watchdog or a sensor. It records the board it was
// bound through and the physical resource it holds there, so that the board can be refused a second
// object on the same resource and can have its objects unbound before it is released.
#include <string>

#include "DeviceObject.h"

namespace Relio {

class Device;

class BoardChild : public DeviceObject {
 public:
  // The board this object is bound through; null while unbound.
  Device* GetBoard() const { return m_pBoard; }
  // Unbinds the object from the SDK completely (no callback reaches it afterwards, no interface of the
  // board is kept) and gives the resource back to the board. The object stays usable and may be bound again.
  virtual void Detach() = 0;
  // Takes resource (`kind`, `index`) on `board` for this object before it is bound; false, with a log
  // line, when another object holds it. Detach gives it back.
  bool Reserve(Device& board, const char* kind, unsigned index);

 protected:
  using DeviceObject::DeviceObject;
  // Gives the resource back and forgets the board.
  void LeaveBoard();

 private:
  Device* m_pBoard = nullptr;
  std::string m_kind;
  unsigned m_index = 0;
};

}  // namespace Relio
