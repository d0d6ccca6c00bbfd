// Choosing a picture file: the listing, walking the tree, the refusals, and
// opening the chosen file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness/harness.h"

namespace {

using harness::clear;
using harness::run;
using harness::TempDir;
using harness::type;

const char kPicture[] = "ABCDEF Drawn by TARO\r\nhello\r\nDATA";

std::vector<con::Key> cancel() {
  return {con::esc_key()};
}

std::string title(const std::string& pattern) {
  return "VOKフォーマットファイル一覧:[" + pattern + "]";
}

int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(Listing, ShowsDirectoriesAndVokFilesSixteenColumnsEach) {
  TempDir t;
  t.write("SUB/A.VOK", kPicture);
  t.write("SUB/b.vok", kPicture);  // a lower-case host name is shown upper-case
  t.write("SUB/C.VOK", kPicture);
  t.mkdir("SUB/inner");
  t.write("SUB/PIC.TXT", "text");  // other files are not shown
  t.write("SUB/NOEXT", "x");
  t.write("SUB/X.VOK", kPicture);
  harness::Options o;
  o.cwd = "SUB";
  const auto s = run(t, cancel(), o);
  const auto& sc = s.screen();
  // Row 1 from column 41 on holds the mode indicator of the field.
  EXPECT_EQ(sc.line(0).rfind(title("A:\\SUB\\*.*"), 0), 0u) << sc.line(0);
  EXPECT_EQ(sc.line(1),
            "[           ..]         A.VOK           B.VOK           C.VOK   [        INNER]");
  EXPECT_EQ(sc.line(2), "        X.VOK");
  EXPECT_EQ(sc.line(3), "ファイル名／ディレクトリ名を入力してください。");
  EXPECT_EQ(sc.attr(1, 0), 33);  // the brackets of a directory are yellow
  EXPECT_EQ(sc.attr(1, 24), 0);  // a file name is not
  EXPECT_EQ(s.out_utf8().find("[            .]"), std::string::npos);
  EXPECT_EQ(s.out_utf8().find("PIC.TXT"), std::string::npos);
  EXPECT_EQ(s.out_utf8().find("NOEXT"), std::string::npos);
  EXPECT_EQ(s.status, 0);
}

// A tree on the tmpfs where there is one: the large directories below are
// made and read faster there.
const char* fast_base() {
  struct stat st;
  return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

// `n` empty pictures picture000000.vok ... in `dir`, each a long name that
// needs an alias.
void make_pictures(const std::string& dir, int n) {
  ::mkdir(dir.c_str(), 0755);
  char name[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "%s/picture%06d.vok", dir.c_str(), i);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
}

TEST(Listing, EveryEntryOfAHugeDirectoryIsListedAndFound) {
  // The aliases of one base in byte order: PICTUR~1 ... PI~10000 ...
  // P~100000; the entries past the 65,536th are there too.
  TempDir t("VK", fast_base());
  make_pictures((t.path() / "BIG").string(), 100000);
  make_pictures((t.path() / "EXACT").string(), 65536);
  struct Case {
    const char* dir;
    int entries;
    const char* typed;
    const char* message;  // what the typed name gets
  } cases[] = {
      {"BIG", 100000, "P~100000.VOK", "ファイル名は：［A:\\BIG\\P~100000.VOK］"},
      {"BIG", 100000, "pi~70000.vok", "ファイル名は：［A:\\BIG\\pi~70000.vok］"},
      {"BIG", 100000, "PI~65537.VOK", "ファイル名は：［A:\\BIG\\PI~65537.VOK］"},
      // 65,536 matches and ".." are a wildcard's, whatever a short counter says.
      {"EXACT", 65536, "*.VOK", "ワイルドカードは使用しないでください！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    harness::Options o;
    o.cwd = c.dir;
    const auto s = run(t, con::keys(std::string(c.typed) + "\r") + cancel(), o);
    const std::string out = s.out_utf8();
    EXPECT_EQ(count(out.substr(0, out.find("ファイル名／")), ".VOK "), c.entries);
    EXPECT_NE(out.find(c.message), std::string::npos);
    EXPECT_EQ(out.find("ファイルがありません。"), std::string::npos);
  }
}

TEST(Listing, TheRootHasNoDotDotAndAnEmptyDirectorySaysSo) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  auto s = run(t, cancel());
  EXPECT_EQ(s.screen().line(0).rfind(title("A:\\*.*"), 0), 0u) << s.screen().line(0);
  EXPECT_EQ(s.screen().line(1), "      CAT.VOK");

  TempDir empty;
  s = run(empty, cancel());
  EXPECT_EQ(s.screen().line(0).rfind(title("A:\\*.*"), 0), 0u) << s.screen().line(0);
  EXPECT_EQ(s.screen().line(1), "ファイルがありません。");
}

TEST(Navigation, EntersADirectoryTypedInLowerCaseAndGoesUpToTheRootButNotBeyond) {
  TempDir t;
  t.write("PICS/OLD/CAT.VOK", kPicture);
  const auto s =
      run(t, con::keys("pics\r") + clear(4) + con::keys("old\r") + clear(3) + con::keys("..\r") +
                 clear(2) + con::keys("..\r") + clear(2) + con::keys("..\r") + cancel());
  const std::string out = s.out_utf8();
  const std::size_t pics = out.find(title("A:\\PICS\\*.*"));
  const std::size_t old = out.find(title("A:\\PICS\\OLD\\*.*"));
  const std::size_t up1 = out.find(title("A:\\PICS\\*.*"), old);
  const std::size_t up2 = out.find(title("A:\\*.*"), up1);
  ASSERT_NE(pics, std::string::npos);
  ASSERT_NE(old, std::string::npos);
  ASSERT_NE(up1, std::string::npos);
  ASSERT_NE(up2, std::string::npos);
  EXPECT_TRUE(pics < old && old < up1 && up1 < up2);
  // At the root ".." does not go up: it is looked up as a name and not found.
  EXPECT_EQ(count(out, title("A:\\*.*")), 2);
  EXPECT_NE(out.find("ファイルがありません。", up2), std::string::npos);
}

TEST(Navigation, MissingNamesWildcardsAndOtherFilesGetTheirMessages) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  t.write("COW.VOK", kPicture);
  t.write("PIC.TXT", "text");
  // A working directory whose DOS path takes 62 bytes: A:\<it>\SUBDIR01.DI\*
  // takes 79, the most the pattern holds, and with "*.*" put back 81.
  std::string deep;
  for (int i = 1; i <= 7; ++i) {
    if (i > 1) deep += '/';
    deep += "AAAAAAA";
    deep += char('0' + i);
  }
  t.write(deep + "/SUBDIR01.DI/A.VOK", kPicture);
  t.write(deep + "/SUBDIR01.DI/B.VOK", kPicture);
  std::string deep_dos = deep;
  for (char& ch : deep_dos) ch = ch == '/' ? '\\' : ch;
  struct Case {
    const char* typed;
    const char* message;
    int titles;  // listings of the working directory shown in all
    bool deep;   // in the deep working directory
  } cases[] = {
      {"DOG.VOK", "\nファイルがありません。\n\x1B[4A", 1, false},
      {"C*.VOK", "ワイルドカードは使用しないでください！\n", 2, false},
      {"*.*", "ワイルドカードは使用しないでください！\n", 2, false},
      {"PIC.TXT", "ファイルが存在しません！\n\x1B[3A", 1, false},
      {"SUBDIR01.DI\\*", "\nパス名が長すぎます。\n\x1B[4A", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto before = harness::snapshot(t);
    harness::Options o;
    if (c.deep) o.cwd = deep;
    const auto s = run(t, con::keys(std::string(c.typed) + "\r") + cancel(), o);
    const std::string out = s.out_utf8();
    EXPECT_NE(out.find(c.message), std::string::npos);
    EXPECT_EQ(count(out, title(c.deep ? "A:\\" + deep_dos + "\\*.*" : "A:\\*.*")), c.titles);
    EXPECT_EQ(count(out, "ワイルドカード"), c.titles - 1);
    EXPECT_EQ(out.find("\\*]"), std::string::npos);  // no listing of a typed wildcard
    // The question is asked again, with the typed text still in the field.
    EXPECT_EQ(count(out, "ファイル名／ディレクトリ名を入力してください。"), 2);
    EXPECT_NE(s.screen().text().find(c.typed), std::string::npos);
    EXPECT_EQ(harness::snapshot(t), before);
  }
}

TEST(Navigation, AfterAWildcardTheFieldStillHoldsTheTextAndTheListingIsBack) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  t.write("COW.VOK", kPicture);
  // The refusal lists A:\*.* again; then the field is edited to a real name.
  const auto s = run(t, con::keys("C*.VOK\r") + clear(6) + con::keys("COW.VOK\r\r\r"));
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.out_utf8().find("ファイル名は：［A:\\COW.VOK］"), std::string::npos);
}

