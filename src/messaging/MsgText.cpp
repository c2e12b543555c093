// The one-line text form of a message: type|id|action|name<value>,name<value>
#include "messaging/MsgText.h"

#include <algorithm>

#include "messaging/TextAssign.h"

namespace {

constexpr char kFieldSeparator = '|';

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t found; (found = text.find(from, pos)) != std::string_view::npos;
       pos = found + from.size()) {
    result.append(text.substr(pos, found - pos)).append(to);
  }
  result.append(text.substr(pos));
  return result;
}

// Takes the text up to the next field separator (or the end) into `field`; false when the text has ended.
bool TakeField(std::string_view& rest, bool& more, std::string& field) {
  if (!more) {
    return false;
  }
  const std::size_t end = rest.find(kFieldSeparator);
  AssignText(field, rest.substr(0, end));
  more = end != std::string_view::npos;
  rest.remove_prefix(more ? end + 1 : rest.size());
  return true;
}

// SplitParamItem with views of the text in place of copies.
std::size_t SplitParamItemViews(std::string_view text, std::string_view& name, std::string_view& value) {
  const std::size_t nameEnd = std::min(text.find('<'), text.size());
  name = text.substr(0, std::min(nameEnd, kMaxParamNameLength));
  std::size_t pos = nameEnd < text.size() ? nameEnd + 1 : nameEnd;
  const std::size_t valueStart = pos;
  int depth = 1;
  for (; pos < text.size(); ++pos) {
    if (text[pos] == '<') {
      ++depth;
    } else if (text[pos] == '>' && --depth == 0) {
      break;
    }
  }
  value = text.substr(valueStart, pos - valueStart);
  if (pos < text.size()) {
    ++pos;  // the closing '>'
    if (pos < text.size()) {
      ++pos;  // the separator, whatever it is
    }
  }
  return pos;
}

std::size_t ParamsTextSize(const ParamMap& params) {
  std::size_t size = 0;
  for (const auto& [name, value] : params) {
    size += name.size() + value.size() + 3;
  }
  return size;
}

// name<value>,name<value> in the map's order.
void AppendParamsText(const ParamMap& params, std::string& text) {
  bool first = true;
  for (const auto& [name, value] : params) {
    if (!first) {
      text.push_back(',');
    }
    first = false;
    text.append(name).append(1, '<').append(value).append(1, '>');
  }
}

}  // namespace

std::string Msg::ParamsToText() const {
  std::string text;
  text.reserve(ParamsTextSize(params_));
  AppendParamsText(params_, text);
  return text;
}

// Built in one string of the final size, without a separate parameters text.
std::string Msg::ToString() const {
  std::string text;
  text.reserve(type_.size() + id_.size() + action_.size() + 3 + ParamsTextSize(params_));
  text.append(type_).append(1, kFieldSeparator);
  text.append(id_).append(1, kFieldSeparator);
  text.append(action_).append(1, kFieldSeparator);
  AppendParamsText(params_, text);
  return text;
}

// The map keeps its names in ascending byte order, which is the order of the sorted form.
std::string Msg::ToSortedText() const {
  return ToString();
}

int Msg::ParseText(std::string_view text) {
  if (HoldsText(text)) {
    const std::string copy(text);
    return ParseText(copy);
  }
  std::string_view rest = text;
  bool more = true;
  std::string* const fields[] = {&type_, &id_, &action_};
  for (std::string* field : fields) {
    if (!TakeField(rest, more, *field)) {
      field->clear();
      return 0;
    }
  }
  if (more && !rest.empty()) {
    FillParams(rest);
  } else {
    params_.clear();
  }
  return 1;
}

// The message's pairs are overwritten in place, so parsing into a message again allocates nothing while it
// has no more parameters than before.
void Msg::ParseParams(std::string_view text) {
  if (HoldsText(text)) {
    FillParams(std::string(text));
  } else {
    FillParams(text);
  }
}

void Msg::FillParams(std::string_view text) {
  ParamMap::Filler filler(params_);
  while (!text.empty()) {
    std::string_view name;
    std::string_view value;
    text.remove_prefix(SplitParamItemViews(text, name, value));
    filler.Add(name, value);
  }
}

std::size_t CountTextParams(std::string_view text, std::size_t stopAfter) {
  // Past the three fields, as ParseText reads them.
  for (int field = 0; field < 3; ++field) {
    const std::size_t end = text.find(kFieldSeparator);
    if (end == std::string_view::npos) return 0;
    text.remove_prefix(end + 1);
  }
  std::size_t count = 0;
  while (!text.empty() && count < stopAfter) {
    std::string_view name;
    std::string_view value;
    text.remove_prefix(SplitParamItemViews(text, name, value));
    ++count;
  }
  return count;
}

std::size_t SplitParamItem(std::string_view text, std::string& name, std::string& value) {
  std::string_view nameText;
  std::string_view valueText;
  const std::size_t itemEnd = SplitParamItemViews(text, nameText, valueText);
  AssignText(name, nameText);
  AssignText(value, valueText);
  return itemEnd;
}

void EscapeParamValues(Msg& msg) {
  for (const auto& [name, value] : msg.GetParams()) {
    msg.SetParam(name, ReplaceAll(ReplaceAll(value, ">", "&gt;"), "<", "&lt;"));
  }
}

std::string EscapeAngleBrackets(std::string_view text) {
  return ReplaceAll(ReplaceAll(text, "<", "&lt;"), ">", "&gt;");
}

std::string UnescapeAngleBrackets(std::string_view text) {
  return ReplaceAll(ReplaceAll(text, "&lt;", "<"), "&gt;", ">");
}
