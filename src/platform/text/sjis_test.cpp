// The codesets' byte rules, the forms cache's round trips and the text
// conversions between Shift-JIS and UTF-8.
#include "platform/text/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/test_text.h"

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

// Whether a character's form reads back as itself: CP932 holds some
// characters twice (NEC's row 13 and IBM's rows), and only one of the two
// codes comes back.
TEST(RoundTrip, DuplicateCodesReadBackAsTheOther) {
  using con::sjis::round_trip;
  struct Case {
    std::string_view ch;
    codeset cs;
    round_trip want;
  } cases[] = {
      {"a", codeset::utf8, round_trip::same},
      {"\x07", codeset::eucjp, round_trip::same},     // a control byte is itself
      {"\x82\xa0", codeset::utf8, round_trip::same},  // a
      {"\x82\xa0", codeset::eucjp, round_trip::same},
      {"\xb1", codeset::utf8, round_trip::same},       // half-width a
      {"\x87\x54", codeset::utf8, round_trip::same},   // NEC's roman one
      {"\xfa\x4a", codeset::utf8, round_trip::other},  // IBM's, the same character
      {"\xfa\x40", codeset::utf8, round_trip::other},  // IBM's small one: the PC-98's is EEEF
      {"\x85\x40", codeset::utf8, round_trip::none},   // no character
      {"\x82", codeset::utf8, round_trip::none},       // a lead byte alone
      {"\x80", codeset::eucjp, round_trip::none},
      {"\x85\x40", codeset::sjis, round_trip::same},  // Shift-JIS passes as it is
  };
  for (int pass = 0; pass < 2; ++pass) {  // found, then kept
    for (const Case& c : cases) {
      EXPECT_EQ(con::sjis::char_round_trip(c.ch, c.cs), c.want)
          << testing::PrintToString(c.ch) << " in " << static_cast<int>(c.cs) << ", pass " << pass;
    }
  }
}

// The kept answer is what converting there and back gives, for every
// character of the rows that hold duplicates and of a row that holds none.
TEST(RoundTrip, TheKeptAnswerIsTheConversionsThereAndBack) {
  using con::sjis::round_trip;
  for (const codeset cs : {codeset::utf8, codeset::eucjp}) {
    for (const unsigned lead : {0x82u, 0x87u, 0xEDu, 0xFAu, 0xFCu}) {
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!con::sjis::is_trail(static_cast<unsigned char>(trail))) continue;
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const std::string_view ch(bytes, 2);
        std::string form, back;
        round_trip want = round_trip::none;
        if (con::sjis::text_from_sjis(ch, form, cs)) {
          want = con::sjis::text_to_sjis(form, back, cs) && back == ch ? round_trip::same
                                                                       : round_trip::other;
        }
        EXPECT_EQ(con::sjis::char_round_trip(ch, cs), want)
            << std::hex << lead << " " << trail << " in " << static_cast<int>(cs);
      }
    }
  }
}

// One cache holds the forms of every codeset; each keeps its own.
TEST(RoundTrip, EachCodesetKeepsItsOwnForms) {
  const struct {
    codeset cs;
    std::string_view form;
  } cases[] = {
      {codeset::utf8, "\xe3\x81\x82"},
      {codeset::eucjp, "\xa4\xa2"},
      {codeset::sjis, "\x82\xa0"},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      EXPECT_EQ(con::sjis::char_round_trip("\x82\xa0", c.cs), con::sjis::round_trip::same);
      std::string out;
      ASSERT_TRUE(con::sjis::char_from_sjis("\x82\xa0", out, c.cs));
      EXPECT_EQ(out, c.form) << static_cast<int>(c.cs) << ", pass " << pass;
    }
  }
}

struct ConversionCase {
  std::string sjis;
  std::string utf8;
};

TEST(TextConversion, BothWays) {
  const ConversionCase cases[] = {
      {"abc \\~", "abc \\~"},
      {"\x82\xa0\x93\xfa", "あ日"},
      {"\xb1\xdf", "ｱﾟ"},
      {"\x81\x40", "\u3000"},
      {"\x87\x40", "①"},
      {"\x95\x5c", "表"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(con::to_utf8(c.sjis), c.utf8) << c.utf8;
    EXPECT_EQ(con::to_sjis(c.utf8), c.sjis) << c.utf8;
  }
}

TEST(TextConversion, WhatDoesNotConvertBecomesQuestionMarks) {
  EXPECT_EQ(con::to_utf8("\x85\x40z"), "??z");  // an unassigned double-byte code
  EXPECT_EQ(con::to_utf8("\x80\xa0\xfd"), "???");
  EXPECT_EQ(con::to_utf8("a\x82"), "a?");  // a lone lead byte
  EXPECT_EQ(con::to_utf8("\x82!"), "?!");
  EXPECT_EQ(con::to_sjis("a\U0001F600b"), "a?b");    // no CP932 form
  EXPECT_EQ(con::to_sjis("\xff\xe3\x81z"), "???z");  // not UTF-8
  EXPECT_EQ(con::to_sjis("\xed\xa0\x80"), "???");    // a surrogate
}

// A whole text converts in one go, however long, or not at all.
TEST(TextConversion, WholeTextsConvertEntirelyOrLeaveTheOutputAlone) {
  std::string utf8;
  for (int i = 0; i < 300; ++i) utf8 += "表ｱa";
  std::string sjis = "x";
  ASSERT_TRUE(con::sjis::text_to_sjis(utf8, sjis));
  std::string want = "x";  // (a sum with a literal first trips GCC's -Wrestrict at -O3)
  want += con::to_sjis(utf8);
  EXPECT_EQ(sjis, want);
  std::string back;
  ASSERT_TRUE(con::sjis::text_from_sjis(sjis.substr(1), back));
  EXPECT_EQ(back, utf8);

  for (const char* bad : {"a\U0001F600b", "\xe3\x81", "\xed\xa0\x80"}) {
    std::string out = "kept";
    EXPECT_FALSE(con::sjis::text_to_sjis(bad, out)) << bad;
    EXPECT_EQ(out, "kept");
  }
  for (const char* bad : {"\x85\x40", "a\x82", "\x82!"}) {
    std::string out = "kept";
    EXPECT_FALSE(con::sjis::text_from_sjis(bad, out)) << bad;
    EXPECT_EQ(out, "kept");
  }
}

TEST(TextConversion, CharacterLengths) {
  struct Case {
    std::string_view s;
    std::size_t sjis, utf8;  // lengths of the character at s[0]
  } cases[] = {
      {"a", 1, 1},
      {"\x82\xa0", 2, 0},          // a double-byte character; no UTF-8 lead
      {"\x82!", 1, 0},             // a lead byte without its trail byte
      {"\xb1", 1, 0},              // half-width katakana
      {"\xe3\x81\x82", 2, 3},      // あ in UTF-8: 0xE3 is a lead byte, 0x81 a trail
      {"\xe3\x81", 2, 0},          // cut short
      {"\xe3\x41\x82", 2, 0},      // a bad continuation byte
      {"\xf0\x9f\x98\x80", 2, 4},  // 0xF0 0x9F: a lead and a trail byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(con::sjis::char_length(c.s, 0), c.sjis) << testing::PrintToString(c.s);
    EXPECT_EQ(con::sjis::utf8_sequence(c.s, 0), c.utf8) << testing::PrintToString(c.s);
  }
}

}  // namespace
