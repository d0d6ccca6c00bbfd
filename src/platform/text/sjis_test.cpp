#include "platform/text/sjis.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using con::sjis::codeset;

constexpr codeset kCodesets[] = {codeset::utf8, codeset::eucjp, codeset::sjis};

// Each codeset cuts the same bytes into characters by its own rule.
TEST(CodesetBytes, EachCodesetCutsItsCharacters) {
  struct Case {
    std::string_view s;
    std::size_t utf8, eucjp, sjis;  // the character at s[0] in each codeset
  } cases[] = {
      {"a", 1, 1, 1},
      {"\x82\xa0", 0, 0, 2},          // Shift-JIS a: 0x82 is a UTF-8 continuation byte
      {"\xa4\xa2", 0, 2, 1},          // EUC-JP a: 0xA4 is a half-width katakana
      {"\x8e\xb1", 0, 2, 2},          // EUC-JP half-width katakana after SS2
      {"\x8f\xa1\xa1", 0, 3, 2},      // JIS X 0212 after SS3
      {"\xe3\x81\x82", 3, 0, 2},      // UTF-8 a: 0x81 is no EUC-JP byte
      {"\xe3\x81", 0, 0, 2},          // UTF-8 cut short
      {"\xa4", 0, 0, 1},              // EUC-JP cut short
      {"\x82!", 0, 0, 0},             // a Shift-JIS lead byte without its trail byte
      {"\x80", 0, 0, 0},              // starts no character anywhere
      {"\xf0\x9f\x98\x80", 4, 0, 2},  // four bytes of UTF-8
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.s);
    EXPECT_EQ(con::sjis::sequence(codeset::utf8, c.s, 0), c.utf8) << shown;
    EXPECT_EQ(con::sjis::sequence(codeset::eucjp, c.s, 0), c.eucjp) << shown;
    EXPECT_EQ(con::sjis::sequence(codeset::sjis, c.s, 0), c.sjis) << shown;
    EXPECT_EQ(con::sjis::utf8_sequence(c.s, 0), c.utf8) << shown;
    EXPECT_EQ(con::sjis::eucjp_sequence(c.s, 0), c.eucjp) << shown;
  }
}

// The rules for any codeset are each codeset's own, byte for byte, and no
// character is longer than the longest a reader makes room for.
TEST(CodesetBytes, TheRulesAreEachCodesetsOwn) {
  for (unsigned v = 0; v < 256; ++v) {
    const auto b = static_cast<unsigned char>(v);
    EXPECT_EQ(con::sjis::lead_length(codeset::utf8, b), con::sjis::utf8_length(b)) << v;
    EXPECT_EQ(con::sjis::lead_length(codeset::eucjp, b), con::sjis::eucjp_length(b)) << v;
    EXPECT_EQ(con::sjis::lead_length(codeset::sjis, b) == 2, con::sjis::is_lead(b)) << v;
    EXPECT_EQ(con::sjis::is_following(codeset::utf8, b), v >= 0x80 && v <= 0xBF) << v;
    EXPECT_EQ(con::sjis::is_following(codeset::eucjp, b), v >= 0xA1 && v <= 0xFE) << v;
    EXPECT_EQ(con::sjis::is_following(codeset::sjis, b), con::sjis::is_trail(b)) << v;
    for (const codeset c : kCodesets) {
      EXPECT_LE(static_cast<std::size_t>(con::sjis::lead_length(c, b)), con::sjis::kLongestChar)
          << v;
      if (v < 0x80) {
        EXPECT_EQ(con::sjis::lead_length(c, b), 1) << v;  // ASCII is itself everywhere
      }
    }
  }
}

}  // namespace
