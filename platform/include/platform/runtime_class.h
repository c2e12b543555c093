#pragma once
// Runtime class information of the serialisable object family: each class describes itself by name, schema
// number and base class, and can be created empty by name when an archive reads an object of it.
#include <cstdint>
#include <string_view>

namespace platform {

class Archive;
class RuntimeObject;

struct RuntimeClass {
  std::string_view name;
  // The schema number written for the class (without any flag).
  std::uint32_t schema;
  // A versionable class reads any schema and branches on it; another class accepts only its own.
  bool versionable;
  const RuntimeClass* base;
  // Builds an empty object (count 1) for loading.
  RuntimeObject* (*create)();

  bool IsDerivedFrom(const RuntimeClass& other) const;
};

// Base of every object an archive writes and reads. Objects are shared by counts: the archive takes a
// reference on each object it keeps in its tables and gives one back when it forgets them.
class RuntimeObject {
 public:
  virtual ~RuntimeObject() = default;

  virtual const RuntimeClass& GetRuntimeClass() const = 0;
  // Writes or reads the object's body. `schema` is the class's own schema when storing and the schema found
  // in the stream when loading.
  virtual void Serialize(Archive& archive, std::uint32_t schema) = 0;
  virtual void RetainReference() = 0;
  // Gives up one reference; the last one destroys the object.
  virtual void ReleaseReference() = 0;

  bool IsKindOf(const RuntimeClass& cls) const { return GetRuntimeClass().IsDerivedFrom(cls); }

 protected:
  RuntimeObject() = default;
  RuntimeObject(const RuntimeObject&) = default;
  RuntimeObject& operator=(const RuntimeObject&) = default;
};

}  // namespace platform
