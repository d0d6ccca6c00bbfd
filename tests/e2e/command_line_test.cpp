// The command line of the built binary: each option and usage error, the
// listing of a small tree, the round trip --list, edit, --apply, and the
// refusals that touch no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace {

using e2e::Outcome;
using e2e::Snapshot;
using e2e::TempDir;

const std::string kData = std::string("PIXELS\r\n\x00\x01\xFF", 11) + std::string(3000, '\x5A');

Outcome vokhead(const TempDir& t, std::vector<std::string> args, std::string_view input = "") {
  args.insert(args.begin(), VOKHEAD_BIN);
  return e2e::run(args, t.path(), input);
}

// The tree the listing tests read: Japanese text, a tab and a backslash in
// a comment, bytes of no Shift-JIS character, a header that cannot be taken
// whole, a read-only file, a sub-directory, a file of another name.
void small_tree(const TempDir& t) {
  e2e::write_file(t / "cat.vok", "VOKCG1 Drawn by " + e2e::sjis("山田太郎") + "\r\n" +
                                     e2e::sjis("桜の木") + "\r\n" + kData);
  e2e::write_file(t / "Tab.VOK", "ABCDEF Drawn by TARO\r\na\tb\\c\r\n" + kData);
  e2e::write_file(t / "raw.vok", "RAW000 Drawn by x\x82\r\n\x80\xFF!\r\n" + kData);
  e2e::write_file(t / "long.vok", std::string(120, 'L') + "\r\nc\r\n");
  e2e::write_file(t / "ro.vok", "RO0000 Drawn by RO\nbare lf\n" + kData);
  e2e::make_read_only(t / "ro.vok");
  e2e::write_file(t / "notes.txt", "NOT A PICTURE\r\n");
  e2e::write_file(t / "sub/dog.vok", "SUB000 Drawn by " + e2e::sjis("犬") + "\r\nwoof\r\n");
  e2e::write_file(t / "sub/deeper/z.VOK", "Z00000 Drawn by Z\r\nzz\r\n");
  ::symlink("sub", (t / "link").c_str());  // a link to a directory: not followed
}

const char kHead[] = "path\ttag\tauthor\tcomment\n";

