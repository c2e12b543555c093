// Peer text read as a message's text form and as numbers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "messaging/Msg.h"
#include "messaging/MsgText.h"
#include "messaging/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Msg msg("old", "old", "old", "stale<1>");
  if (msg.ParseText(text) == 1) {
    // What the writer makes of a parsed message parses to the same type, id and action when they hold no
    // separator, which a parsed field never does.
    Msg again;
    if (again.ParseText(msg.ToString()) != 1 || again.GetObjType() != msg.GetObjType() ||
        again.GetObjId() != msg.GetObjId() || again.GetAction() != msg.GetAction()) {
      std::abort();
    }
  }
  for (const auto& [name, value] : msg.GetParams()) {
    if (name.size() > kMaxParamNameLength) {
      std::abort();
    }
  }

  // Parsing into a message that already has parameters gives what a new message gets.
  Msg fresh;
  Msg reused("old", "old", "old", "a<1>,b<2>,c<3>,d<4>,e<5>,f<6>,g<7>,h<8>");
  fresh.ParseParams(text);
  reused.ParseParams(text);
  if (fresh.GetParams() != reused.GetParams()) {
    std::abort();
  }

  // The parameters are the text's items in name order, a repeated name keeping its last value.
  std::map<std::string, std::string> expected;
  std::string_view rest = text;
  std::string name;
  std::string value;
  while (!rest.empty()) {
    const std::size_t next = SplitParamItem(rest, name, value);
    if (next == 0 || next > rest.size()) {
      std::abort();
    }
    expected.insert_or_assign(name, value);
    rest.remove_prefix(next);
  }
  const auto samePair = [](const auto& a, const auto& b) {
    return a.first == b.first && a.second == b.second;
  };
  if (!std::equal(fresh.GetParams().begin(), fresh.GetParams().end(), expected.begin(), expected.end(),
                  samePair)) {
    std::abort();
  }

  EscapeParamValues(msg);
  (void)UnescapeAngleBrackets(EscapeAngleBrackets(text));
  (void)ParseUInt32(text);
  (void)ParseDecimal(text);
  (void)ParseLeadingInt(text);
  return 0;
}
