// Text going into Shift-JIS takes the PC-98's form of a character that
// CP932 holds twice; and the terminal's other codesets (EUC-JP, Shift-JIS
// itself) in and out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/key_decoder.h"
#include "platform/console/output_translator.h"
#include "platform/text/sjis.h"
#include "platform/text/test_text.h"

namespace {

using con::KeyDecoder;
using con::sjis::codeset;
using namespace std::string_view_literals;

struct Form {
  std::string ibm, pc98;  // the two Shift-JIS forms
  std::string utf8;       // the character
};

std::string bytes(const std::string& hex) {
  std::string b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return b;
}

// The list made once from the mapping (see the file's head).
std::vector<Form> forms() {
  std::ifstream f(VOKHEAD_PC98_FORMS);
  std::vector<Form> out;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string ibm, pc98, ch;
    s >> ibm >> pc98 >> ch;
    out.push_back({bytes(ibm), bytes(pc98), ch});
  }
  return out;
}

std::string typed(std::string_view in, codeset c = codeset::utf8) {
  KeyDecoder d(KeyDecoder::Options{c, false});
  d.push(in.data(), in.size());
  d.flush();
  std::string out;
  KeyDecoder::Item it;
  while (d.pop(it)) out += it.kind == KeyDecoder::Kind::key ? static_cast<char>(it.key.byte) : '!';
  return out;
}

std::string hex(const std::string& s) {
  std::string h;
  char buf[4];
  for (const char c : s) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
    h += buf;
  }
  return h;
}

// All 388 characters of IBM's rows, typed in UTF-8, are stored in their
// PC-98 form; every conversion into Shift-JIS gives it; both forms still
// read back as the character.
TEST(Pc98Forms, TheIbmRowsCharactersGoInTheirPc98Form) {
  const std::vector<Form> list = forms();
  ASSERT_EQ(list.size(), 388u);
  for (const auto& f : list) {
    SCOPED_TRACE(hex(f.ibm) + " " + f.utf8);
    EXPECT_EQ(hex(typed(f.utf8)), hex(f.pc98));
    EXPECT_EQ(hex(con::to_sjis(f.utf8)), hex(f.pc98));
    std::string text;
    ASSERT_TRUE(con::sjis::text_to_sjis("a" + f.utf8 + f.utf8, text));
    EXPECT_EQ(hex(text), hex("a" + f.pc98 + f.pc98));
    std::string back;
    EXPECT_TRUE(con::sjis::char_from_sjis(f.ibm, back));
    EXPECT_TRUE(con::sjis::char_from_sjis(f.pc98, back));
    EXPECT_EQ(back, f.utf8 + f.utf8);
  }
  // The two of the report.
  EXPECT_EQ(typed("髙﨑"), "\xEE\xE0\xED\x95");
  // A Shift-JIS text of IBM codes is put in PC-98 form; others stay.
  std::string s =
      "\xFB\xFC"
      "a\x82\xA0\xFA\xB1\xFC\x4B\xFC";
  con::sjis::pc98_forms(s);
  EXPECT_EQ(hex(s), hex("\xEE\xE0"
                        "a\x82\xA0\xED\x95\xEE\xEC\xFC"));
}

// Keys from an EUC-JP terminal: JIS X 0208, half-width katakana after SS2,
// the IBM and NEC characters of EUC-JP-MS after SS3, stored in Shift-JIS.
TEST(TerminalCodesets, EucJpKeys) {
  const struct {
    std::string_view in;
    std::string_view sjis;
  } cases[] = {
      {"\xA4\xA2"sv, "\x82\xA0"sv},                          // あ
      {"\x8E\xB1"sv, "\xB1"sv},                              // ｱ
      {"\x8F\xF4\xFB\x8F\xF4\xBD"sv, "\xEE\xE0\xED\x95"sv},  // 髙﨑
      {"a\xA4\xA2\r"sv, "a\x82\xA0\r"sv},
      {"\xA4z"sv, "!z"sv},  // cut by another byte
      {"\x80"sv, "!"sv},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex(typed(c.in, codeset::eucjp)), hex(std::string(c.sjis)))
        << testing::PrintToString(std::string(c.in));
  EXPECT_EQ(hex(typed("\x82\xA0\xFA\xB1", codeset::sjis)), "82A0FAB1");  // unchanged
}

// The screen in the terminal's codeset: one Japanese message as an EUC-JP
// terminal and a Shift-JIS terminal get it.
TEST(TerminalCodesets, AMessageInEachCodeset) {
  // "\n\e[20mファイルが見つかりません。\n\e[0m" as the core writes it.
  const std::string program =
      "\n\x1B[20m\x83t\x83@\x83"
      "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82"
      "\xB9\x82\xF1\x81"
      "B\n\x1B[0m";
  const struct {
    codeset c;
    std::string_view terminal;
  } cases[] = {
      {codeset::eucjp,
       "\r\n\e[32m\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xA4\xAC\xB8\xAB\xA4\xC4\xA4\xAB\xA4\xEA\xA4\xDE"
       "\xA4\xBB\xA4\xF3\xA1\xA3\r\n\e[0m"sv},
      {codeset::utf8, "\r\n\e[32mファイルが見つかりません。\r\n\e[0m"sv},
      {codeset::sjis,
       "\r\n\e[32m\x83t\x83@\x83"
       "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82"
       "\xB9\x82\xF1\x81"
       "B\r\n\e[0m"sv},
  };
  for (const auto& c : cases) {
    con::OutputTranslator t(c.c);
    std::string out;
    t.translate(program.data(), program.size(), out);
    EXPECT_EQ(hex(out), hex(std::string(c.terminal))) << static_cast<int>(c.c);
  }
}

}  // namespace