TEST(CommandLine, EachOptionAndUsageError) {
  TempDir t("vokcli");
  e2e::write_file(t / "a.vok", "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  e2e::write_file(t / "dir/b.vok", "ABCDEF Drawn by B\r\nb\r\n");
  const Snapshot before = e2e::snapshot(t.path());
  const std::string a_row = "a.vok\tABCDEF\tTARO\thello\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole standard output
    std::string err;  // the start of standard error
  } kCases[] = {
      {{"-h"}, 0, "usage: vokhead ", ""},
      {{"--help"}, 0, "usage: vokhead ", ""},
      {{"-V"}, 0, "vokhead 1.0\n", ""},
      {{"--version"}, 0, "vokhead 1.0\n", ""},
      {{"-l", "a.vok"}, 0, kHead + a_row, ""},
      {{"--list", "a.vok"}, 0, kHead + a_row, ""},
      {{"-l", "--json", "a.vok"},
       0,
       "{\"path\":\"a.vok\",\"tag\":\"ABCDEF\",\"author\":\"TARO\",\"comment\":\"hello\"}\n",
       ""},
      {{"-l", "--no-header", "a.vok"}, 0, a_row, ""},
      {{"--no-header", "--list", "a.vok", "dir"}, 0, a_row + "dir/b.vok\tABCDEF\tB\tb\n", ""},
      // JSON Lines have no line naming the columns: nothing to leave out
      {{"-l", "--no-header", "--json", "a.vok"},
       0,
       "{\"path\":\"a.vok\",\"tag\":\"ABCDEF\",\"author\":\"TARO\",\"comment\":\"hello\"}\n",
       ""},
      {{"-n", "-a", "JIRO", "a.vok"},
       0,
       "path\told_author\tnew_author\told_comment\tnew_comment\na.vok\tTARO\tJIRO\thello\thello\n",
       ""},
      {{"--dry-run", "--comment=bye", "a.vok"},
       0,
       "path\told_author\tnew_author\told_comment\tnew_comment\na.vok\tTARO\tTARO\thello\tbye\n",
       ""},
      {{"-n", "--author=TARO", "a.vok"},
       0,
       "path\told_author\tnew_author\told_comment\tnew_comment\n",
       ""},
      {{"missing.vok"}, 1, "", "vokhead: missing.vok: No such file or directory\n"},
      {{"dir"}, 1, "", "vokhead: dir: not a regular file\n"},
      {{"-x"}, 2, "", "vokhead: -x: unknown option\nTry 'vokhead --help'.\n"},
      {{"--bogus"}, 2, "", "vokhead: --bogus: unknown option\nTry 'vokhead --help'.\n"},
      {{"--list", "-xl"}, 2, "", "vokhead: -x: unknown option\n"},
      {{"-l", "-ra"}, 2, "", "vokhead: -a: option needs an argument\n"},
      {{"--list=a.vok"}, 2, "", "vokhead: --list: unknown option\n"},
      {{"-a"}, 2, "", "vokhead: -a: option needs an argument\n"},
      {{"--author"}, 2, "", "vokhead: --author: option needs an argument\n"},
      {{"--apply"}, 2, "", "vokhead: --apply: option needs an argument\n"},
      {{"-a", "X", "-a", "Y", "a.vok"}, 2, "", "vokhead: -a: option given twice\n"},
      {{"-l", "-a", "X", "a.vok"}, 2, "", "vokhead: --list: --list cannot be combined"},
      {{"-l", "--comment=X"}, 2, "", "vokhead: --list: --list cannot be combined"},
      {{"-l", "--apply=t"}, 2, "", "vokhead: --list: --list cannot be combined"},
      {{"--apply=t", "a.vok"}, 2, "", "vokhead: --apply: --apply cannot be combined"},
      {{"--apply=t", "-c", "X"}, 2, "", "vokhead: --apply: --apply cannot be combined"},
      {{"-r", "a.vok"}, 2, "", "vokhead: -r: -r, --json and --no-header go with --list\n"},
      {{"--json"}, 2, "", "vokhead: --json: -r, --json and --no-header go with --list\n"},
      {{"--no-header", "a.vok"},
       2,
       "",
       "vokhead: --no-header: -r, --json and --no-header go with --list\n"},
      {{"-a", "X", "--no-header", "a.vok"},
       2,
       "",
       "vokhead: --no-header: -r, --json and --no-header go with --list\n"},
      {{"-n", "--apply=t", "--no-header"},
       2,
       "",
       "vokhead: --no-header: -r, --json and --no-header go with --list\n"},
      {{"--no-header"}, 2, "", "vokhead: --no-header: -r, --json and --no-header go with --list\n"},
      {{"-n", "a.vok"}, 2, "", "vokhead: -n: -n goes with --author"},
      {{"-l", "-n"}, 2, "", "vokhead: -n: -n goes with --author"},
      {{"--force", "a.vok"}, 2, "", "vokhead: --force: --force goes with --author"},
      {{"-l", "--force"}, 2, "", "vokhead: --force: --force goes with --author"},
      {{"-a", "X"}, 2, "", "vokhead: --author: no FILE given\n"},
      {{"-c", "X"}, 2, "", "vokhead: --comment: no FILE given\n"},
      {{"a.vok", "dir/b.vok"}, 2, "", "vokhead: dir/b.vok: without options, one FILE only\n"},
      {{"-a", "tab\there", "a.vok"}, 2, "", "vokhead: --author: text holds a control character\n"},
      {{"-c", std::string(76, 'x'), "a.vok"},
       2,
       "",
       "vokhead: --comment: text longer than 75 bytes in Shift-JIS\n"},
      {{"-a", "\xF0\x9F\x98\x80", "a.vok"},
       2,
       "",
       "vokhead: --author: text cannot be converted to Shift-JIS\n"},
      {{"-a", "\xE3\x81", "a.vok"},
       2,
       "",
       "vokhead: --author: text cannot be converted to Shift-JIS\n"},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const Outcome o = vokhead(t, c.args);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status);
    if (c.args[0] == "-h" || c.args[0] == "--help") {
      EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
    } else {
      EXPECT_EQ(o.out, c.out);
    }
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "");
    }
    if (c.status == 2) {
      // A usage error is its one line and the way to the help, as
      // coreutils have it: not the whole synopsis.
      const std::size_t lf = o.err.find('\n');
      EXPECT_EQ(o.err.substr(lf + 1), "Try 'vokhead --help'.\n") << o.err;
    }
    EXPECT_EQ(e2e::snapshot(t.path()), before);
  }
  // The help fits a terminal of 80 columns, and names every option.
  const Outcome help = vokhead(t, {"--help"});
  for (const auto& line : e2e::lines(help.out)) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  for (const char* option : {"--list", "-r", "--json", "--no-header", "--author", "--comment",
                             "--apply", "--dry-run", "--force", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST(CommandLine, EditsOneFileWithoutTheChooser) {
  // A directory whose name is a valid 8.3 name is its own DOS name; a ~N
  // alias could change while other tests make and remove directories in
  // /tmp.
  TempDir t("vc");
  e2e::write_file(t / "sub/pics/cat.vok", "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  // Four deletions at the cursor empty the author field; the comment is
  // accepted as it stands.
  const Outcome o = vokhead(t, {"sub/pics/cat.vok"}, "\x1B[3~\x1B[3~\x1B[3~\x1B[3~JIRO\r\r");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("VOKフォーマットファイル一覧"), std::string::npos);
  const std::string shown = "ファイル名は：［A:\\TMP\\" + e2e::upper(t.path().filename().string()) +
                            "\\SUB\\PICS\\CAT.VOK］";
  EXPECT_NE(o.out.find(shown), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("このＣＧの筆者："), std::string::npos);
  EXPECT_EQ(e2e::read_file(t / "sub/pics/cat.vok"), "ABCDEF Drawn by JIRO\r\nhello\r\n" + kData);
}

// A host name in Shift-JIS, as copied byte for byte from an old disk: the
// screen shows it by its characters, the table and JSON keep its bytes
// escaped, and every rewrite keeps it as it was.
TEST(CommandLine, AShiftJisNameIsShownOnTheScreenAndKeptByEveryRewrite) {
  TempDir t("vc");                          // its own DOS name, as above
  const std::string name = "\x8D\xF7.vok";  // 桜.vok
  const auto pic = t / name;
  e2e::write_file(pic, "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  // The names in the directory, without what they hold.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& [path, what] : e2e::snapshot(t.path())) out.push_back(path);
    return out;
  };

  Outcome o = vokhead(t, {"-l"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kHead + std::string("\\x8D\\xF7.vok\tABCDEF\tTARO\thello\n"));
  o = vokhead(t, {"-l", "--json"});
  EXPECT_EQ(o.out,
            "{\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBD.vok\",\"path_hex\":\"8DF72E766F6B\","
            "\"tag\":\"ABCDEF\",\"author\":\"TARO\",\"comment\":\"hello\"}\n");

  o = vokhead(t, {name}, "\x1B[3~\x1B[3~\x1B[3~\x1B[3~JIRO\r\r");
  EXPECT_EQ(o.status, 0);
  const std::string shown =
      "ファイル名は：［A:\\TMP\\" + e2e::upper(t.path().filename().string()) + "\\桜.VOK］";
  EXPECT_NE(o.out.find(shown), std::string::npos) << o.out;
  EXPECT_EQ(e2e::read_file(pic), "ABCDEF Drawn by JIRO\r\nhello\r\n" + kData);

  o = vokhead(t, {"-c", "bye", name});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(e2e::read_file(pic), "ABCDEF Drawn by JIRO\r\nbye\r\n" + kData);

  EXPECT_EQ(names(), std::vector<std::string>{name});
}

TEST(CommandLine, ListsASmallTree) {
  TempDir t("vokcli");
  small_tree(t);
  const std::string cat = "cat.vok\tVOKCG1\t山田太郎\t桜の木\n";
  const std::string raw = "raw.vok\tRAW000\tx\\x82\t\\x80\\xFF!\n";
  const std::string ro = "ro.vok\tRO0000\tRO\tbare lf\n";
  const std::string tab = "Tab.VOK\tABCDEF\tTARO\ta\\tb\\\\c\n";
  const std::string bad = "vokhead: long.vok: header line too long or holding a NUL byte\n";

  Outcome o = vokhead(t, {"-l"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, kHead + tab + cat + raw + ro);
  EXPECT_EQ(o.err, bad);

  o = vokhead(t, {"--list", "-r"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, kHead + tab + cat + raw + ro + "sub/deeper/z.VOK\tZ00000\tZ\tzz\n" +
                       "sub/dog.vok\tSUB000\t犬\twoof\n");

  // Runs in batches, as xargs makes them, give one table: the header once,
  // then each batch's rows without one.
  std::string batches = vokhead(t, {"-l", "Tab.VOK"}).out;
  for (const std::vector<std::string>& batch :
       {std::vector<std::string>{"cat.vok", "raw.vok"}, std::vector<std::string>{"ro.vok"}}) {
    std::vector<std::string> args = {"-l", "--no-header"};
    args.insert(args.end(), batch.begin(), batch.end());
    o = vokhead(t, args);
    EXPECT_EQ(o.status, 0) << o.err;
    batches += o.out;
  }
  EXPECT_EQ(batches, kHead + tab + cat + raw + ro);

  // Paths as given: a file whatever its name, a directory's files below it
  // with one "/", in byte order of the printed paths.
  o = vokhead(t, {"-l", "sub/", "notes.txt", "ro.vok", "nothing"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, kHead + std::string("notes.txt\tNOT A \t\t\n") + ro +
                       "sub/dog.vok\tSUB000\t犬\twoof\n");
  EXPECT_EQ(o.err, "vokhead: nothing: No such file or directory\n");
  o = vokhead(t, {"-l", "-r", t.path().string() + "/sub"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kHead + t.path().string() + "/sub/deeper/z.VOK\tZ00000\tZ\tzz\n" +
                       t.path().string() + "/sub/dog.vok\tSUB000\t犬\twoof\n");

  o = vokhead(t, {"-l", "-r", "--json", "."});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(
      o.out,
      "{\"path\":\"./Tab.VOK\",\"tag\":\"ABCDEF\",\"author\":\"TARO\",\"comment\":\"a\\tb\\\\c\"}\n"
      "{\"path\":\"./cat.vok\",\"tag\":\"VOKCG1\",\"author\":\"山田太郎\",\"comment\":\"桜の木\"}\n"
      "{\"path\":\"./raw.vok\",\"tag\":\"RAW000\",\"author\":\"x\xEF\xBF\xBD\","
      "\"comment\":\"\xEF\xBF\xBD\xEF\xBF\xBD!\"}\n"
      "{\"path\":\"./ro.vok\",\"tag\":\"RO0000\",\"author\":\"RO\",\"comment\":\"bare lf\"}\n"
      "{\"path\":\"./sub/deeper/z.VOK\",\"tag\":\"Z00000\",\"author\":\"Z\",\"comment\":\"zz\"}\n"
      "{\"path\":\"./sub/dog.vok\",\"tag\":\"SUB000\",\"author\":\"犬\",\"comment\":\"woof\"}\n");
  EXPECT_EQ(o.err, "vokhead: ./long.vok: header line too long or holding a NUL byte\n");

  // Paths are escaped too, in the table and in the reports.
  e2e::write_file(t / "odd/a\\b.vok", "ODD000 Drawn by A\r\nb\r\n");
  e2e::write_file(t / "odd/x\ty.vok", std::string(120, 'x'));
  o = vokhead(t, {"-l", "odd"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, kHead + std::string("odd/a\\\\b.vok\tODD000\tA\tb\n"));
  EXPECT_EQ(o.err, "vokhead: odd/x\\ty.vok: header line too long or holding a NUL byte\n");
}

// Names that a terminal would act on: an OSC 0 that sets the title and an
// SGR that turns the line red, C1 controls in UTF-8 (CSI, OSC ... ST), a
// right-to-left override, and bytes that are not UTF-8.
const std::string kTitleName = "b\x1B]0;PWNED\x07\x1B[41mRED.vok";
const std::string kCsiName =
    "\xC2\x9B"
    "41mc1.vok";
const std::string kOscName =
    "\xC2\x9D"
    "0;T\xC2\x9C.vok";
const std::string kBidiName =
    "x\xE2\x80\xAE"
    "kov.vok";
const std::string kRawName = "raw\x9B\xFF.vok";

// A tree of pictures with those names; the one of kOscName cannot be read.
void hostile_tree(const TempDir& t) {
  for (const auto& name : {kTitleName, kCsiName, kBidiName, kRawName}) {
    e2e::write_file(t / name, "ABCDEF Drawn by X\r\nc\r\n" + kData);
  }
  e2e::write_file(t / kOscName, std::string(120, 'L'));
}

// What a terminal would act on in `text`, as its offset; npos when there is
// nothing. Tabs and line feeds are the table's own.
std::size_t terminal_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80   ? 1
                          : b < 0xC2 ? 0
                          : b < 0xE0 ? 2
                          : b < 0xF0 ? 3
                          : b < 0xF5 ? 4
                                     : 0;
    if (n == 0 || i + n > text.size()) return i;
    long cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    const bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) ||
                         cp == 0x61C || cp == 0x200E || cp == 0x200F ||
                         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
                         (cp >= 0xD800 && cp <= 0xDFFF);
    if (control) return i;
    i += n;
  }
  return std::string::npos;
}

// Every path and argument vokhead prints is escaped: in the table and in
// messages as the table escapes control bytes, in JSON as \u escapes; a
// JSON path that is not UTF-8 is given whole in hex too.
TEST(CommandLine, PathsAndArgumentsReachTheTerminalEscaped) {
  TempDir t("vokcli");
  hostile_tree(t);
  e2e::write_file(t / "t\x1B.tsv", "");
  const std::string title = "b\\x1B]0;PWNED\\x07\\x1B[41mRED.vok";
  const std::string rows = title + "\tABCDEF\tX\tc\n" + "raw\\x9B\\xFF.vok\tABCDEF\tX\tc\n" +
                           "x\\xE2\\x80\\xAEkov.vok\tABCDEF\tX\tc\n" +
                           "\\xC2\\x9B41mc1.vok\tABCDEF\tX\tc\n";
  const std::string unread =
      "vokhead: \\xC2\\x9D0;T\\xC2\\x9C.vok: header line too long or holding a NUL byte\n";
  const std::string json_tail = ",\"tag\":\"ABCDEF\",\"author\":\"X\",\"comment\":\"c\"}\n";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string out;
    std::string err;  // the start of standard error
  } kCases[] = {
      {{"-l"}, {}, 1, kHead + rows, unread},
      {{"-l", "--json"},
       {},
       1,
       "{\"path\":\"b\\u001B]0;PWNED\\u0007\\u001B[41mRED.vok\"" + json_tail +
           "{\"path\":\"raw\xEF\xBF\xBD\xEF\xBF\xBD.vok\",\"path_hex\":\"7261779BFF2E766F6B\"" +
           json_tail + "{\"path\":\"x\\u202Ekov.vok\"" + json_tail +
           "{\"path\":\"\\u009B41mc1.vok\"" + json_tail,
       unread},
      {{"-a", "Y", kOscName, "no\xE2\x81\xA6.vok"},
       {},
       1,
       "",
       unread + "vokhead: no\\xE2\\x81\\xA6.vok: No such file or directory\n"},
      {{"x\xE2\x80\xAEgpj.vok"}, {}, 1, "", "vokhead: x\\xE2\\x80\\xAEgpj.vok: No such file"},
      {{kCsiName, kTitleName}, {}, 2, "", "vokhead: " + title + ": without options, one FILE"},
      {{"--x\x1B]52;c;SGVsbG8=\x07"},
       {},
       2,
       "",
       "vokhead: --x\\x1B]52;c;SGVsbG8: unknown option\n"},
      {{"-\x1B"}, {}, 2, "", "vokhead: -\\x1B: unknown option\n"},
      {{"--apply=\xC2\x9B.tsv"}, {}, 2, "", "vokhead: \\xC2\\x9B.tsv: No such file or directory\n"},
      {{"--apply=t\x1B.tsv"}, {}, 2, "", "vokhead: t\\x1B.tsv:1: no header line\n"},
      // The interactive run's note on a locale that is not installed;
      // its screen goes to standard output, which is not looked at.
      {{},
       {"LC_ALL=xx_XX.\x1B[41mBAD"},
       1,
       "",
       "vokhead: the locale xx_XX.\\x1B[41mBAD is not installed; the screen is UTF-8\n"},
  };
  const Snapshot before = e2e::snapshot(t.path());
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), VOKHEAD_BIN);
    const Outcome o = e2e::run(argv, t.path(), "", std::chrono::seconds(10), c.env);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    EXPECT_EQ(terminal_control(o.err), std::string::npos) << o.err;
    if (c.args.empty()) continue;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(terminal_control(o.out), std::string::npos) << o.out;
    EXPECT_EQ(e2e::snapshot(t.path()), before);
  }

  // The table keeps every byte of the names: written back, it reaches
  // each file.
  Outcome o = vokhead(t, {"-l"});
  std::string table = o.out;
  for (std::size_t at = table.find("\tX\t"); at != std::string::npos;
       at = table.find("\tX\t", at)) {
    table.replace(at, 3, "\tY\t");
  }
  o = vokhead(t, {"--apply=-"}, table);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "4 rewritten, 0 unchanged, 0 failed\n");
  for (const auto& name : {kTitleName, kCsiName, kBidiName, kRawName}) {
    EXPECT_EQ(e2e::read_file(t / name), "ABCDEF Drawn by Y\r\nc\r\n" + kData);
  }
}

