// Table fields: every byte of a header text survives the table, and what
// cannot be read back is refused.
#include "cli/fields.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cli::codeset;
using cli::format;

struct text_case {
  const char* sjis;
  const char* utf8_field;   // as --list writes it in a UTF-8 locale
  const char* sjis_field;   // in a Shift-JIS locale
  const char* eucjp_field;  // and in an EUC-JP one
  const char* json;
};

// Shift-JIS: 日本 = 93 FA 96 7B, 表 = 95 5C (a trail byte that is "\"),
// ｱ = B1 (half-width katakana), ⅰ = EE EF (NEC's pick of IBM's FA 40).
// EUC-JP(-MS): 日本 = C6 FC CB DC, 表 = C9 BD, ｱ = 8E B1, ⅰ = 8F F3 F3.
const text_case kTexts[] = {
    {"TARO", "TARO", "TARO", "TARO", "\"TARO\""},
    {"\x93\xFA\x96\x7B", "日本", "\x93\xFA\x96\x7B", "\xC6\xFC\xCB\xDC", "\"日本\""},
    {"\x95\x5C", "表", "\x95\x5C", "\xC9\xBD", "\"表\""},
    {"\xB1", "ｱ", "\xB1", "\x8E\xB1", "\"ｱ\""},
    {"\xEE\xEF", "ⅰ", "\xEE\xEF", "\x8F\xF3\xF3", "\"ⅰ\""},
    // IBM's own code of ⅰ reads back as NEC's: the bytes are kept.
    {"\xFA\x40", "\\xFA\\x40", "\xFA\x40", "\\xFA\\x40", "\"ⅰ\""},
    {"a\tb\\c", "a\\tb\\\\c", "a\\tb\\\\c", "a\\tb\\\\c", "\"a\\tb\\\\c\""},
    {"\r\n\x01\x7F\x1B", "\\r\\n\\x01\\x7F\\x1B", "\\r\\n\\x01\\x7F\\x1B", "\\r\\n\\x01\\x7F\\x1B",
     "\"\\r\\n\\u0001\\u007F\\u001B\""},
    {"\"q\"", "\"q\"", "\"q\"", "\"q\"", "\"\\\"q\\\"\""},
    // Bytes of no valid character: a lone lead byte at the end, a lead byte
    // before a byte that is no trail byte, 0x80, 0xA0, 0xFD-0xFF, an
    // unassigned double-byte code.
    {"a\x82", "a\\x82", "a\\x82", "a\\x82", "\"a\xEF\xBF\xBD\""},
    {"\x82!", "\\x82!", "\\x82!", "\\x82!", "\"\xEF\xBF\xBD!\""},
    {"\x80\xA0\xFD\xFF", "\\x80\\xA0\\xFD\\xFF", "\\x80\\xA0\\xFD\\xFF", "\\x80\\xA0\\xFD\\xFF",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"\x85\x40", "\\x85@", "\\x85@", "\\x85@", "\"\xEF\xBF\xBD@\""},
};

TEST(Fields, TextsAreWrittenEscapedAndReadBackToTheSameBytes) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.utf8_field);
    std::string u, s, e, j;
    cli::put_text(c.sjis, format::table, codeset::utf8, u);
    cli::put_text(c.sjis, format::table, codeset::sjis, s);
    cli::put_text(c.sjis, format::table, codeset::eucjp, e);
    cli::put_text(c.sjis, format::json, codeset::eucjp, j);  // JSON is UTF-8 whatever the codeset
    EXPECT_EQ(u, c.utf8_field);
    EXPECT_EQ(s, c.sjis_field);
    EXPECT_EQ(e, c.eucjp_field);
    EXPECT_EQ(j, c.json);
    std::string back;
    const char* why = nullptr;
    ASSERT_TRUE(cli::get_text(u, codeset::utf8, back, why));
    EXPECT_EQ(back, c.sjis);
    ASSERT_TRUE(cli::get_text(s, codeset::sjis, back, why));
    EXPECT_EQ(back, c.sjis);
    ASSERT_TRUE(cli::get_text(e, codeset::eucjp, back, why));
    EXPECT_EQ(back, c.sjis);
  }
}

TEST(Fields, EveryByteSurvivesTheTable) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int b = 0x40; b < 0x100; ++b) all += std::string("\x88") + static_cast<char>(b);
  for (const codeset cs : {codeset::utf8, codeset::eucjp, codeset::sjis}) {
    std::string field, back;
    cli::put_text(all, format::table, cs, field);
    EXPECT_EQ(field.find_first_of("\t\n\r"), std::string::npos);
    const char* why = nullptr;
    ASSERT_TRUE(cli::get_text(field, cs, back, why));
    EXPECT_EQ(back, all);
  }
}

