#pragma once
// Types that cross the boundary between the host and the module. Texts passed in are narrow
// zero-terminated strings; text results are strings returned by value; id lists are string arrays that
// the callee fills. Both sides are built with the same compiler and standard library.
#include <string>
#include <vector>

class Msg;
class Event;
class React;

namespace vorn {

class IPanel;

using CString = std::string;
using CStringArray = std::vector<std::string>;

}  // namespace vorn
