// DOS names of host names, and lookups by them, on real directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/test_util.h"

namespace {

using dos_test::DriveTest;
using dos_test::find_all;
using dos_test::names_of;
using dos_test::read_dos;

struct name_case {
  const char* dir;    // host subdirectory ("" for the drive root)
  const char* host;   // host name (UTF-8 or raw bytes)
  const char* dos;    // its DOS name (Shift-JIS bytes)
  const char* query;  // another spelling that reaches it
};

// All names of one directory are created together, so clashes and shared
// prefixes decide the aliases.
const name_case kNames[] = {
    // valid 8.3 names in any case
    {"", "CAT.VOK", "CAT.VOK", "cat.vok"},
    {"", "Cat.Vok", "CAT~1.VOK", "cat~1.vok"},
    {"", "cat.vok", "CAT~2.VOK", "Cat~2.Vok"},
    {"", "readme", "README", "ReadMe"},
    {"", "Mixed.Txt", "MIXED.TXT", "mixed.txt"},
    {"", "12345678.123", "12345678.123", "12345678.123"},
    {"", "a-b_c!{}.~@^", "A-B_C!{}.~@^", "a-B_c!{}.~@^"},
    // long names, names with dots and spaces
    {"", "longfilename.txt", "LONGFI~1.TXT", "longfi~1.txt"},
    {"", "longfilename2.txt", "LONGFI~2.TXT", "LONGFI~2.TXT"},
    {"", "longfile3.doc", "LONGFI~1.DOC", "longfi~1.doc"},
    {"", "toolongbase.c", "TOOLON~1.C", "toolon~1.c"},
    {"", "abc.defg", "ABC~1.DEF", "abc~1.def"},
    {"", "my file.vok", "MYFILE~1.VOK", "myfile~1.vok"},
    {"", "a b c", "ABC~1", "abc~1"},
    {"", "archive.tar.gz", "ARCHIV~1.GZ", "archiv~1.gz"},
    {"", "a.b.c", "AB~1.C", "ab~1.c"},
    {"", "foo.", "FOO~1", "foo~1"},
    {"", ".hidden", "HIDDEN~1", "hidden~1"},
    {"", "...", "_~1", "_~1"},
    {"", "a+b.txt", "A_B~1.TXT", "a_b~1.txt"},
    // Japanese names; second bytes 0x5C ("\") and 0x62 ("b") kept as they are
    {"", "猫.vok", "\x94\x4C.VOK", "\x94\x4C.vok"},
    {"", "表.vok", "\x95\x5C.VOK", "\x95\x5C.vok"},
    {"", "ッ.vok", "\x83\x62.VOK", "\x83\x62.vok"},
    {"", "ィ.vok", "\x83\x42.VOK", "\x83\x42.Vok"},
    {"", "日本語名.txt", "\x93\xFA\x96\x7B\x8C\xEA\x96\xBC.TXT",
     "\x93\xFA\x96\x7B\x8C\xEA\x96\xBC.txt"},
    {"", "日本語のファイル名.vok", "\x93\xFA\x96\x7B\x8C\xEA~1.VOK",
     "\x93\xFA\x96\x7B\x8C\xEA~1.vok"},
    {"", "x.ab表", "X~1.AB", "x~1.ab"},
    // half-width katakana are single-byte characters of a name, in an 8.3
    // name and in an alias alike
    {"", "ｱｲｳ.vok", "\xB1\xB2\xB3.VOK", "\xB1\xB2\xB3.vok"},
    {"", "ｶﾞｿﾞｳ.vok", "\xB6\xDE\xBF\xDE\xB3.VOK", "\xB6\xDE\xBF\xDE\xB3.Vok"},
    {"", "ｲﾗｽﾄﾚｰｼｮﾝ.vok", "\xB2\xD7\xBD\xC4\xDA\xB0~1.VOK", "\xB2\xD7\xBD\xC4\xDA\xB0~1.vok"},
    {"", "kana.ｶﾞ", "KANA.\xB6\xDE", "Kana.\xB6\xDE"},
    // names that are no UTF-8 but Shift-JIS, byte for byte (桜, 桜の木の下で,
    // ｱｲｳｴ, 表示, ット), by their own characters; second bytes 0x5C and
    // "b", "g" kept as they are
    {"", "\x8D\xF7.VOK", "\x8D\xF7.VOK", "\x8D\xF7.vok"},
    {"", "\x8D\xF7\x82\xCC\x96\xD8\x82\xCC\x89\xBA\x82\xC5.vok", "\x8D\xF7\x82\xCC\x96\xD8~1.VOK",
     "\x8D\xF7\x82\xCC\x96\xD8~1.vok"},
    {"", "\xB1\xB2\xB3\xB4.vok", "\xB1\xB2\xB3\xB4.VOK", "\xB1\xB2\xB3\xB4.Vok"},
    {"", "\x95\x5C\x8E\xA6.txt", "\x95\x5C\x8E\xA6.TXT", "\x95\x5C\x8E\xA6.txt"},
    {"", "\x83\x62\x83\x67.vok", "\x83\x62\x83\x67.VOK", "\x83\x62\x83\x67.vok"},
    {"", "x.\x8D\xF7", "X.\x8D\xF7", "x.\x8D\xF7"},
    // in the form typing it gives: ≒ of NEC's row 13 (87 90) as JIS X 0208's
    // (81 E0), ⅰ of IBM's rows (FA 40) as NEC's (EE EF)
    {"", "\x87\x90.vok", "\x81\xE0.VOK", "\x81\xE0.vok"},
    {"", "\xFA\x40.vok", "\xEE\xEF.VOK", "\xEE\xEF.vok"},
    // the same name in UTF-8 (E6 A1 9C) comes after it in byte order
    {"", "桜.vok", "\x8D\xF7~1.VOK", "\x8D\xF7~1.vok"},
    // UTF-8 whenever it is UTF-8: C3 A9 is é, not ﾃｩ
    {"", "\xC3\xA9.txt", "_~1.TXT", "_~1.txt"},
    // neither: a byte that is no Shift-JIS (FF) reads the name as UTF-8
    {"", "\x8D\xF7\xFF.vok", "___~1.VOK", "___~1.vok"},
    // no CP932 form: é, an emoji, bytes that are no UTF-8
    {"", "café.txt", "CAF_~1.TXT", "caf_~1.txt"},
    {"", "😀.vok", "_~1.VOK", "_~1.vok"},
    {"", "\xFF\xFE.txt", "__~1.TXT", "__~1.txt"},
    // shared prefixes, in byte order: 1, 10, 2, ..., 9
    {"photo", "photograph1.jpg", "PHOTOG~1.JPG", "photog~1.jpg"},
    {"photo", "photograph10.jpg", "PHOTOG~2.JPG", "photog~2.jpg"},
    {"photo", "photograph2.jpg", "PHOTOG~3.JPG", "photog~3.jpg"},
    {"photo", "photograph3.jpg", "PHOTOG~4.JPG", "photog~4.jpg"},
    {"photo", "photograph4.jpg", "PHOTOG~5.JPG", "photog~5.jpg"},
    {"photo", "photograph5.jpg", "PHOTOG~6.JPG", "photog~6.jpg"},
    {"photo", "photograph6.jpg", "PHOTOG~7.JPG", "photog~7.jpg"},
    {"photo", "photograph7.jpg", "PHOTOG~8.JPG", "photog~8.jpg"},
    {"photo", "photograph8.jpg", "PHOTOG~9.JPG", "photog~9.jpg"},
    {"photo", "photograph9.jpg", "PHOTO~10.JPG", "photo~10.jpg"},
    // a host name that looks like an alias keeps it; the long name moves on
    {"alias", "LONGFI~1.TXT", "LONGFI~1.TXT", "longfi~1.txt"},
    {"alias", "longfilename.txt", "LONGFI~2.TXT", "longfi~2.txt"},
};

class NameTable : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    for (const auto& c : kNames) {
      const std::string rel =
          std::string(c.dir).empty() ? c.host : std::string(c.dir) + "/" + c.host;
      dir.write(rel, c.host);
    }
  }
  static std::string dos_dir(const name_case& c) {
    std::string d = c.dir;
    for (char& ch : d) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return d.empty() ? "A:\\" : "A:\\" + d + "\\";
  }
};

