#pragma once
// A device object that lives on a board: a channel, the watchdog or a sensor. It records the board it was
// bound through and the physical resource it holds there, so that the board can be refused a second
// object on the same resource and can have its objects unbound before it is released.
#include <string>
#include <utility>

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

  virtual bool IsBound() const = 0;
  // Binds the unbound object on `board` with its last settings: takes its resource there and the SDK
  // interface. False when it stays unbound (resource taken, no channel, the SDK gave nothing).
  virtual bool AttachTo(Device& board) = 0;
  // Applies the last settings to the bound object: the channel's handler, the watchdog's periods or the
  // sensor's limits. Nothing when unbound.
  virtual void ApplySettings() = 0;

  // Tells the core the state the board object knows of the object's resource (Device::KnownState), as the
  // object binds and before it is set up as the resource's handler: nothing here, nor when nothing is
  // known; a channel reports "ON" or "OFF".
  virtual void ReportKnownState() {}

  // The id of the board this unbound object waits for: the "parent_id" of its last create-like message,
  // or the board it was bound through when that board went away (disabled, removed or unplugged); empty
  // when it waits for none. When a board of that id binds, the object is bound to it with its last settings.
  const std::string& AwaitedBoard() const { return m_awaitedBoard; }
  void AwaitBoard(std::string boardId) { m_awaitedBoard = std::move(boardId); }

 protected:
  using DeviceObject::DeviceObject;
  // Gives the resource back and forgets the board.
  void LeaveBoard();

 private:
  Device* m_pBoard = nullptr;
  std::string m_kind;
  unsigned m_index = 0;
  std::string m_awaitedBoard;
};

}  // namespace Relio
