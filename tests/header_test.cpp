// The header rewrite: the two lines edited and written back, the picture data
// copied unchanged, and the picture file never lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/copy_names.h"
#include "harness/harness.h"
#include "platform/console/output_translator.h"

namespace {

using copy_names::kKept;
using harness::clear;
using harness::run;
using harness::TempDir;
using harness::type;

namespace fs = std::filesystem;

const std::string kLines = "ABCDEF Drawn by TARO\r\nhello world\r\n";

std::string all_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

// Chooses CAT.VOK and accepts both fields untouched.
std::vector<con::Key> untouched() {
  return con::keys("CAT.VOK\r\r\r");
}

TEST(Rewrite, UntouchedLinesComeBackByteForByteWhateverThePictureDataSize) {
  for (std::size_t n : {0u, 1u, 2047u, 2048u, 2049u, 3u * 1024 * 1024 + 17}) {
    SCOPED_TRACE(n);
    TempDir t;
    const std::string file = kLines + all_bytes(n);
    t.write("CAT.VOK", file);
    const auto s = run(t, untouched());
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(t.read("CAT.VOK") == file);
    EXPECT_TRUE(harness::no_copy_left(t));
  }
}

TEST(Rewrite, ShowsAndWritesTheEditedAuthorAndComment) {
  TempDir t;
  t.write("CAT.VOK", kLines + "PIXELS");
  const auto s =
      run(t, con::keys("CAT.VOK\r") + clear(4) + type("花子\r") + clear(11) + type("新しい絵\r"));
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(t.read("CAT.VOK"), "ABCDEF Drawn by " + harness::sjis("花子") + "\r\n" +
                                   harness::sjis("新しい絵") + "\r\nPIXELS");
  const std::string out = s.out_utf8();
  const std::size_t author = out.find("\nこのＣＧの筆者：\n");
  const std::size_t comment = out.find("\nこのＣＧのコメント：\n");
  ASSERT_NE(author, std::string::npos);
  ASSERT_NE(comment, std::string::npos);
  EXPECT_LT(author, comment);
  EXPECT_NE(out.find("TARO", author), std::string::npos);
  EXPECT_NE(out.find("hello world", comment), std::string::npos);
}

TEST(Rewrite, LineShapesAreReadAndWrittenAsTwoCrLfLines) {
  const std::string a80(80, 'a'), a78(78, 'b');
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"tag kept, bytes 6-15 rewritten", "XY\x81\x40Z9-drawn-by-TARO\r\nc\r\nP",
       "XY\x81\x40Z9 Drawn by TARO\r\nc\r\nP"},
      {"bare line feeds", "ABCDEF Drawn by TARO\ncomment\nP\nQ",
       "ABCDEF Drawn by TARO\r\ncomment\r\nP\nQ"},
      {"empty file", "", " Drawn by \r\n\r\n"},
      {"ends inside line 1", "ABCDEF Drawn by TARO", "ABCDEF Drawn by TARO\r\n\r\n"},
      {"ends before line 2", "ABCDEF Drawn by TARO\r\n", "ABCDEF Drawn by TARO\r\n\r\n"},
      {"line 1 shorter than 16 bytes", "ABCDEF Dr\r\nc\r\n", "ABCDEF Drawn by \r\nc\r\n"},
      {"author over 75 bytes survives", "ABCDEF Drawn by " + a78 + "\r\nc\r\nP",
       "ABCDEF Drawn by " + a78 + "\r\nc\r\nP"},
      // 98 bytes before the CR LF: the author is cut to 79 bytes and the
      // CR LF that the first read splits stays one line end.
      {"author over 79 bytes", "ABCDEF Drawn by " + std::string(82, 'z') + "\r\nc\r\nP",
       "ABCDEF Drawn by " + std::string(79, 'z') + "\r\nc\r\nP"},
      {"author of 80 bytes", "ABCDEF Drawn by " + a80 + "\r\nc\r\nP",
       "ABCDEF Drawn by " + std::string(79, 'a') + "\r\nc\r\nP"},
      {"a 99-byte line 1 that ends the file", "ABCDEF Drawn by " + std::string(83, 'q'),
       "ABCDEF Drawn by " + std::string(79, 'q') + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.write("CAT.VOK", c.in);
    const auto s = run(t, untouched());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(t.read("CAT.VOK"), c.out);
    EXPECT_TRUE(harness::no_copy_left(t));
  }
}