TEST_F(NameTable, EveryHostNameIsListedUnderItsDosName) {
  for (const char* sub : {"", "photo", "alias"}) {
    std::vector<std::string> want;
    for (const auto& c : kNames) {
      if (std::string(c.dir) == sub) want.emplace_back(c.dos);
    }
    std::string pattern =
        std::string(sub).empty() ? "A:\\*.*" : "A:\\" + std::string(sub) + "\\*.*";
    std::vector<std::string> got = names_of(find_all(pattern));
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& n) {
                               return n == "." || n == ".." || n == "PHOTO" || n == "ALIAS";
                             }),
              got.end());
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "in " << pattern;
  }
}

TEST_F(NameTable, DosNamesAndOtherSpellingsReachTheHostFile) {
  for (const auto& c : kNames) {
    EXPECT_EQ(read_dos(dos_dir(c) + c.dos), c.host) << "DOS name of " << c.host;
    EXPECT_EQ(read_dos(dos_dir(c) + c.query), c.host) << "spelling " << c.query;
  }
}

TEST_F(NameTable, ASearchForOneNameReportsItAsStored) {
  for (const auto& c : kNames) {
    const auto hits = find_all(dos_dir(c) + c.query);
    ASSERT_EQ(hits.size(), 1u) << c.query;
    EXPECT_EQ(hits[0].name, c.dos);
  }
}

