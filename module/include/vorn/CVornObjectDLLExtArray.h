#pragma once
// The array of handlers that CreateVornObject hands to the host. The host disposes of the array with
// Release, which deletes the array only; each handler goes with its own Release.
#include <cstdint>
#include <vector>

#include "vorn/IVornObjectDLLExt.h"

namespace vorn {

class CVornObjectDLLExtArray {
 public:
  CVornObjectDLLExtArray() = default;
  CVornObjectDLLExtArray(const CVornObjectDLLExtArray&) = delete;
  CVornObjectDLLExtArray& operator=(const CVornObjectDLLExtArray&) = delete;

  std::int32_t GetSize() const { return static_cast<std::int32_t>(m_items.size()); }
  // Null for an index out of range.
  IVornObjectDLLExt* GetAt(std::int32_t index) const {
    return index >= 0 && index < GetSize() ? m_items[static_cast<std::size_t>(index)] : nullptr;
  }
  std::int32_t Add(IVornObjectDLLExt* item) {
    m_items.push_back(item);
    return GetSize() - 1;
  }

  // Deletes the array object; the handlers it holds stay alive.
  virtual void Release() { delete this; }

 protected:
  virtual ~CVornObjectDLLExtArray() = default;

 private:
  std::vector<IVornObjectDLLExt*> m_items;
};

}  // namespace vorn
