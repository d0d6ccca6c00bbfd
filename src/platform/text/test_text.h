// What only the tests use of text: conversions between UTF-8 and Shift-JIS
// that always give a text, so that a test can write its texts in UTF-8 and
// read the screen's Shift-JIS as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace con {

// A character that does not convert comes out as '?' per byte.
std::string to_sjis(std::string_view utf8);
std::string to_utf8(std::string_view sjis);

}  // namespace con
