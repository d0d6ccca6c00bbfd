// Host bytes shown as text: no byte that a terminal acts on goes out as it
// is, and the table's form reads back as the same bytes.
#include "platform/console/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using con::shown_as;

TEST(Escape, ControlsAndBytesOfNoUtf8AreEscaped) {
  const struct {
    std::string bytes;
    const char* table;
    const char* json;
    bool whole;  // the JSON string holds every byte
  } kCases[] = {
      {"cat.vok", "cat.vok", "cat.vok", true},
      {"絵/猫.vok", "絵/猫.vok", "絵/猫.vok", true},
      {"a\tb\\c\n\r", "a\\tb\\\\c\\n\\r", "a\\tb\\\\c\\n\\r", true},
      {"\"q\"\b\f", "\"q\"\\x08\\x0C", "\\\"q\\\"\\b\\f", true},
      // OSC 0 (the title) ended by BEL, then CSI 41 m (a red background).
      {"b\x1B]0;PWNED\x07\x1B[41mRED", "b\\x1B]0;PWNED\\x07\\x1B[41mRED",
       "b\\u001B]0;PWNED\\u0007\\u001B[41mRED", true},
      {std::string("\0\x7F", 2), "\\x00\\x7F", "\\u0000\\u007F", true},
      // C1 controls in UTF-8: CSI U+009B, OSC U+009D, ST U+009C; U+0080
      // and U+009F at the ends of the range, U+00A0 past it.
      {"\xC2\x9B"
       "41m\xC2\x9D"
       "0;T\xC2\x9C",
       "\\xC2\\x9B41m\\xC2\\x9D0;T\\xC2\\x9C", "\\u009B41m\\u009D0;T\\u009C", true},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0", "\\u0080\\u009F\xC2\xA0", true},
      // The bidirectional controls; U+2029 and U+202F beside them are text.
      {"\xE2\x80\xAE"
       "gpj.vok",
       "\\xE2\\x80\\xAEgpj.vok", "\\u202Egpj.vok", true},
      {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xD8\x9C",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xD8\\x9C",
       "\\u200E\\u200F\\u202A\\u2066\\u2069\\u061C", true},
      {"\xE2\x80\xA9\xE2\x80\xAF", "\xE2\x80\xA9\xE2\x80\xAF", "\xE2\x80\xA9\xE2\x80\xAF", true},
      // Bytes of no UTF-8: a lone C1 byte, a torn sequence, an overlong
      // form, a surrogate's bytes.
      {"x\x9By", "x\\x9By", "x\xEF\xBF\xBDy", false},
      {"\xE3\x81", "\\xE3\\x81", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xC0\xAF", "\\xC0\\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xED\xB3\xBF", "\\xED\\xB3\\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.table);
    std::string table, json;
    EXPECT_TRUE(con::put_host(c.bytes, shown_as::table, table));
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(con::put_host(c.bytes, shown_as::json, json), c.whole);
    EXPECT_EQ(json, c.json);
  }
}

// Of all code points, exactly the C0 and C1 controls, DEL and the
// bidirectional controls are controls.
TEST(Escape, TheControls) {
  int n = 0;
  for (long cp = 0; cp <= 0x10FFFF; ++cp) n += con::is_control(cp) ? 1 : 0;
  EXPECT_EQ(n, 32 + 1 + 32 + 1 + 2 + 5 + 4);
  for (const long cp :
       {0x1FL, 0x7FL, 0x80L, 0x9FL, 0x61CL, 0x200EL, 0x200FL, 0x202AL, 0x202EL, 0x2066L, 0x2069L}) {
    EXPECT_TRUE(con::is_control(cp)) << std::hex << cp;
  }
  for (const long cp :
       {0x20L, 0x7EL, 0xA0L, 0x200DL, 0x2010L, 0x2029L, 0x202FL, 0x2065L, 0x206AL, 0xFEFFL}) {
    EXPECT_FALSE(con::is_control(cp)) << std::hex << cp;
  }
}

}  // namespace