TEST(Rewrite, DeletingFromAnAuthorOver75BytesKeepsTheRestWhole) {
  TempDir t;
  t.write("CAT.VOK", "ABCDEF Drawn by a" + std::string(78, 'b') + "\r\nc\r\n");
  const auto s = run(t, con::keys("CAT.VOK\r\x1B"
                                  "D\r\r"));
  EXPECT_EQ(t.read("CAT.VOK"), "ABCDEF Drawn by " + std::string(78, 'b') + "\r\nc\r\n");
}

TEST(Rewrite, TypingIntoAnAuthorOver75BytesCutsItTo75) {
  TempDir t;
  t.write("CAT.VOK", "ABCDEF Drawn by " + std::string(78, 'b') + "\r\nc\r\n");
  const auto s = run(t, con::keys("CAT.VOK\rX\r\r"));
  EXPECT_EQ(t.read("CAT.VOK"), "ABCDEF Drawn by X" + std::string(74, 'b') + "\r\nc\r\n");
}

TEST(Rewrite, HeaderLinesThatCannotBeTakenWholeLeaveTheFileUnchanged) {
  struct Case {
    const char* what;
    std::string in;
  } cases[] = {
      {"line 1 without end in 99 bytes", "ABCDEF Drawn by " + std::string(84, 'x') + "\r\nc\r\nP"},
      {"line 1 of 100 bytes and no end", "ABCDEF Drawn by " + std::string(120, 'x')},
      {"line 2 without end in 99 bytes", "ABCDEF Drawn by T\r\n" + std::string(150, 'c') + "\r\nP"},
      {"NUL in line 1", std::string("ABCDEF Drawn by T\0RO\r\nc\r\nP", 27)},
      {"NUL in line 2", std::string("ABCDEF Drawn by TARO\r\nc\0c\r\nP", 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.write("CAT.VOK", c.in);
    const auto s = run(t, untouched());
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(t.read("CAT.VOK"), c.in);
    EXPECT_TRUE(harness::no_copy_left(t));
    EXPECT_NE(s.out_utf8().find("元のファイルはそのままです。"), std::string::npos);
    EXPECT_EQ(s.out_utf8().find("このＣＧの筆者"), std::string::npos);
  }
}

TEST(Rewrite, AReadOnlyPictureStaysAndTheCopyIsLeftAsTheTemporaryFile) {
  TempDir t;
  const std::string file = kLines + "PIXELS";
  t.mkdir("SUB");
  const fs::path pic = t.write("SUB/CAT.VOK", file);
  fs::permissions(pic, fs::perms::owner_read | fs::perms::group_read);
  const auto s = run(t, con::keys("SUB\r\x1B"
                                  "D\x1B"
                                  "D\x1B"
                                  "DCAT.VOK\rX\r\r"));
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(t.read("SUB/CAT.VOK"), file);
  EXPECT_EQ(t.read(kKept), "ABCDEF Drawn by XTARO\r\nhello world\r\nPIXELS");
  EXPECT_NE(s.out_utf8().find("書き込み禁止"), std::string::npos);
}

// A file of any kind under the kept copy's first name is someone else's:
// the run writes its own private copy and leaves that name exactly as it is.
TEST(Rewrite, AnExistingTemporaryFileOfAnyKindIsLeftAsItIs) {
  const std::string file = kLines + "PIXELS";
  enum Kind { writable, read_only, directory, hard_link, symbolic_link };
  for (Kind kind : {writable, read_only, directory, hard_link, symbolic_link}) {
    SCOPED_TRACE(kind);
    TempDir t;
    t.write("CAT.VOK", file);
    t.write("OTHER.DAT", std::string(5000, 'o'));
    switch (kind) {
      case writable:
        t.write(kKept, std::string(5000, 'o'));
        break;
      case read_only:
        fs::permissions(t.write(kKept, "keep"), fs::perms::owner_read);
        break;
      case directory:
        t.mkdir(kKept);
        break;
      case hard_link:
        fs::create_hard_link(t.path("OTHER.DAT"), t.path(kKept));
        break;
      case symbolic_link:
        fs::create_symlink("OTHER.DAT", t.path(kKept));
        break;
    }
    auto before = harness::snapshot(t);
    const auto s = run(t, con::keys("CAT.VOK\rX\r\r"));
    EXPECT_EQ(s.status, 0);
    auto after = harness::snapshot(t);
    EXPECT_EQ(t.read("CAT.VOK"), "ABCDEF Drawn by XTARO\r\nhello world\r\nPIXELS");
    std::erase_if(before, [](const auto& e) { return e.first == "CAT.VOK"; });
    std::erase_if(after, [](const auto& e) { return e.first == "CAT.VOK"; });
    EXPECT_EQ(after, before);
  }
}

TEST(Rewrite, AFullDiskLeavesThePictureUnchangedAndNoTemporaryFile) {
  TempDir t;
  const std::string file = kLines + all_bytes(1 << 20);
  t.write("CAT.VOK", file);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    const auto s = run(t, untouched());
    const bool told = s.out_utf8().find("ファイルが書けません。元のファイルはそのままです。") !=
                      std::string::npos;
    _exit(s.status == 1 && told ? 0 : 10 + s.status);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_TRUE(t.read("CAT.VOK") == file);
  EXPECT_TRUE(harness::no_copy_left(t));
}

// A picture that is the kept copy's first name under another name is like
// any other picture: a hard link is replaced for the chosen name only, a symbolic
// link has its real file rewritten.
// When the copy has taken the picture's place but the directory's sync then
// fails, the run says which step failed and ends with status 0: the picture
// holds the new text, and no file of the run is left.
TEST(Rewrite, AFailedDirectorySyncAfterTheReplaceIsSaidAndTheStatusStays0) {
  const std::string said = "ファイルは書き換えましたが、ディレクトリの同期に失敗しました。";
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault);
    TempDir t;
    t.write("CAT.VOK", kLines + "PIXELS");
    harness::Options o;
    o.fail_dir_sync = fault;
    const auto s = run(t, con::keys("CAT.VOK\rX\r\r"), o);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(t.read("CAT.VOK"), "ABCDEF Drawn by XTARO\r\nhello world\r\nPIXELS");
    EXPECT_EQ(s.out_utf8().find(said) != std::string::npos, fault) << s.out_utf8();
    EXPECT_EQ(harness::snapshot(t).size(), 1u);
  }
}

