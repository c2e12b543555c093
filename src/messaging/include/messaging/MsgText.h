#pragma once
// Helpers of the message text form: reading one parameter item, and the angle-bracket escapes.
#include <cstddef>
#include <string>
#include <string_view>

#include "messaging/Msg.h"

// A parameter name read from a text keeps at most this many characters.
inline constexpr std::size_t kMaxParamNameLength = 111;

// Reads the item at the start of a parameters text: the name up to '<' (cut to kMaxParamNameLength), the
// value up to the matching '>' (balanced brackets stay in it), then one separator character whatever it is.
// Returns the offset where the next item starts.
std::size_t SplitParamItem(std::string_view text, std::string& name, std::string& value);
// The number of parameter items the text form `text` ("type|id|action|items") holds, counting no further than
// `stopAfter` (a larger count answers stopAfter). Allocates nothing.
std::size_t CountTextParams(std::string_view text, std::size_t stopAfter);
// Replaces ">" by "&gt;" and "<" by "&lt;" in every parameter value of the message (names stay).
void EscapeParamValues(Msg& msg);
// Replaces "<" by "&lt;", then ">" by "&gt;".
std::string EscapeAngleBrackets(std::string_view text);
// Replaces "&lt;" by "<", then "&gt;" by ">".
std::string UnescapeAngleBrackets(std::string_view text);