TEST(Fields, ReadingBackRefusesBadEscapesAndTextsWithoutShiftJis) {
  const struct {
    const char* field;
    codeset cs;
  } kBad[] = {
      {"a\\", codeset::utf8},
      {"\\q", codeset::utf8},
      {"\\x4", codeset::utf8},
      {"\\xG0", codeset::utf8},
      {"\xF0\x9F\x98\x80", codeset::utf8},  // an emoji
      {"\xE3\x81", codeset::utf8},          // torn UTF-8
      {"\x82", codeset::sjis},              // a lone lead byte
      {"\xC6", codeset::eucjp},             // torn EUC-JP
      {"\xC6\x41", codeset::eucjp},         // a second byte below A1
      {"\x8F\xA2", codeset::eucjp},         // SS3 with one byte of two
      {"\x80", codeset::eucjp},             // no character starts with it
      {"\xA9\xA1", codeset::eucjp},         // an unassigned code
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.field);
    std::string back;
    const char* why = nullptr;
    EXPECT_FALSE(cli::get_text(c.field, c.cs, back, why));
    EXPECT_NE(why, nullptr);
  }
}

// A path's table field reads back as its bytes; its JSON string holds them
// unless a byte is not UTF-8, and then the hex string does.
TEST(Fields, PathsKeepTheirBytes) {
  const struct {
    const char* path;
    const char* field;
    const char* json;
    const char* hex;  // null: the JSON string holds the path
  } kPaths[] = {
      {"pics/cat.vok", "pics/cat.vok", "\"pics/cat.vok\"", nullptr},
      {"絵/a b.vok", "絵/a b.vok", "\"絵/a b.vok\"", nullptr},
      {"a\tb\\c\n", "a\\tb\\\\c\\n", "\"a\\tb\\\\c\\n\"", nullptr},
      {"x\xFFy", "x\\xFFy", "\"x\xEF\xBF\xBDy\"", "\"78FF79\""},
      // U+FFFD in the name itself, beside a byte that is none.
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\"", nullptr},
      {"\xEF\xBF\xBD\xBF", "\xEF\xBF\xBD\\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"EFBFBDBF\""},
      // A terminal's controls: ESC, a C1 CSI and a right-to-left override.
      {"\x1B[41m\xC2\x9B"
       "1m\xE2\x80\xAE.vok",
       "\\x1B[41m\\xC2\\x9B1m\\xE2\\x80\\xAE.vok", "\"\\u001B[41m\\u009B1m\\u202E.vok\"", nullptr},
  };
  for (const auto& c : kPaths) {
    SCOPED_TRACE(c.field);
    std::string field, json, hex, back;
    EXPECT_TRUE(cli::put_path(c.path, format::table, field));
    EXPECT_EQ(cli::put_path(c.path, format::json, json), c.hex == nullptr);
    cli::put_path_hex(c.path, format::json, hex);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(json, c.json);
    if (c.hex != nullptr) {
      EXPECT_EQ(hex, c.hex);
    }
    const char* why = nullptr;
    ASSERT_TRUE(cli::get_path(field, back, why));
    EXPECT_EQ(back, c.path);
  }
}

// One writer for every output: the table names its columns in a line of
// their own, JSON names them in each object; a path that a JSON string
// cannot hold is followed by its bytes in hex, under its own column's name.
TEST(Fields, RowsOfEachFormat) {
  using cli::column;
  const column kColumns[] = {{"where", column::path}, {"note", column::text}};
  const column kPathLast[] = {{"note", column::text}, {"where", column::path}};
  const struct {
    format f;
    std::span<const column> columns;
    std::vector<std::string_view> fields;
    const char* head;
    const char* row;
  } kRows[] = {
      {format::table,
       kColumns,
       {"a b/c.vok", "\x93\xFA\t\\"},
       "where\tnote\n",
       "a b/c.vok\t日\\t\\\\\n"},
      {format::json,
       kColumns,
       {"a b/c.vok", "\x93\xFA\t\\"},
       "",
       "{\"where\":\"a b/c.vok\",\"note\":\"日\\t\\\\\"}\n"},
      {format::table, kColumns, {"x\xFFy", "\x82"}, "where\tnote\n", "x\\xFFy\t\\x82\n"},
      {format::json,
       kColumns,
       {"x\xFFy", "\x82"},
       "",
       "{\"where\":\"x\xEF\xBF\xBDy\",\"where_hex\":\"78FF79\",\"note\":\"\xEF\xBF\xBD\"}\n"},
      {format::json,
       kPathLast,
       {"\"q\"", "x\xFFy"},
       "",
       "{\"note\":\"\\\"q\\\"\",\"where\":\"x\xEF\xBF\xBDy\",\"where_hex\":\"78FF79\"}\n"},
      {format::table, kPathLast, {"", ""}, "note\twhere\n", "\t\n"},
  };
  for (const auto& c : kRows) {
    SCOPED_TRACE(c.row);
    const cli::row_writer rows(c.f, codeset::utf8, c.columns);
    std::string head, row;
    rows.put_head(head);
    rows.put_row(c.fields, row);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(row, c.row);
  }
}

TEST(Fields, AFieldTextHoldsNoControlCharacterAndAtMost75Bytes) {
  const char* why = nullptr;
  EXPECT_TRUE(cli::fits_field(std::string(75, 'a'), why));
  EXPECT_TRUE(cli::fits_field("\x95\x5C", why));
  EXPECT_FALSE(cli::fits_field(std::string(76, 'a'), why));
  EXPECT_FALSE(cli::fits_field("a\tb", why));
  EXPECT_FALSE(cli::fits_field(std::string("a\0b", 3), why));
  EXPECT_FALSE(cli::fits_field("\x7F", why));
}

}  // namespace