TEST(Rewrite, APictureThatIsTheTemporaryFileUnderAnotherNameIsRewrittenLikeAnyOther) {
  const std::string file = kLines + all_bytes(5000);
  const std::string rewritten = "ABCDEF Drawn by XTARO\r\nhello world\r\n" + all_bytes(5000);
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempDir t;
    t.write(kKept, file);
    if (hard) {
      fs::create_hard_link(t.path(kKept), t.path("CAT.VOK"));
    } else {
      fs::create_symlink(kKept, t.path("CAT.VOK"));
    }
    const auto s = run(t, con::keys("CAT.VOK\rX\r\r"));
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(t.read("CAT.VOK") == rewritten);
    EXPECT_TRUE(t.read(kKept) == (hard ? file : rewritten));
    EXPECT_EQ(fs::is_symlink(t.path("CAT.VOK")), !hard);
    EXPECT_EQ(harness::snapshot(t).size(), 2u);
  }
}

TEST(Rewrite, KeepsPermissionBitsOwnerAndSymbolicLinks) {
  TempDir t;
  const fs::path real = t.write("STORE/REAL.VOK", kLines + "PIXELS");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  const bool root = geteuid() == 0;  // only root can give the file away
  if (root) {
    ASSERT_EQ(chown(real.c_str(), 1234, 5678), 0);
  }
  fs::create_symlink("STORE/REAL.VOK", t.path("CAT.VOK"));
  const auto s = run(t, con::keys("CAT.VOK\rX\r\r"));
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(fs::is_symlink(t.path("CAT.VOK")));
  EXPECT_EQ(t.read("STORE/REAL.VOK"), "ABCDEF Drawn by XTARO\r\nhello world\r\nPIXELS");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  EXPECT_TRUE(harness::no_copy_left(t));
}