TEST(Navigation, AWildcardMatchingOneDirectoryAndOtherFilesEntersThatDirectory) {
  TempDir t;
  t.write("SAMPLE.TXT", "x");
  t.write("SUB/CAT.VOK", kPicture);
  const auto s = run(t, con::keys("S*\r") + cancel());
  EXPECT_NE(s.out_utf8().find(title("A:\\SUB\\*.*")), std::string::npos);
}

TEST(Choosing, OpensAFileInAnotherDirectoryByAnyCaseOrAlias) {
  struct Case {
    const char* host;   // the file on the host
    const char* typed;  // what the user types
  } cases[] = {
      {"SUB/CAT.VOK", "CAT.VOK"},
      {"SUB/cat.vok", "Cat.Vok"},
      {"SUB/a long picture name.vok", "ALONGP~1.VOK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TempDir t;
    t.write(c.host, kPicture);
    const auto s =
        run(t, con::keys("SUB\r") + clear(3) + con::keys(c.typed) + con::keys("\rX\r\r"));
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(s.out_utf8().find(std::string("ファイル名は：［A:\\SUB\\") + c.typed + "］"),
              std::string::npos);
    EXPECT_EQ(t.read(c.host), "ABCDEF Drawn by XTARO\r\nhello\r\nDATA");
    EXPECT_TRUE(harness::no_copy_left(t));
    EXPECT_EQ(harness::snapshot(t).size(), 2u);  // SUB and the file: nothing added
  }
}

// A host name in characters of its own, half-width katakana (single bytes
// A1-DF) or Shift-JIS bytes that are no UTF-8, is listed by that name,
// entered or chosen when it is typed, and the rewrite keeps it byte for
// byte.
TEST(Choosing, NamesOfTheirOwnCharactersAreListedTypedAndChosen) {
  struct Case {
    std::string dir, file;  // the host names, byte for byte
    const char* dir_row;    // the directory in the first listing
    const char* file_row;   // the file in the directory's listing
    const char* typed_dir;  // typed, as the screen shows it
    const char* typed_file;
  } cases[] = {
      {"ﾌｫﾙﾀﾞ", "ｱｲｳ.vok", "[        ﾌｫﾙﾀﾞ]", "      ｱｲｳ.VOK", "ﾌｫﾙﾀﾞ", "ｱｲｳ.vok"},
      {"ｶﾞｿﾞｳ", "ｲﾗｽﾄﾚｰｼｮﾝ.vok", "[        ｶﾞｿﾞｳ]", " ｲﾗｽﾄﾚｰ~1.VOK", "ｶﾞｿﾞｳ", "ｲﾗｽﾄﾚｰ~1.VOK"},
      // Shift-JIS: フォルダ, 桜.VOK
      {"\x83\x74\x83\x48\x83\x8B\x83\x5F", "\x8D\xF7.VOK", "[     フォルダ]", "       桜.VOK",
       "フォルダ", "桜.vok"},
      // 表 (95 5C), 桜の木の下で.vok
      {"\x95\x5C", "\x8D\xF7\x82\xCC\x96\xD8\x82\xCC\x89\xBA\x82\xC5.vok", "[           表]",
       " 桜の木~1.VOK", "表", "桜の木~1.vok"},
      // ｶﾅ, ≒.vok of NEC's row 13 (87 90), typed as JIS X 0208's (81 E0)
      {"\xB6\xC5", "\x87\x90.vok", "[           ｶﾅ]", "       ≒.VOK", "ｶﾅ", "≒.vok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed_file);
    TempDir t;
    t.write(c.dir + "/" + c.file, kPicture);
    const auto s = run(t, type(std::string(c.typed_dir) + "\r") +
                              clear(static_cast<int>(harness::sjis(c.typed_dir).size())) +
                              type(std::string(c.typed_file) + "\rX\r\r"));
    const std::string out = s.out_utf8();
    const std::size_t in_dir = out.find(title(std::string("A:\\") + c.typed_dir + "\\*.*"));
    ASSERT_NE(in_dir, std::string::npos) << s.text();
    EXPECT_LT(out.find(c.dir_row), in_dir);
    EXPECT_NE(out.find(c.file_row, in_dir), std::string::npos) << s.text();
    EXPECT_NE(
        out.find(std::string("ファイル名は：［A:\\") + c.typed_dir + "\\" + c.typed_file + "］"),
        std::string::npos)
        << s.text();
    EXPECT_EQ(s.status, 0);
    using entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        harness::snapshot(t),
        (entries{{c.dir, "/"}, {c.dir + "/" + c.file, "ABCDEF Drawn by XTARO\r\nhello\r\nDATA"}}));
  }
}

// A wildcard that matches one entry that counts opens that file, shown by
// its own name, or enters that directory, whatever other entries it matches.
TEST(Choosing, AWildcardMatchingOneEntryTakesThatEntry) {
  struct Case {
    const char* typed;
    const char* shown;  // the chosen file, or the directory entered
    const char* host;   // the file rewritten; none for a directory
  } cases[] = {
      {"c*.vok", "ファイル名は：［A:\\CAT.VOK］", "cat.vok"},
      {"C?T.*", "ファイル名は：［A:\\CAT.VOK］", "cat.vok"},
      {"d*.*", "ファイル名は：［A:\\DOG.VOK］", "DOG.VOK"},  // DOTS.TXT does not count
      {"old\\t*.vok", "ファイル名は：［A:\\old\\TEMPLE.VOK］", "OLD/TEMPLE.VOK"},
      {"o*.*", "VOKフォーマットファイル一覧:[A:\\OLD\\*.*]", nullptr},  // OWL.TXT neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir t;
    for (const char* f : {"cat.vok", "DOG.VOK", "DOTS.TXT", "OLD/TEMPLE.VOK", "OWL.TXT"})
      t.write(f, kPicture);
    const auto s = run(t, con::keys(std::string(c.typed) + (c.host ? "\rX\r\r" : "\r")) + cancel());
    const std::string out = s.out_utf8();
    EXPECT_NE(out.find(c.shown), std::string::npos) << s.text();
    EXPECT_EQ(out.find("ファイルが見つかりません。"), std::string::npos) << s.text();
    if (c.host != nullptr) {
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(t.read(c.host), "ABCDEF Drawn by XTARO\r\nhello\r\nDATA");
    }
  }
}

// A "/" in a typed name separates its components as "\\" does.
TEST(Choosing, ASlashInATypedNameIsAPathSeparator) {
  struct Case {
    const char* typed;
    const char* shown;  // the chosen file, or the directory entered
    const char* host;   // the file rewritten; none for a directory
  } cases[] = {
      {"old/temple.vok", "ファイル名は：［A:\\old\\temple.vok］", "OLD/TEMPLE.VOK"},
      {"OLD/INNER/DEEP.VOK", "ファイル名は：［A:\\OLD\\INNER\\DEEP.VOK］", "OLD/INNER/DEEP.VOK"},
      {"old/../cat.vok", "ファイル名は：［A:\\old\\..\\cat.vok］", "CAT.VOK"},
      {"old\\inner/deep.vok", "ファイル名は：［A:\\old\\inner\\deep.vok］", "OLD/INNER/DEEP.VOK"},
      {"ソフト/表/a.vok", "ファイル名は：［A:\\ソフト\\表\\a.vok］", "ソフト/表/A.VOK"},
      {"old/inner", "VOKフォーマットファイル一覧:[A:\\old\\INNER\\*.*]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir t;
    for (const char* f : {"CAT.VOK", "OLD/TEMPLE.VOK", "OLD/INNER/DEEP.VOK", "ソフト/表/A.VOK"})
      t.write(f, kPicture);
    const auto s = run(t, type(std::string(c.typed) + (c.host ? "\rX\r\r" : "\r")) + cancel());
    EXPECT_NE(s.out_utf8().find(c.shown), std::string::npos) << s.text();
    if (c.host != nullptr) {
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(t.read(c.host), "ABCDEF Drawn by XTARO\r\nhello\r\nDATA");
    }
  }
}

TEST(Choosing, AFileThatCannotBeOpenedStartsOverInTheCurrentDirectory) {
  TempDir t;
  t.write("SUB/CAT.VOK", kPicture);
  t.write("HOME.VOK", kPicture);
  harness::Options o;
  o.fail_read_opens = 1;
  // After the failure the field starts empty: typing HOME.VOK alone names
  // the file in the current directory.
  const auto s = run(t, con::keys("SUB\r") + clear(3) + con::keys("CAT.VOK\rHOME.VOK\rX\r\r"), o);
  const std::string out = s.out_utf8();
  const std::size_t failed = out.find("\n\x1B[20mファイルが見つかりません。\n\x1B[0m");
  ASSERT_NE(failed, std::string::npos);
  EXPECT_NE(out.find(title("A:\\*.*"), failed), std::string::npos);
  EXPECT_NE(out.find("ファイル名は：［A:\\HOME.VOK］", failed), std::string::npos);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(t.read("SUB/CAT.VOK"), kPicture);
  EXPECT_EQ(t.read("HOME.VOK"), "ABCDEF Drawn by XTARO\r\nhello\r\nDATA");
}

TEST(Navigation, APatternThatWouldOutgrowItsBufferIsRefused) {
  TempDir t;
  // A working directory whose DOS path takes 62 bytes.
  std::string deep;
  for (int i = 1; i <= 7; ++i) {
    if (i > 1) deep += '/';
    deep += "AAAAAAA";
    deep += static_cast<char>('0' + i);
  }
  t.mkdir(deep + "/CCCCCCCC/DD");
  t.write(deep + "/CAT.VOK", kPicture);
  harness::Options o;
  o.cwd = deep;
  std::string dos = deep;
  for (char& ch : dos) ch = ch == '/' ? '\\' : ch;
  // A typed name that does not fit; then a directory that would not fit.
  const auto s = run(t,
                     con::keys(std::string(30, 'X') + "\r") + clear(30) + con::keys("CCCCCCCC\r") +
                         clear(8) + con::keys("DD\r") + clear(2) + con::keys("..\r") + cancel(),
                     o);
  const std::string out = s.out_utf8();
  EXPECT_EQ(count(out, "パス名が長すぎます。"), 2);
  EXPECT_NE(out.find(title("A:\\" + dos + "\\CCCCCCCC\\*.*")), std::string::npos);
  EXPECT_EQ(out.find("\\DD\\*.*"), std::string::npos);
  // The refused directory was not entered: ".." goes back up from CCCCCCCC.
  EXPECT_EQ(count(out, title("A:\\" + dos + "\\*.*")), 2);
  EXPECT_EQ(s.status, 0);
}

TEST(Navigation, ADirectoryWhoseNameHoldsA5CSecondByteIsEnteredAndLeft) {
  TempDir t;
  t.write("ソフト/表/CAT.VOK", kPicture);
  const auto s = run(t, type("ソフト\r") + clear(6) + type("表\r") + clear(2) + con::keys("..\r") +
                            clear(2) + con::keys("..\r") + cancel());
  const std::string out = s.out_utf8();
  const std::size_t in1 = out.find(title("A:\\ソフト\\*.*"));
  const std::size_t in2 = out.find(title("A:\\ソフト\\表\\*.*"));
  ASSERT_NE(in1, std::string::npos);
  ASSERT_NE(in2, std::string::npos);
  const std::size_t up1 = out.find(title("A:\\ソフト\\*.*"), in2);
  ASSERT_NE(up1, std::string::npos);
  EXPECT_NE(out.find(title("A:\\*.*"), up1), std::string::npos);
}

TEST(Navigation, DotDotAfterAMissingNameAtTheRootIsLookedUp) {
  TempDir t;
  t.write("CAT.VOK", kPicture);
  // A:\ABCD is longer than six bytes but has a single separator.
  const auto s = run(t, con::keys("ABCD\r") + clear(4) + con::keys("..\r") + cancel());
  const std::string out = s.out_utf8();
  EXPECT_EQ(count(out, "\nファイルがありません。\n"), 2);
  EXPECT_EQ(count(out, title("A:\\*.*")), 1);
}

}  // namespace
