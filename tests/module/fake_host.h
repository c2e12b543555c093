#pragma once
// A host core for the module's tests: an object tree of (type, id) -> parameters and state, answering the
// module's questions from it and recording every react and event the module sends. A "CORE"
// "CREATE_OBJECT" event creates its object before SendEvent returns. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/React.h"
#include "vorn/IVornHost.h"

namespace relio::test {

class FakeHost final : public vorn::IVornHost {
 public:
  void AddObject(const std::string& type, const std::string& id, const ParamMap& params = {},
                 const std::string& state = "");
  void SetTypeParamAvailable(bool available);

  std::vector<Msg> Reacts() const;
  std::vector<Msg> Events() const;
  void ClearSent();

  std::int32_t SendReact(React& react) override;
  std::int32_t SendEvent(Event& event) override;
  vorn::CString GetObjectState(const char* type, const char* id) override;
  vorn::CString GetObjectParam(const char* type, const char* id, const char* name) override;
  vorn::CString FindObjectByParam(const char* type, const char* name, const char* value) override;
  std::int32_t GetObjectIds(const char* type, vorn::CStringArray& ids, std::int32_t flags) override;
  std::int32_t GetChildObjectIds(const char* parentType, const char* parentId, const char* childType,
                                 vorn::CStringArray& ids) override;
  std::int32_t IsTypeParamAvailable(const char* type, const char* name, std::uint64_t* value) override;

 private:
  struct Object {
    ParamMap params;
    std::string state;
  };
  using Key = std::pair<std::string, std::string>;  // type, id

  mutable std::mutex mutex_;
  std::map<Key, Object> objects_;
  std::vector<Msg> reacts_;
  std::vector<Msg> events_;
  bool typeParamAvailable_ = true;
};

}  // namespace relio::test