TEST(Rewrite, APictureOnAnotherFileSystemIsReplacedSafely) {
  TempDir work;                    // the working directory, on the disk
  TempDir card("VK", "/dev/shm");  // the picture, on a memory file system
  struct stat a {
  }, b{};
  ASSERT_EQ(stat(work.path().c_str(), &a), 0);
  ASSERT_EQ(stat(card.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  const std::string file = kLines + all_bytes(70000);
  card.write("CAT.VOK", file);
  harness::Options o;
  o.root_at_tree = false;  // A:\ is the host root, so both trees are on the drive
  // The name field takes a path: from the working directory to the card.
  const std::string dir = card.path().filename().string();
  const auto s = run(work, con::keys("..\\..\\DEV\\SHM\\" + dir + "\\CAT.VOK\rX\r\r"), o);
  EXPECT_EQ(s.status, 0) << s.out_utf8();
  EXPECT_TRUE(card.read("CAT.VOK") ==
              "ABCDEF Drawn by XTARO\r\nhello world\r\n" + all_bytes(70000));
  EXPECT_TRUE(harness::no_copy_left(work));
  EXPECT_EQ(harness::snapshot(card).size(), 1u);
}

}  // namespace

namespace {

// Files as they come from old disks: each ends in a correct rewrite or in a
// clear message with the file as it was.
TEST(Rewrite, BadFilesEndInACorrectRewriteOrAreLeftAlone) {
  auto line1 = [](std::size_t chars) {
    std::string s = "ABCDEF Drawn by ";
    for (std::size_t i = s.size(); i < chars; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  };
  auto rewritten = [](const std::string& l1, const std::string& rest) {
    return l1.substr(0, 16 + 79) + "\r\n" + rest;
  };
  struct Case {
    const char* what;
    std::string in;
    std::string out;  // empty: left alone with a message
  } cases[] = {
      {"binary", all_bytes(4096), ""},
      {"no line ends", std::string(500, 'x'), ""},
      {"first line of 96 bytes", line1(96) + "\r\nc\r\nP", rewritten(line1(96), "c\r\nP")},
      {"first line of 97 bytes", line1(97) + "\r\nc\r\nP", rewritten(line1(97), "c\r\nP")},
      {"first line of 98 bytes", line1(98) + "\r\nc\r\nP", rewritten(line1(98), "c\r\nP")},
      {"first line of 99 bytes", line1(99) + "\r\nc\r\nP", ""},
      {"first line of 100 bytes", line1(100) + "\r\nc\r\nP", ""},
      {"invalid Shift-JIS in the author",
       "ABCDEF Drawn by \x81\x20\xFF\xA0\x9F"
       "\r\nc\r\nP",
       "ABCDEF Drawn by \x81\x20\xFF\xA0\x9F"
       "\r\nc\r\nP"},
      {"a lone first byte ending the author", "ABCDEF Drawn by TARO\x93\r\nc\r\nP",
       "ABCDEF Drawn by TARO\x93\r\nc\r\nP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.write("CAT.VOK", c.in);
    const auto s = run(t, untouched());
    if (c.out.empty()) {
      EXPECT_EQ(s.status, 1);
      EXPECT_TRUE(t.read("CAT.VOK") == c.in);
      EXPECT_NE(s.out_utf8().find("元のファイルはそのままです。"), std::string::npos);
    } else {
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(t.read("CAT.VOK"), c.out);
    }
    EXPECT_TRUE(harness::no_copy_left(t));
  }
}

}  // namespace

namespace {

// The row under the last row that reads `label`.
std::string row_after(const std::string& screen, const std::string& label) {
  std::vector<std::string> rows;
  std::size_t at = 0;
  for (std::size_t nl; (nl = screen.find('\n', at)) != std::string::npos; at = nl + 1) {
    rows.push_back(screen.substr(at, nl - at));
  }
  rows.push_back(screen.substr(at));
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (rows[i] == label) return i + 1 < rows.size() ? rows[i + 1] : "";
  }
  return "<no " + label + ">";
}

// Header text from the file is shown as text: every byte below 0x20 and
// 0x7F is one "?" cell on the screen and at the terminal, no byte of it
// acts as a console control, and the file keeps the bytes.
TEST(Rewrite, ControlBytesInTheHeaderShowAsQuestionMarksAndStayInTheFile) {
  struct Case {
    const char* what;
    std::string author, comment;  // as in the file
    std::string shown_author, shown_comment;
  } cases[] = {
      {"a cursor move", "\x1B[5;1HX", "c", "?[5;1HX", "c"},
      {"hidden text", "\x1B[8mSECRET", "\x1B[0m\x1B[8mhidden", "?[8mSECRET", "?[0m?[8mhidden"},
      {"the program's own sequences", "\x1B[>5h\x1B[36m", "\x1B[2J\x1B[1;41H", "?[>5h?[36m",
       "?[2J?[1;41H"},
      {"BEL, CR, tab, DEL and others",
       "A\aB\rC\tD\x7F"
       "E\x01",
       "x\x1Fy\bz", "A?B?C?D?E?", "x?y?z"},
      {"ESC after a first byte", "\x82\x1B[2J", "\x93\x1B", "??[2J", "??"},
      {"a lone ESC at the end", "TARO\x1B", "\x1B", "TARO?", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string file = "ABCDEF Drawn by " + c.author + "\r\n" + c.comment + "\r\nPIX";
    t.write("CAT.VOK", file);
    const auto s = run(t, untouched());
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(t.read("CAT.VOK") == file);
    // The screen model.
    EXPECT_EQ(row_after(s.text(), "このＣＧの筆者："), c.shown_author);
    EXPECT_EQ(row_after(s.text(), "このＣＧのコメント："), c.shown_comment);
    // The terminal: the same output as the translation sends it holds the
    // text as "?" and no sequence but the translation's own.
    con::OutputTranslator terminal(con::sjis::codeset::utf8);
    std::string out;
    terminal.translate(s.out().data(), s.out().size(), out);
    EXPECT_EQ(row_after(terminal.model().text(), "このＣＧの筆者："), c.shown_author);
    EXPECT_EQ(row_after(terminal.model().text(), "このＣＧのコメント："), c.shown_comment);
    for (std::size_t at = out.find('\x1B'); at != std::string::npos;
         at = out.find('\x1B', at + 1)) {
      const std::string seq = out.substr(at, out.find_first_of("HAmhl", at) - at + 1);
      const bool ours = seq == "\x1B[?25l" || seq == "\x1B[?25h" || seq.back() == 'H' ||
                        seq == "\x1B[0m" || seq == "\x1B[32m" || seq == "\x1B[33m" ||
                        seq == "\x1B[35m" || seq == "\x1B[36m" || seq == "\x1B[4A" ||
                        seq == "\x1B[3A";
      EXPECT_TRUE(ours) << testing::PrintToString(seq);
    }
    EXPECT_EQ(out.find("\x1B[8m"), std::string::npos);
    EXPECT_EQ(out.find("\x1B[2J"), std::string::npos);
    EXPECT_EQ(out.find("\x1B[5;1HX"), std::string::npos);
    EXPECT_NE(out.find(c.shown_author), std::string::npos);
    EXPECT_NE(out.find(c.shown_comment), std::string::npos);
  }
}

}  // namespace
