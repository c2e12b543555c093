#pragma once
// CNetObject: base of everything that crosses a process boundary. A serialisable object with an intrusive
// count (1 after construction) and the channel it arrived on.
#include <atomic>
#include <cstdint>
#include <string>

#include <platform/archive.h>
#include <platform/runtime_class.h>

#include "messaging/ObjectSource.h"

class CNetObject : public platform::RuntimeObject {
 public:
  static const platform::RuntimeClass kClass;  // "CNetObject", schema 1

  CNetObject() = default;
  // A copy is a new object: count 1, no source.
  CNetObject(const CNetObject&) noexcept : RuntimeObject() {}
  // Assignment keeps the target's count and source.
  CNetObject& operator=(const CNetObject&) noexcept { return *this; }
  ~CNetObject() override = default;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
  // Neither the count nor the source travels: the base writes and reads nothing.
  void Serialize(platform::Archive& archive, std::uint32_t schema) override;

  virtual void AddRef();
  // Lowers the count; destroys the object and answers 1 when this was the last reference, else 0.
  virtual int Release();
  // Every class of the system may be sent.
  virtual int CanSend() const { return 1; }
  // Set by the channel that read the object, before delivery. The transport id is kept with it, so it stays
  // readable after the channel is gone.
  virtual void SetSource(ObjectSource* source);

  ObjectSource* GetSource() const { return source_; }
  // The transport id of the delivering channel; "" for an object built locally.
  const std::string& GetSourceId() const { return sourceId_; }
  std::int32_t GetRefCount() const { return count_.load(std::memory_order_relaxed); }

  void RetainReference() override { AddRef(); }
  void ReleaseReference() override { Release(); }

 private:
  ObjectSource* source_ = nullptr;
  std::string sourceId_;
  std::atomic<std::int32_t> count_{1};
};
