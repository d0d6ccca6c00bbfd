// Every console text of every subsystem, byte for byte as the program writes
// it. Each text is read here as the user reads it (its messages.def) and
// spelled in Shift-JIS through the table below, one row a character, its
// bytes written out by hand; the build's own conversion must give the same
// bytes, so that a change of a table, of the build's conversion or of the
// host's conversion tables shows. A new text needs a row only for a
// character no text used before.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chooser/messages_sjis.h"
#include "driver/messages_sjis.h"
#include "editor/messages_sjis.h"
#include "header/messages_sjis.h"

namespace {

// The characters beyond ASCII that the texts use, in Shift-JIS order, each
// beside its Shift-JIS bytes. An ASCII character is its own byte.
struct Row {
  const char* utf8;
  const char* sjis;
};
constexpr Row kCharacters[] = {
    {"、", "\x81\x41"}, {"。", "\x81\x42"}, {"：", "\x81\x46"}, {"！", "\x81\x49"},
    {"ー", "\x81\x5B"}, {"／", "\x81\x5E"}, {"［", "\x81\x6D"}, {"］", "\x81\x6E"},
    {"【", "\x81\x79"}, {"】", "\x81\x7A"}, {"Ｃ", "\x82\x62"}, {"Ｇ", "\x82\x66"},
    {"あ", "\x82\xA0"}, {"い", "\x82\xA2"}, {"え", "\x82\xA6"}, {"か", "\x82\xA9"},
    {"が", "\x82\xAA"}, {"き", "\x82\xAB"}, {"ぎ", "\x82\xAC"}, {"く", "\x82\xAD"},
    {"け", "\x82\xAF"}, {"こ", "\x82\xB1"}, {"さ", "\x82\xB3"}, {"し", "\x82\xB5"},
    {"す", "\x82\xB7"}, {"せ", "\x82\xB9"}, {"そ", "\x82\xBB"}, {"た", "\x82\xBD"},
    {"だ", "\x82\xBE"}, {"つ", "\x82\xC2"}, {"て", "\x82\xC4"}, {"で", "\x82\xC5"},
    {"な", "\x82\xC8"}, {"に", "\x82\xC9"}, {"の", "\x82\xCC"}, {"は", "\x82\xCD"},
    {"ま", "\x82\xDC"}, {"み", "\x82\xDD"}, {"む", "\x82\xDE"}, {"め", "\x82\xDF"},
    {"ら", "\x82\xE7"}, {"り", "\x82\xE8"}, {"る", "\x82\xE9"}, {"れ", "\x82\xEA"},
    {"を", "\x82\xF0"}, {"ん", "\x82\xF1"}, {"ァ", "\x83\x40"}, {"ィ", "\x83\x42"},
    {"イ", "\x83\x43"}, {"ォ", "\x83\x48"}, {"カ", "\x83\x4A"}, {"ク", "\x83\x4E"},
    {"コ", "\x83\x52"}, {"ス", "\x83\x58"}, {"ダ", "\x83\x5F"}, {"ッ", "\x83\x62"},
    {"デ", "\x83\x66"}, {"ト", "\x83\x67"}, {"ド", "\x83\x68"}, {"パ", "\x83\x70"},
    {"フ", "\x83\x74"}, {"ヘ", "\x83\x77"}, {"マ", "\x83\x7D"}, {"メ", "\x83\x81"},
    {"モ", "\x83\x82"}, {"リ", "\x83\x8A"}, {"ル", "\x83\x8B"}, {"レ", "\x83\x8C"},
    {"ワ", "\x83\x8F"}, {"ン", "\x83\x93"}, {"一", "\x88\xEA"}, {"換", "\x8A\xB7"},
    {"含", "\x8A\xDC"}, {"期", "\x8A\xFA"}, {"禁", "\x8B\xD6"}, {"見", "\x8C\xA9"},
    {"元", "\x8C\xB3"}, {"更", "\x8D\x58"}, {"行", "\x8D\x73"}, {"込", "\x8D\x9E"},
    {"在", "\x8D\xDD"}, {"残", "\x8E\x63"}, {"使", "\x8E\x67"}, {"止", "\x8E\x7E"},
    {"失", "\x8E\xB8"}, {"者", "\x8E\xD2"}, {"集", "\x8F\x57"}, {"書", "\x8F\x91"},
    {"消", "\x8F\xC1"}, {"挿", "\x91\x7D"}, {"足", "\x91\xAB"}, {"存", "\x91\xB6"},
    {"置", "\x92\x75"}, {"中", "\x92\x86"}, {"長", "\x92\xB7"}, {"同", "\x93\xAF"},
    {"読", "\x93\xC7"}, {"入", "\x93\xFC"}, {"敗", "\x94\x73"}, {"筆", "\x95\x4D"},
    {"変", "\x95\xCF"}, {"編", "\x95\xD2"}, {"名", "\x96\xBC"}, {"用", "\x97\x70"},
    {"覧", "\x97\x97"}, {"力", "\x97\xCD"},
};

// A text as the user reads it (UTF-8), and the bytes the build made of it.
struct Message {
  const char* name;
  std::string_view utf8;
  std::string_view sjis;
};

// The texts of one subsystem: its messages.def read in, each beside the
// build's bytes of the same name.
template <std::size_t N, typename Built>
std::vector<Message> messages(const char* const (&names)[N], const char* const (&texts)[N],
                              const Built& built) {
  std::vector<Message> out;
  for (std::size_t i = 0; i < N; ++i) {
    std::string_view sjis = "<not built>";
    for (const auto& b : built) {
      if (std::string_view(b.name) == names[i]) sjis = b.text;
    }
    out.push_back({names[i], texts[i], sjis});
  }
  return out;
}

#define MESSAGE(name, text) #name,
constexpr const char* kChooserNames[] = {
#include "chooser/messages.def"
};
constexpr const char* kHeaderNames[] = {
#include "header/messages.def"
};
constexpr const char* kDriverNames[] = {
#include "driver/messages.def"
};
constexpr const char* kEditorNames[] = {
#include "editor/messages.def"
};
#undef MESSAGE
#define MESSAGE(name, text) text,
constexpr const char* kChooserTexts[] = {
#include "chooser/messages.def"
};
constexpr const char* kHeaderTexts[] = {
#include "header/messages.def"
};
constexpr const char* kDriverTexts[] = {
#include "driver/messages.def"
};
constexpr const char* kEditorTexts[] = {
#include "editor/messages.def"
};
#undef MESSAGE

std::vector<Message> all_messages() {
  std::vector<Message> all;
  for (const auto& part : {messages(kChooserNames, kChooserTexts, chooser::messages::kMessages),
                           messages(kHeaderNames, kHeaderTexts, header::messages::kMessages),
                           messages(kDriverNames, kDriverTexts, driver::messages::kMessages),
                           messages(kEditorNames, kEditorTexts, editor::messages::kMessages)}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The length of the UTF-8 character that begins with `lead`.
std::size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// A text spelled through the table; `missing` gets the characters with no
// row. `used` gets the rows' characters it took.
std::string through_table(std::string_view utf8, std::string& missing,
                          std::set<std::string>& used) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = char_length(static_cast<unsigned char>(utf8[i]));
    const std::string_view ch = utf8.substr(i, n);
    i += n;
    if (n == 1) {
      out += ch;
      continue;
    }
    const Row* row = nullptr;
    for (const Row& r : kCharacters) {
      if (ch == r.utf8) row = &r;
    }
    if (row == nullptr) {
      missing += std::string(ch) + " ";
      out += "?";
      continue;
    }
    used.insert(row->utf8);
    out += row->sjis;
  }
  return out;
}

TEST(Messages, EveryTextIsItsCharactersThroughTheTable) {
  const std::vector<Message> all = all_messages();
  EXPECT_EQ(all.size(),
            std::size(chooser::messages::kMessages) + std::size(header::messages::kMessages) +
                std::size(driver::messages::kMessages) + std::size(editor::messages::kMessages));
  std::set<std::string> used;
  for (const Message& m : all) {
    SCOPED_TRACE(m.name);
    std::string missing;
    const std::string want = through_table(m.utf8, missing, used);
    EXPECT_EQ(missing, "") << "characters with no row in kCharacters";
    EXPECT_EQ(m.sjis, want);
  }
  // A row no text uses is a row to take out.
  for (const Row& r : kCharacters) EXPECT_EQ(used.count(r.utf8), 1u) << r.utf8 << " is unused";
}

// A row's bytes are one Shift-JIS character: a lead byte and a trail byte.
TEST(Messages, EveryRowIsOneDoubleByteCharacter) {
  for (const Row& r : kCharacters) {
    const std::string_view b = r.sjis;
    ASSERT_EQ(b.size(), 2u) << r.utf8;
    const auto lead = static_cast<unsigned char>(b[0]);
    const auto trail = static_cast<unsigned char>(b[1]);
    EXPECT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) << r.utf8;
    EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << r.utf8;
    EXPECT_EQ(std::string_view(r.utf8).size(), char_length(static_cast<unsigned char>(*r.utf8)))
        << r.utf8 << " is not one character";
  }
}

// The command line's texts go out as they are, with no conversion, so they
// hold nothing beyond ASCII: a Japanese one would have to be a console
// text, converted by the build and spelled through the table above.
TEST(Messages, TheCommandLinesTextsAreAscii) {
  std::ifstream in(VOKHEAD_SOURCE_DIR "/cli/messages.h", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string source{std::istreambuf_iterator<char>(in), {}};
  ASSERT_NE(source.find("kUsage"), std::string::npos);
  for (std::size_t i = 0; i < source.size(); ++i) {
    EXPECT_LT(static_cast<unsigned char>(source[i]), 0x80u) << "byte " << i;
  }
}

}  // namespace