TEST_F(NameTable, HostNamesAreNotDosNames) {
  // A long host name is reached only by its alias; a lost clash only by its
  // own alias.
  EXPECT_EQ(read_dos("A:\\longfilename.txt"), "<none>");
  EXPECT_EQ(read_dos("A:\\my file.vok"), "<none>");
  EXPECT_EQ(read_dos("A:\\photo\\photograph1.jpg"), "<none>");
  EXPECT_EQ(read_dos("A:\\CAT.VOK"), "CAT.VOK");
}

TEST_F(DriveTest, ManyNamesWithOnePrefixShortenTheBaseAsNGrows) {
  // In byte order the k-th name gets ~k, its base cut so that BASE~N keeps
  // to 8 bytes.
  constexpr int kCount = 1200;
  for (int k = 1; k <= kCount; ++k) {
    char host[32];
    std::snprintf(host, sizeof host, "photograph_%04d.jpg", k);
    dir.write(host, host);
  }
  const auto hits = find_all("A:\\*.*");
  ASSERT_EQ(hits.size(), static_cast<std::size_t>(kCount));
  for (int k = 1; k <= kCount; ++k) {
    const std::string n = std::to_string(k);
    const std::string want = std::string("PHOTOG").substr(0, 7 - n.size()) + "~" + n + ".JPG";
    char host[32];
    std::snprintf(host, sizeof host, "photograph_%04d.jpg", k);
    if (k <= 12 || k % 97 == 0 || k >= kCount - 2) {
      EXPECT_EQ(read_dos("A:\\" + want), host) << want;
    }
  }
  std::vector<std::string> got = names_of(hits);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
}

TEST_F(DriveTest, AShortenedBaseNeverSplitsADoubleByteCharacter) {
  for (int k = 1; k <= 10; ++k) {
    dir.write("日本語のファイル名" + std::to_string(k + 10) + ".vok", std::to_string(k));
  }
  // 日本語 is 6 bytes: it fits before ~1 to ~9; before ~10 only 日本 fits.
  EXPECT_EQ(read_dos("A:\\\x93\xFA\x96\x7B\x8C\xEA~1.VOK"), "1");
  EXPECT_EQ(read_dos("A:\\\x93\xFA\x96\x7B\x8C\xEA~9.VOK"), "9");
  EXPECT_EQ(read_dos("A:\\\x93\xFA\x96\x7B~10.VOK"), "10");
}

TEST_F(DriveTest, AliasesDependOnlyOnTheNamesOfTheirOwnDirectory) {
  dir.write("one/longfilename.txt", "one");
  dir.write("two/longfilename.txt", "two");
  dir.write("two/longfilename0.txt", "two0");
  EXPECT_EQ(read_dos("A:\\ONE\\LONGFI~1.TXT"), "one");
  EXPECT_EQ(read_dos("A:\\TWO\\LONGFI~1.TXT"), "two");
  EXPECT_EQ(read_dos("A:\\TWO\\LONGFI~2.TXT"), "two0");
}

TEST_F(DriveTest, PathsWalkDirectoriesByTheirDosNames) {
  dir.write("My Pictures/old stuff/cat.vok", "deep");
  dir.write("表/猫.vok", "sjis dir");
  struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"A:\\MYPICT~1\\OLDSTU~1\\CAT.VOK", "deep"},
      {"a:\\mypict~1\\oldstu~1\\cat.vok", "deep"},
      {"A:\\MYPICT~1\\.\\OLDSTU~1\\..\\OLDSTU~1\\CAT.VOK", "deep"},
      {"A:\\..\\..\\MYPICT~1\\OLDSTU~1\\CAT.VOK", "deep"},  // ".." stays at the root
      {"\\MYPICT~1\\OLDSTU~1\\CAT.VOK", "deep"},            // the current drive
      {"A:\\\x95\x5C\\\x94\x4C.VOK", "sjis dir"},           // 0x5C inside a character
      {"A:\\My Pictures\\OLDSTU~1\\CAT.VOK", "<none>"},
      {"A:\\MYPICT~1\\\\OLDSTU~1\\CAT.VOK", "<none>"},
      {"B:\\MYPICT~1\\OLDSTU~1\\CAT.VOK", "<none>"},
      {"A:\\MYPICT~1\\OLDSTU~1\\CAT.VOK\\X", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_dos(c.path), c.want) << c.path;
}

}  // namespace
