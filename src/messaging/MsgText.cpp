// The one-line text form of a message: type|id|action|name<value>,name<value>
#include "messaging/MsgText.h"

#include <algorithm>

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
  field.assign(rest.substr(0, end));
  more = end != std::string_view::npos;
  rest.remove_prefix(more ? end + 1 : rest.size());
  return true;
}

}  // namespace

std::string Msg::ParamsToText() const {
  std::size_t size = 0;
  for (const auto& [name, value] : params_) {
    size += name.size() + value.size() + 3;
  }
  std::string text;
  text.reserve(size);
  for (const auto& [name, value] : params_) {
    if (!text.empty()) {
      text.push_back(',');
    }
    text.append(name).append(1, '<').append(value).append(1, '>');
  }
  return text;
}

std::string Msg::ToString() const {
  std::string params = ParamsToText();
  std::string text;
  text.reserve(type_.size() + id_.size() + action_.size() + 3 + params.size());
  text.append(type_).append(1, kFieldSeparator);
  text.append(id_).append(1, kFieldSeparator);
  text.append(action_).append(1, kFieldSeparator);
  text.append(params);
  return text;
}

// The map keeps its names in ascending byte order, which is the order of the sorted form.
std::string Msg::ToSortedText() const {
  return ToString();
}

int Msg::ParseText(std::string_view text) {
  std::string_view rest = text;
  bool more = true;
  std::string* const fields[] = {&type_, &id_, &action_};
  for (std::string* field : fields) {
    if (!TakeField(rest, more, *field)) {
      field->clear();
      return 0;
    }
  }
  params_.clear();
  if (more && !rest.empty()) {
    ParseParams(rest);
  }
  return 1;
}

void Msg::ParseParams(std::string_view text) {
  params_.clear();
  std::string name;
  std::string value;
  while (!text.empty()) {
    text.remove_prefix(SplitParamItem(text, name, value));
    params_.insert_or_assign(params_.end(), std::move(name), std::move(value));
  }
}

std::size_t SplitParamItem(std::string_view text, std::string& name, std::string& value) {
  const std::size_t nameEnd = std::min(text.find('<'), text.size());
  name.assign(text.substr(0, std::min(nameEnd, kMaxParamNameLength)));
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
  value.assign(text.substr(valueStart, pos - valueStart));
  if (pos < text.size()) {
    ++pos;  // the closing '>'
    if (pos < text.size()) {
      ++pos;  // the separator, whatever it is
    }
  }
  return pos;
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