// In a real terminal, `vokhead *.vok` and `vokhead -l` in a directory of
// such names neither set the title nor colour the line.
TEST(CommandLine, ARealTerminalShowsTheNamesAsText) {
  TempDir t("vokcli");
  hostile_tree(t);
  e2e::write_file(t / "a.vok", "ABCDEF Drawn by A\r\na\r\n");
  const e2e::Tmux tmux(200, 25,
                       "cd " + e2e::sh_quote(t.path().string()) + " && " +
                           e2e::sh_quote(VOKHEAD_BIN) + " *.vok; " + e2e::sh_quote(VOKHEAD_BIN) +
                           " -l; echo all-done; exec sleep 60");
  ASSERT_TRUE(tmux.wait_for_text("all-done")) << tmux.screen();
  const std::string screen = tmux.screen();
  EXPECT_NE(screen.find("vokhead: b\\x1B]0;PWNED\\x07\\x1B[41mRED.vok: without options"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\\xC2\\x9B41mc1.vok"), std::string::npos) << screen;
  EXPECT_EQ(tmux.title().find("PWNED"), std::string::npos) << tmux.title();
  // With its attributes the screen holds no colour at all.
  const std::string attributes = tmux.screen(true);
  EXPECT_EQ(attributes.find('\x1B'), std::string::npos) << attributes;
}

TEST(CommandLine, ApplyRefusesABadTableAndTouchesNoFile) {
  TempDir t("vokcli");
  small_tree(t);
  const Snapshot before = e2e::snapshot(t.path());
  const std::string good = "cat.vok\tVOKCG1\tNEW\tnew\n";
  const struct {
    std::string table;
    std::string err;
  } kCases[] = {
      {"", "vokhead: t.tsv:1: no header line\n"},
      {"tag\tauthor\n" + good, "vokhead: t.tsv:1: no path column\n"},
      {"path\ttag\n", "vokhead: t.tsv:1: neither an author nor a comment column\n"},
      {"path\tauthor\tauthor\n", "vokhead: t.tsv:1: column given twice\n"},
      {std::string(kHead) + good + "Tab.VOK\tx\ty\n", "vokhead: t.tsv:3: wrong number of fields\n"},
      {std::string(kHead) + good + "Tab.VOK\tx\ta\\qb\tc\n", "vokhead: t.tsv:3: bad escape\n"},
      {std::string(kHead) + good + "Tab.VOK\tx\tA\\x0\tc\n", "vokhead: t.tsv:3: bad escape\n"},
      {std::string(kHead) + good + "Tab.VOK\tx\t\xF0\x9F\x98\x80\tc\n",
       "vokhead: t.tsv:3: text cannot be converted to Shift-JIS\n"},
      {std::string(kHead) + good + "Tab.VOK\tx\ty\t" + std::string(76, 'c') + "\n",
       "vokhead: t.tsv:3: text longer than 75 bytes in Shift-JIS\n"},
      {std::string(kHead) + good + "Tab.VOK\tx\tA\\tB\tc\n",
       "vokhead: t.tsv:3: text holds a control character\n"},
      {std::string(kHead) + good + "./cat.vok\tx\ty\tz\n", "vokhead: t.tsv:3: path given twice\n"},
      {std::string(kHead) + "\tx\ty\tz\n" + good, "vokhead: t.tsv:2: empty path"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.table);
    e2e::write_file(t / "t.tsv", c.table);
    const Outcome o = vokhead(t, {"--apply=t.tsv"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    e2e::fs::remove(t / "t.tsv");
    EXPECT_EQ(e2e::snapshot(t.path()), before);
  }
}

// A table has a bound: an endless one, one of too long a line, of too many
// rows or too many bytes is refused with status 2 at the line that crosses
// it, as soon as it does (the rest is not read), and no file is touched.
TEST(CommandLine, ApplyRefusesATablePastItsBounds) {
  TempDir t("vokcli");
  e2e::write_file(t / "a.vok", "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  std::string many = "path\tauthor\n";
  for (int i = 0; i <= 100000; ++i) many += "a.vok\tA\n";
  e2e::write_file(t / "many.tsv", many);
  e2e::write_file(t / "wide.tsv", "path\tauthor\tnote\na.vok\tJIRO\t" + std::string(65536, 'n'));
  const Snapshot before = e2e::snapshot(t.path());
  const std::string bin = e2e::sh_quote(VOKHEAD_BIN);
  const struct {
    std::string command;  // for sh
    std::string err;
  } kCases[] = {
      {bin + " --apply=/dev/zero", "vokhead: /dev/zero:1: line longer than 65536 bytes\n"},
      {bin + " --apply=- < /dev/zero", "vokhead: -:1: line longer than 65536 bytes\n"},
      {bin + " -n --apply=wide.tsv", "vokhead: wide.tsv:2: line longer than 65536 bytes\n"},
      {bin + " --apply=many.tsv", "vokhead: many.tsv:100002: more than 100000 rows\n"},
      // Lines of 1000 bytes and their line feeds, without end: the byte
      // 64 MiB + 1 is in line 67042.
      {"yes \"$(printf '%01000d' 0)\" | " + bin + " --apply=-",
       "vokhead: -:67042: table larger than 64 MiB\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    const Outcome o = e2e::run({"sh", "-c", c.command}, t.path(), "");
    ASSERT_TRUE(o.exited) << o.err;
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(e2e::snapshot(t.path()), before);
  }
}

// A table within the bounds that the run's memory cannot hold is refused
// too, never an abort.
TEST(CommandLine, ApplyRefusesATableTheMemoryCannotHold) {
#if VOKHEAD_SANITIZED
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
  TempDir t("vokcli");
  e2e::write_file(t / "a.vok", "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  const Snapshot before = e2e::snapshot(t.path());
  // 99,000 rows of 600 bytes: 59 MB of table, under 100 MB of address space.
  const Outcome o =
      e2e::run({"sh", "-c",
                "{ printf 'path\\tauthor\\n'; yes \"$(printf '%0600d' 0)\tA\" | head -n 99000; } | "
                "{ ulimit -v 100000 && exec " +
                    e2e::sh_quote(VOKHEAD_BIN) + " --apply=-; }"},
               t.path(), "");
  ASSERT_TRUE(o.exited) << o.err;
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "vokhead: -: the table does not fit in memory\n");
  EXPECT_EQ(e2e::snapshot(t.path()), before);
}

// The picture data after the two header lines.
std::string data_after_header(const std::string& file) {
  const std::size_t first = file.find('\n');
  return file.substr(file.find('\n', first + 1) + 1);
}

TEST(CommandLine, RoundTripListEditApplyList) {
  TempDir t("vokcli");
  small_tree(t);
  // An author longer than the field survives when its row leaves it alone.
  const std::string long_author = std::string(78, 'W');
  e2e::write_file(t / "sub/wide.vok", "WIDE00 Drawn by " + long_author + "\r\nwide\r\n" + kData);
  Outcome o = vokhead(t, {"-l", "-r"});
  ASSERT_EQ(o.status, 1);
  e2e::write_file(t / "table.tsv", o.out);
  const std::string listed = o.out;
  const Snapshot before = e2e::snapshot(t.path());

  // The edit: a script changes two cells; every other row comes back as
  // it was listed, the escapes included.
  o = e2e::run({"sh", "-c",
                "sed -e 's/\\t山田太郎\\t/\\t山田花子\\t/' "
                "-e 's/^Tab.VOK\\tABCDEF\\tTARO\\t/Tab.VOK\\tABCDEF\\t太郎\\\\\\\\\\t/' "
                "table.tsv > edited.tsv"},
               t.path(), "");
  ASSERT_EQ(o.status, 0);
  const std::string edited = e2e::read_file(t / "edited.tsv");
  ASSERT_NE(edited, listed);

  o = vokhead(t, {"--apply=edited.tsv"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "2 rewritten, 5 unchanged, 0 failed\n");

  o = vokhead(t, {"-l", "-r"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, edited);

  // Only the two files changed, and only in their header lines.
  const Snapshot after = e2e::snapshot(t.path());
  for (const auto& [rel, entry] : before) {
    SCOPED_TRACE(rel);
    ASSERT_EQ(after.count(rel), 1u);
    if (rel == "cat.vok" || rel == "Tab.VOK") {
      EXPECT_NE(after.at(rel), entry);
    } else if (rel != "edited.tsv") {
      EXPECT_EQ(after.at(rel), entry);
    }
  }
  EXPECT_EQ(after.size(), before.size() + 1);  // edited.tsv
  EXPECT_EQ(e2e::read_file(t / "cat.vok"), "VOKCG1 Drawn by " + e2e::sjis("山田花子") + "\r\n" +
                                               e2e::sjis("桜の木") + "\r\n" + kData);
  EXPECT_EQ(data_after_header(e2e::read_file(t / "Tab.VOK")), kData);
  const std::string tab = "ABCDEF Drawn by " + e2e::sjis("太郎") + "\\\r\na\tb\\c\r\n";
  EXPECT_EQ(e2e::read_file(t / "Tab.VOK").substr(0, tab.size()), tab);
}

// The command line writes only files whose line 1 is a VOK picture header,
// unless --force is given: -a and -c count any other as failed, --apply
// refuses the table before it touches a file. A file that would not change
// is no matter. With --force, -n shows the whole lines.
TEST(CommandLine, FilesThatAreNotPicturesAreLeftUnlessForced) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  const std::string notes = "first line of notes\nsecond\nthird\n";
  const std::string cat = "VOKCG1 Drawn by TARO\r\nhello\r\n" + kData;
  const std::string failed = "vokhead: notes.vok: not a VOK picture header\n";
  const std::string lines_head = "path\told_line1\tnew_line1\told_line2\tnew_line2\n";
  const struct {
    std::vector<std::string> args;
    std::string table;  // t.tsv, when not empty
    int status;
    std::string out, err;
    std::string notes_after, passwd_after, cat_after;
  } kCases[] = {
      {{"-c", "second line", "notes.vok"},
       "",
       1,
       "",
       failed + "0 rewritten, 0 unchanged, 1 failed\n",
       notes,
       passwd,
       cat},
      {{"-a", "X", "passwd", "cat.vok"},
       "",
       1,
       "",
       "vokhead: passwd: not a VOK picture header\n1 rewritten, 0 unchanged, 1 failed\n",
       notes,
       passwd,
       "VOKCG1 Drawn by X\r\nhello\r\n" + kData},
      {{"-n", "-c", "second line", "notes.vok"},
       "",
       1,
       "path\told_author\tnew_author\told_comment\tnew_comment\n",
       failed,
       notes,
       passwd,
       cat},
      // Its author by the header's split is "tes": given as it stands, it
      // changes nothing.
      {{"-a", "tes", "notes.vok"},
       "",
       0,
       "",
       "0 rewritten, 1 unchanged, 0 failed\n",
       notes,
       passwd,
       cat},
      {{"--apply=t.tsv"},
       "path\tauthor\ncat.vok\tX\npasswd\tX\n",
       2,
       "",
       "vokhead: t.tsv:3: not a VOK picture header\n",
       notes,
       passwd,
       cat},
      {{"-n", "--apply=t.tsv"},
       "path\tcomment\npasswd\tX\n",
       2,
       "",
       "vokhead: t.tsv:2: not a VOK picture header\n",
       notes,
       passwd,
       cat},
      // A row as --list wrote it changes nothing.
      {{"--apply=t.tsv"},
       "path\tauthor\tcomment\ncat.vok\tX\thello\nnotes.vok\ttes\tsecond\n",
       0,
       "",
       "1 rewritten, 1 unchanged, 0 failed\n",
       notes,
       passwd,
       "VOKCG1 Drawn by X\r\nhello\r\n" + kData},
      // Forced: the line of the text given is written anew, tag, filler and
      // all; the other keeps its bytes.
      {{"--force", "-c", "second line", "notes.vok"},
       "",
       0,
       "",
       "1 rewritten, 0 unchanged, 0 failed\n",
       "first line of notes\nsecond line\r\nthird\n",
       passwd,
       cat},
      {{"--force", "-a", "X", "notes.vok"},
       "",
       0,
       "",
       "1 rewritten, 0 unchanged, 0 failed\n",
       "first  Drawn by X\r\nsecond\nthird\n",
       passwd,
       cat},
      {{"--force", "--apply=t.tsv"},
       "path\tauthor\npasswd\tX\n",
       0,
       "",
       "1 rewritten, 0 unchanged, 0 failed\n",
       notes,
       "root:x Drawn by X\r\n" + passwd.substr(passwd.find('\n') + 1),
       cat},
      {{"--force", "-n", "-a", "X", "notes.vok", "cat.vok"},
       "",
       0,
       lines_head +
           "notes.vok\tfirst line of notes\\n\tfirst  Drawn by X\\r\\n\tsecond\\n\tsecond\\n\n"
           "cat.vok\tVOKCG1 Drawn by TARO\\r\\n\tVOKCG1 Drawn by "
           "X\\r\\n\thello\\r\\n\thello\\r\\n\n",
       "",
       notes,
       passwd,
       cat},
      {{"-n", "--force", "--apply=t.tsv"},
       "path\tcomment\npasswd\tX\n",
       0,
       lines_head +
           "passwd\troot:x:0:0:root:/root:/bin/bash\\n\troot:x:0:0:root:/root:/bin/bash\\n\t"
           "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\\n\tX\\r\\n\n",
       "",
       notes,
       passwd,
       cat},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    TempDir t("vokcli");
    e2e::write_file(t / "passwd", passwd);
    e2e::write_file(t / "notes.vok", notes);
    e2e::write_file(t / "cat.vok", cat);
    if (!c.table.empty()) e2e::write_file(t / "t.tsv", c.table);
    const Outcome o = vokhead(t, c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(e2e::read_file(t / "notes.vok"), c.notes_after);
    EXPECT_EQ(e2e::read_file(t / "passwd"), c.passwd_after);
    EXPECT_EQ(e2e::read_file(t / "cat.vok"), c.cat_after);
  }
}

// A read-only picture is refused before anything is written: its directory
// does not even see a copy come and go.
TEST(CommandLine, ReadOnlyFileIsRefusedBeforeACopyIsWritten) {
  TempDir t("vokcli");
  e2e::write_file(t / "ro.vok", "VOKCG1 Drawn by OLD\r\nold\r\n" + kData);
  e2e::make_read_only(t / "ro.vok");
  struct stat before {};
  ASSERT_EQ(::stat(t.path().c_str(), &before), 0);
  const Outcome o = vokhead(t, {"-a", "NEW", "ro.vok"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "vokhead: ro.vok: read-only; left as it is\n0 rewritten, 0 unchanged, 1 failed\n");
  struct stat after {};
  ASSERT_EQ(::stat(t.path().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(e2e::read_file(t / "ro.vok"), "VOKCG1 Drawn by OLD\r\nold\r\n" + kData);
}

TEST(CommandLine, SetsAuthorAndCommentOfEachFile) {
  TempDir t("vokcli");
  small_tree(t);
  e2e::write_file(t / "same.vok", "SAME00 Drawn by " + e2e::sjis("花子") + "\r\nsame\r\n" + kData);
  const Snapshot before = e2e::snapshot(t.path());
  Outcome o =
      vokhead(t, {"-a", "花子", "cat.vok", "same.vok", "ro.vok", "long.vok", "nothing.vok"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "vokhead: ro.vok: read-only; left as it is\n"
            "vokhead: long.vok: header line too long or holding a NUL byte\n"
            "vokhead: nothing.vok: No such file or directory\n"
            "1 rewritten, 1 unchanged, 3 failed\n");
  EXPECT_EQ(e2e::read_file(t / "cat.vok"),
            "VOKCG1 Drawn by " + e2e::sjis("花子") + "\r\n" + e2e::sjis("桜の木") + "\r\n" + kData);
  const Snapshot after = e2e::snapshot(t.path());
  for (const auto& [rel, entry] : before) {
    if (rel != "cat.vok") {
      EXPECT_EQ(after.at(rel), entry) << rel;
    }
  }
  EXPECT_EQ(after.size(), before.size());  // no copy left behind
}

// A rewrite from the command line changes only the line whose text it
// changes: --author alone leaves line 2 byte for byte, --comment alone
// line 1, and a table row only the lines of the columns it changes. The
// line it changes is composed anew, with CR LF.
TEST(CommandLine, ABatchRewriteKeepsTheBytesOfTheLineItLeaves) {
  const std::string w82(82, 'W');
  const std::string w79(79, 'W');
  const std::string wide = "WIDE00 Drawn by " + w82 + "\r\nwide\r\n";  // 98 bytes and CR LF
  const std::string hidden = "HIDDEN Drawn by TARO\r\nvisible\rhidden part\r\n";
  const std::string lf = "LFLFLF Drawn by ME\nold\n";
  const std::string cr = "CRCRCR Drawn by A\rB\r\nc\n";
  const std::string table = "path\ttag\tauthor\tcomment\n";
  const struct {
    std::string file;
    std::vector<std::string> args;
    std::string input;  // the table, for --apply=-
    std::string after;  // the header lines after the run
    std::string summary;
  } kCases[] = {
      {wide, {"-c", "NEW"}, "", "WIDE00 Drawn by " + w82 + "\r\nNEW\r\n", "1 rewritten"},
      {hidden,
       {"-a", "JIRO"},
       "",
       "HIDDEN Drawn by JIRO\r\nvisible\rhidden part\r\n",
       "1 rewritten"},
      {hidden, {"-c", "shown"}, "", "HIDDEN Drawn by TARO\r\nshown\r\n", "1 rewritten"},
      {lf, {"--comment=NEW"}, "", "LFLFLF Drawn by ME\nNEW\r\n", "1 rewritten"},
      {lf, {"--author=YOU"}, "", "LFLFLF Drawn by YOU\r\nold\n", "1 rewritten"},
      {cr, {"-c", "NEW"}, "", "CRCRCR Drawn by A\rB\r\nNEW\r\n", "1 rewritten"},
      // A text given as it stands changes nothing, not even a line end.
      {lf, {"-a", "ME", "-c", "old"}, "", lf, "0 rewritten, 1 unchanged"},
      // Rows as --list writes them, one cell edited.
      {wide,
       {"--apply=-"},
       table + "p.vok\tWIDE00\t" + w79 + "\tNEW\n",
       "WIDE00 Drawn by " + w82 + "\r\nNEW\r\n",
       "1 rewritten"},
      {hidden,
       {"--apply=-"},
       table + "p.vok\tHIDDEN\tJIRO\tvisible\n",
       "HIDDEN Drawn by JIRO\r\nvisible\rhidden part\r\n",
       "1 rewritten"},
      {hidden,
       {"--apply=-"},
       "path\tauthor\np.vok\tJIRO\n",
       "HIDDEN Drawn by JIRO\r\nvisible\rhidden part\r\n",
       "1 rewritten"},
      {hidden,
       {"--apply=-"},
       table + "p.vok\tHIDDEN\tJIRO\tnew\n",
       "HIDDEN Drawn by JIRO\r\nnew\r\n",
       "1 rewritten"},
      {lf, {"--apply=-"}, table + "p.vok\tLFLFLF\tME\told\n", lf, "0 rewritten, 1 unchanged"},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(c.file.substr(0, 6) + line);
    TempDir t("vokcli");
    e2e::write_file(t / "p.vok", c.file + kData);
    std::vector<std::string> args = c.args;
    if (c.input.empty()) args.push_back("p.vok");
    const Outcome o = vokhead(t, args, c.input);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.rfind(c.summary, 0), 0u) << o.err;
    EXPECT_EQ(e2e::read_file(t / "p.vok"), c.after + kData);
  }
}

TEST(CommandLine, DryRunTouchesNothing) {
  TempDir t("vokcli");
  small_tree(t);
  e2e::write_file(t / "t.tsv", std::string("path\tcomment\ncat.vok\tnew\nTab.VOK\ta\\tb\\\\c\n"));
  const Snapshot before = e2e::snapshot(t.path());
  Outcome o = vokhead(t, {"-n", "-a", "X\\Y", "cat.vok", "Tab.VOK"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "path\told_author\tnew_author\told_comment\tnew_comment\n"
            "cat.vok\t山田太郎\tX\\\\Y\t桜の木\t桜の木\n"
            "Tab.VOK\tTARO\tX\\\\Y\ta\\tb\\\\c\ta\\tb\\\\c\n");
  EXPECT_EQ(o.err, "");
  o = vokhead(t, {"--apply=t.tsv", "-n"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "path\told_author\tnew_author\told_comment\tnew_comment\n"
            "cat.vok\t山田太郎\t山田太郎\t桜の木\tnew\n");
  o = vokhead(t, {"--apply=-", "-n"}, "path\tauthor\nro.vok\tNEW\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "path\told_author\tnew_author\told_comment\tnew_comment\n"
            "ro.vok\tRO\tNEW\tbare lf\tbare lf\n");
  EXPECT_EQ(e2e::snapshot(t.path()), before);
}

// A file whose directory takes no new file from the user is refused before
// any copy is written (the working directory gets none), and says why.
TEST(CommandLine, AFileInADirectoryThatRefusesTheCopyFailsAndNothingIsWritten) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a directory that refuses a user who may write the picture needs root to "
                    "set up; run the tests as root";
  }
  TempDir t("vokcli");
  const uid_t user = 4242;
  const gid_t group = 4242;
  const std::string file = "ABCDEF Drawn by TARO\r\nhello\r\n" + kData;
  e2e::write_file(t / "locked/cat.vok", file);
  e2e::fs::create_directory(t / "work");
  ASSERT_EQ(::chown(t.path().c_str(), user, group), 0);
  ASSERT_EQ(::chown((t / "work").c_str(), user, group), 0);
  ASSERT_EQ(::chown((t / "locked/cat.vok").c_str(), user, group), 0);
  ASSERT_EQ(::chmod((t / "locked").c_str(), 0755), 0);  // root's, not the user's
  const Snapshot before = e2e::snapshot(t.path());
  const Outcome o = e2e::run({"setpriv", "--reuid=4242", "--regid=4242", "--clear-groups",
                              VOKHEAD_BIN, "-a", "JIRO", "../locked/cat.vok"},
                             t / "work", "");
  ASSERT_TRUE(o.exited) << o.err;
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "vokhead: ../locked/cat.vok: no new copy can be created beside it\n"
            "0 rewritten, 0 unchanged, 1 failed\n");
  EXPECT_EQ(e2e::snapshot(t.path()), before);
}

// Output that cannot be written (a full disk) is no success: the table,
// the dry run's table, the help and the version each end with a line on
// standard error and status 1; a usage error keeps its 2.
TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
  TempDir t("vokcli");
  e2e::write_file(t / "a.vok", "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  const Snapshot before = e2e::snapshot(t.path());
  const std::string lost = "vokhead: standard output: write error; the output is incomplete\n";
  const struct {
    std::string args;
    int status;
    std::string err;
  } kCases[] = {
      {"-l", 1, lost},
      {"-l -r --json .", 1, lost},
      {"-n -a JIRO a.vok", 1, lost},
      {"-h", 1, lost},
      {"-V", 1, lost},
      {"-x", 2, "vokhead: -x: unknown option\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const Outcome o = e2e::run(
        {"sh", "-c", e2e::sh_quote(VOKHEAD_BIN) + " " + c.args + " > /dev/full"}, t.path(), "");
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    EXPECT_EQ(e2e::snapshot(t.path()), before);
  }
  // The same lines to a file that takes them: status 0, nothing said.
  const Outcome o =
      e2e::run({"sh", "-c", e2e::sh_quote(VOKHEAD_BIN) + " -l > /dev/null"}, t.path(), "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

// A sparse picture rewritten by --author keeps its holes (after the header's
// block, in the middle, at the end) and gets back every byte of its data.
TEST(CommandLine, ASparsePictureStaysSparse) {
  TempDir t("vokcli");
  const std::string head = "ABCDEF Drawn by TARO\r\nhello\r\n";
  const off_t size = off_t{16} << 20, at = off_t{9} << 20;
  const int fd = ::open((t / "cat.vok").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(fd, kData.data(), kData.size(), at), static_cast<ssize_t>(kData.size()));
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ASSERT_EQ(::close(fd), 0);
  struct stat before {};
  ASSERT_EQ(::stat((t / "cat.vok").c_str(), &before), 0);
  if (before.st_blocks * 512 >= size) GTEST_SKIP() << "/tmp keeps no holes here";
  std::string data = e2e::read_file(t / "cat.vok").substr(head.size());

  const Outcome o = vokhead(t, {"-a", "JIRO SAKURAI", "cat.vok"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "1 rewritten, 0 unchanged, 0 failed\n");
  struct stat after {};
  ASSERT_EQ(::stat((t / "cat.vok").c_str(), &after), 0);
  // The header's block and the data's, give or take a block that the longer
  // author line pushes the data into.
  EXPECT_LE(after.st_blocks, before.st_blocks + 16);
  EXPECT_TRUE(e2e::read_file(t / "cat.vok") == "ABCDEF Drawn by JIRO SAKURAI\r\nhello\r\n" + data);
}

// UTF-8 text in EUC-JP (EUC-JP-MS), by iconv.
std::string euc(std::string_view utf8) {
  std::string out;
  return e2e::convert(utf8, "EUC-JP-MS", out) ? out : "?";
}

// In an EUC-JP locale (made for the test with localedef) the table is
// written in EUC-JP, and --author, --comment and --apply read EUC-JP: the
// files get Shift-JIS, the PC-98's form of 髙 included.
TEST(CommandLine, TextsAreInTheLocalesCodesetEucJpToo) {
  const TempDir locales("vkloc");
  const e2e::Outcome made = e2e::run({"localedef", "--no-warnings=ascii", "-i", "ja_JP", "-f",
                                      "EUC-JP", (locales / "ja_JP.EUC-JP").string()},
                                     "/", "", std::chrono::seconds(60));
  ASSERT_TRUE(made.exited && made.status == 0) << made.out << made.err;
  // With LOCPATH set, glibc's newlocale() keeps its copy of the path list
  // for good, which LeakSanitizer would take for our leak.
  const std::vector<std::string> env = {"LOCPATH=" + locales.path().string(), "LC_ALL=ja_JP.EUC-JP",
                                        "LANG=", "ASAN_OPTIONS=detect_leaks=0"};
  auto in_euc = [&](const TempDir& t, std::vector<std::string> args, std::string_view input = "") {
    args.insert(args.begin(), VOKHEAD_BIN);
    return e2e::run(args, t.path(), input, std::chrono::seconds(10), env);
  };
  TempDir t("vokcli");
  small_tree(t);

  Outcome o = in_euc(t, {"-l", "cat.vok", "Tab.VOK", "raw.vok"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, kHead + std::string("Tab.VOK\tABCDEF\tTARO\ta\\tb\\\\c\n") +
                       "cat.vok\tVOKCG1\t" + euc("山田太郎") + "\t" + euc("桜の木") + "\n" +
                       "raw.vok\tRAW000\tx\\x82\t\\x80\\xFF!\n");
  // JSON stays UTF-8.
  o = in_euc(t, {"-l", "--json", "cat.vok"});
  EXPECT_EQ(o.out,
            "{\"path\":\"cat.vok\",\"tag\":\"VOKCG1\",\"author\":\"山田太郎\","
            "\"comment\":\"桜の木\"}\n");

  o = in_euc(t, {"-a", euc("鈴木"), "-c", euc("ｻｸﾗ") + "\x8F\xF4\xFB", "cat.vok"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "1 rewritten, 0 unchanged, 0 failed\n");
  EXPECT_EQ(e2e::read_file(t / "cat.vok"), "VOKCG1 Drawn by " + e2e::sjis("鈴木") + "\r\n" +
                                               e2e::sjis("ｻｸﾗ") + "\xEE\xE0\r\n" + kData);
  // UTF-8 is no EUC-JP: 山 (E5 B1 B1) ends inside a character.
  o = in_euc(t, {"-a", "山", "cat.vok"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err.rfind("vokhead: --author: text cannot be converted to Shift-JIS\n", 0), 0u)
      << o.err;

  // The round trip: the table edited in EUC-JP and applied.
  o = in_euc(t, {"-l", "cat.vok", "ro.vok"});
  std::string table = o.out;
  const std::string from = euc("鈴木"), to = euc("佐藤");
  ASSERT_NE(table.find(from), std::string::npos) << table;
  table.replace(table.find(from), from.size(), to);
  o = in_euc(t, {"--apply=-"}, table);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "1 rewritten, 1 unchanged, 0 failed\n");
  EXPECT_EQ(e2e::read_file(t / "cat.vok"), "VOKCG1 Drawn by " + e2e::sjis("佐藤") + "\r\n" +
                                               e2e::sjis("ｻｸﾗ") + "\xEE\xE0\r\n" + kData);
  o = in_euc(t, {"-l", "cat.vok", "ro.vok"});
  EXPECT_EQ(o.out, table);
}

}  // namespace

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// `n` pictures named p000.vok ... in `dir`.
void pictures(const fs::path& dir, int n) {
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.vok", i);
    e2e::write_file(dir / name, "ABCDEF Drawn by TARO\r\nhello\r\n" + kData);
  }
}

// A batch is made durable with one syncfs of its file system and one fsync
// of each directory it touched, not two syncs for each picture; its copies
// in one directory share one private directory; and every picture is
// rewritten.
TEST(CommandLine, ABatchSyncsOnceAndEachDirectoryOnce) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed (the package strace)";
  }
  TempDir t("vkbatch");
  pictures(t / "a", 30);
  pictures(t / "b", 30);
  // (The sanitizers' leak check cannot work under ptrace.)
  std::string cmd =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,fdatasync,syncfs,mkdir,mkdirat "
      "-o trace " +
      e2e::sh_quote(VOKHEAD_BIN) + " -a JIRO a/*.vok b/*.vok";
  const Outcome o = e2e::run({"sh", "-c", cmd}, t.path(), "");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "60 rewritten, 0 unchanged, 0 failed\n");
  int syncfs = 0, fsync = 0, mkdir = 0;
  for (const auto& line : e2e::lines(e2e::read_file(t / "trace"))) {
    if (line.find("syncfs(") != std::string::npos) ++syncfs;
    if (line.find("mkdir") != std::string::npos) ++mkdir;
    if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
      ++fsync;
    }
  }
  EXPECT_EQ(syncfs, 1);
  EXPECT_EQ(fsync, 2);  // the two directories
  EXPECT_EQ(mkdir, 2);  // a private directory in each
  EXPECT_EQ(e2e::read_file(t / "b/p029.vok"), "ABCDEF Drawn by JIRO\r\nhello\r\n" + kData);
}

// Where few files may be open, the batches are smaller, not failed: every
// picture of many directories is rewritten and no copy is left, also among
// many directories whose pictures need nothing written.
TEST(CommandLine, ABatchFitsTheOpenFilesAllowed) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit (package util-linux)";
  TempDir t("vkfiles");
  const char* const kDirs[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"};
  std::vector<std::string> argv = {"prlimit", "--nofile=24", VOKHEAD_BIN, "-a", "JIRO"};
  for (int u = 0; u < 60; ++u) {
    char name[24];
    std::snprintf(name, sizeof name, "u%02d/p.vok", u);
    e2e::write_file(t / name, "ABCDEF Drawn by JIRO\r\nhello\r\n" + kData);
    argv.push_back(name);
  }
  for (int d = 0; d < 10; ++d) {
    pictures(t / kDirs[d], 30);
    for (int i = 0; i < 30; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "%s/p%03d.vok", kDirs[d], i);
      argv.push_back(name);
    }
  }
  const Outcome o = e2e::run(argv, t.path(), "", 30s);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "300 rewritten, 60 unchanged, 0 failed\n");
  for (int d = 0; d < 10; ++d) {
    const fs::path dir = t / kDirs[d];
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 30) << dir;
    EXPECT_EQ(e2e::read_file(dir / "p029.vok"), "ABCDEF Drawn by JIRO\r\nhello\r\n" + kData);
  }
}

// The progress line of a batch: on standard error when it is a terminal
// and the run takes more than about a second (here a pause the run is made
// to take), rewritten in place and cleared before the summary; never with
// -q, never when standard error is not a terminal.
TEST(CommandLine, AProgressLineOnlyOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "script (package bsdutils) is not installed";
  }
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed (the package strace)";
  }
  const struct {
    const char* what;
    bool terminal;
    const char* quiet;
    bool shown;
  } kCases[] = {
      {"a terminal", true, "", true},
      {"a terminal, -q", true, " -q", false},
      {"a file", false, "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir t("vkprog");
    pictures(t.path(), 300);
    // One open of a picture, early in the run, is made to wait 1.2 s, so
    // that the run takes longer than the progress line waits for, however
    // fast the rest is. (The sanitizers' leak check cannot work under
    // ptrace.)
    const std::string run =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=openat "
        "-e inject=openat:delay_enter=1200000:when=40 " +
        e2e::sh_quote(VOKHEAD_BIN) + std::string(c.quiet) + " -a JIRO *.vok";
    const std::string cmd =
        c.terminal ? "script -q -e -c " + e2e::sh_quote(run) + " /dev/null" : "(" + run + ") 2>&1";
    const Outcome o = e2e::run({"sh", "-c", cmd}, t.path(), "", 20s);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::string all = o.out + o.err;
    const std::size_t summary = all.find("300 rewritten, 0 unchanged, 0 failed");
    ASSERT_NE(summary, std::string::npos) << all;
    const std::size_t line = all.find(" / 300 pictures, ");
    if (c.shown) {
      ASSERT_NE(line, std::string::npos) << all;
      EXPECT_LT(line, summary);
      EXPECT_EQ(all.compare(summary - 4, 4, "\r\x1B[K"), 0) << "the line is not cleared";
    } else {
      EXPECT_EQ(line, std::string::npos) << all;
      EXPECT_EQ(all.find('\r'), c.terminal ? all.find("\r\n") : std::string::npos) << all;
    }
  }
}

}  // namespace
