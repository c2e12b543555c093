#pragma once
// Counted handles for the reference-counted objects of messaging: boost::intrusive_ptr over the add-reference
// and release functions of each family. Copying a handle adds a reference, dropping or re-pointing it
// releases one; a handle built with `add_ref = false` adopts a reference its creator already holds.
//
// Every function accepts a null pointer and then does nothing.
//
// An object with more than one count (a Reader is a Sender and a Receiver, each count ending it on its own)
// is held through CountedAs, which names the base whose count the handle holds.
#include <boost/intrusive_ptr.hpp>

#include "messaging/NetObject.h"
#include "messaging/Receiver.h"
#include "messaging/Sender.h"

class Msg;
class Event;
class React;
class VideoFrame;
class AudioFrame;
class Slave;

// Net objects: the object's own count; the last release destroys it through its virtual destructor.
void intrusive_ptr_add_ref(CNetObject* object);
void intrusive_ptr_release(CNetObject* object);
// Slaves: the Slave's own count; the last release destroys it.
void intrusive_ptr_add_ref(Slave* slave);
void intrusive_ptr_release(Slave* slave);
// Senders and receivers: the sticky count; the release that ends it calls Delete.
void intrusive_ptr_add_ref(Sender* sender);
void intrusive_ptr_release(Sender* sender);
void intrusive_ptr_add_ref(Receiver* receiver);
void intrusive_ptr_release(Receiver* receiver);

using NetObjectPtr = boost::intrusive_ptr<CNetObject>;
using MsgPtr = boost::intrusive_ptr<Msg>;
using EventPtr = boost::intrusive_ptr<Event>;
using ReactPtr = boost::intrusive_ptr<React>;
using VideoFramePtr = boost::intrusive_ptr<VideoFrame>;
using AudioFramePtr = boost::intrusive_ptr<AudioFrame>;
using SlavePtr = boost::intrusive_ptr<Slave>;
using SenderPtr = boost::intrusive_ptr<Sender>;
using ReceiverPtr = boost::intrusive_ptr<Receiver>;

// A counted handle to a `T` that holds the count of its base `Count` (one of the families above). Like
// boost::intrusive_ptr: copying adds a reference, dropping releases one, `add_ref = false` adopts a
// reference the caller holds, and detach gives the held reference to the caller.
template <typename T, typename Count>
class CountedAs {
 public:
  CountedAs() noexcept = default;
  explicit CountedAs(T* object, bool add_ref = true) : held_(AsCount(object), add_ref) {}

  T* get() const noexcept { return static_cast<T*>(held_.get()); }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return held_.get() != nullptr; }

  void reset() noexcept { held_.reset(); }
  void reset(T* object, bool add_ref = true) { held_.reset(AsCount(object), add_ref); }
  // Leaves the handle empty without releasing: the caller owns the reference it held.
  T* detach() noexcept { return static_cast<T*>(held_.detach()); }
  void swap(CountedAs& other) noexcept { held_.swap(other.held_); }

 private:
  static Count* AsCount(T* object) noexcept { return object; }

  boost::intrusive_ptr<Count> held_;
};
