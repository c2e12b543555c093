#pragma once
// Msg: the platform's message. An object type, an object id, an action and named string parameters (names
// compared exactly; one value per name). Built and changed by one thread, read-only once handed on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/NetObject.h"
#include "messaging/ParamMap.h"

class TimeStamp;

class Msg : public CNetObject {
 public:
  static const platform::RuntimeClass kClass;  // "Msg", schema 1

  Msg() = default;
  Msg(std::string type, std::string id, std::string action);
  // Then parses the parameters text (the text form's parameter part); a null text gives no parameters.
  Msg(std::string type, std::string id, std::string action, std::string_view paramsText);
  Msg(std::string type, std::string id, std::string action, const char* paramsText);
  // A new object of class Msg whatever the class of `other`: count 1, no source, the content of `other`.
  Msg(const Msg& other);
  // Copies type, id, action and parameters; the target keeps its class, count and source.
  Msg& operator=(const Msg& other);
  ~Msg() override = default;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }

  // 1 when type, id, action and every parameter are equal (exact); order and class play no part.
  int IsEqual(const Msg& other) const;

  const std::string& GetObjType() const { return type_; }
  const std::string& GetObjId() const { return id_; }
  const std::string& GetAction() const { return action_; }
  const ParamMap& GetParams() const { return params_; }
  // The value under `name`, or null when there is none.
  const std::string* FindParam(std::string_view name) const { return params_.FindValue(name); }

  // Adds or replaces a parameter; the number form stores its "%d" text.
  void SetParam(std::string_view name, std::string_view value);
  void SetParam(std::string_view name, std::int32_t value);
  // Adds or replaces every pair of `params`; other parameters stay.
  void MergeParams(const ParamMap& params);
  void SetAction(std::string_view action);

  // The text form: type|id|action|name<value>,name<value> in the map's order; nothing is escaped.
  std::string ToString() const;
  // The parameters alone ("" when there are none).
  std::string ParamsToText() const;
  // The text form with the items in ascending byte order of name.
  std::string ToSortedText() const;
  // Fills the message from a text form: 1, or 0 when the text has fewer than three fields (then the fields
  // found are set, the first missing one is emptied and the parameters stay).
  int ParseText(std::string_view text);
  // Replaces all parameters by those of a parameters text.
  void ParseParams(std::string_view text);

  // Fills "date" ("%.2d-%.2d-%.2d" of day, month and short year) and "time" ("%.2d:%.2d:%.2d") from the
  // current local time, each only when it is absent or empty; a date or time that cannot be shown is "".
  void StampDateTime();
  void StampDateTime(const TimeStamp& now);

  // The message body of the object stream, plain or compressed.
  void Serialize(platform::Archive& archive, std::uint32_t schema) override;

 private:
  void WriteCompressed(platform::Archive& archive, const std::vector<std::uint8_t>& compressed) const;
  void ReadCompressed(platform::Archive& archive);
  bool IsTextSafe(const std::string& text) const;
  // The text form of the message as the plain form's reader would get it: each text cut at its first zero.
  std::string TextCutAtZeros() const;
  // Whether `text` lies in one of the message's own strings, which parsing overwrites.
  bool HoldsText(std::string_view text) const;
  // ParseParams for a text that is not the message's own.
  void FillParams(std::string_view text);

  std::string type_;
  std::string id_;
  std::string action_;
  ParamMap params_;
};

// The value of a parameter; "" when absent.
std::string GetParam(const Msg& msg, std::string_view name);
// The value read as an unsigned 32-bit number with base detection ("0x" hexadecimal, "0" octal); 0 when it
// holds no number, 4294967295 beyond 32 bits, and a '-' negates modulo 2^32.
std::uint32_t GetParamUInt(const Msg& msg, std::string_view name);
// The leading decimal number of the value, with ',' or '.' as the decimal separator; 0.0 when there is none.
double GetParamDouble(const Msg& msg, std::string_view name);

// The message an object is, when it is one (of class Msg or derived from it).
bool IsMsg(const CNetObject* object);
const Msg* AsMsg(const CNetObject* object);
Msg* AsMsg(CNetObject* object);
