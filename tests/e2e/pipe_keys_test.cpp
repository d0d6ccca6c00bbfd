// Any keys without harm: whole runs of the built binary with random keys
// piped to its standard input, in a fresh tree of picture files each time.
// Whatever the keys, the run ends by itself, touches nothing outside the
// tree, and leaves every picture either as it was or rewritten around its
// unchanged picture data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>

#include "common/copy_names.h"
#include "support.h"

namespace {

using e2e::Snapshot;
using e2e::TempDir;
using e2e::fs::path;

const std::string kKeysEnded = "vokhead: key input ended; no file was changed\n";

struct Picture {
  std::string rel;    // host path under the tree
  std::string lines;  // the bytes before the picture data
  std::size_t data;   // picture data size
  bool read_only = false;
  bool must_stay = false;  // a header the rewrite refuses
};

std::string data_of(const Picture& p) {
  std::string d;
  for (std::size_t i = 0; i < p.data; ++i) {
    // CR LF and NUL bytes inside the data, and every other byte value.
    d += (i % 97 == 5)   ? '\r'
         : (i % 97 == 6) ? '\n'
                         : static_cast<char>((i * 131 + p.rel.size()) & 0xFF);
  }
  return d;
}

std::vector<Picture> pictures() {
  const std::string sjis_author = e2e::sjis("花子");
  const std::string sjis_comment = e2e::sjis("コメント");
  return {
      {"a.vok", "ABCDEF Drawn by TARO\r\nhello\r\n", 0},
      {"B.VOK", "PC98VK Drawn by " + sjis_author + "\r\n" + sjis_comment + "\r\n", 1},
      {"ro.vok", "RO0000 Drawn by RO\r\nread only\r\n", 2049, true},
      {"long picture name.vok", "LONGNM Drawn by L\r\nlong name\r\n", 2047},
      {"猫.vok", "NEKO00 Drawn by " + std::string(80, 'Z') + "\r\ncat\r\n", 5000},
      {"nohdr.vok", "JUST BYTES", 0},
      {"lf.vok", "LFLFLF Drawn by ME\nbare\n", 300},
      {"longline.vok", std::string(120, 'X') + "\r\nc\r\n", 10, false, true},
      {"sub/c.vok", "SUBDIR Drawn by C\r\nin sub\r\n", 2048},
      {"sub/ro2.vok", "RO2222 Drawn by R2\r\nread only too\r\n", 100, true},
  };
}

// Names a user would type: files, directories, ".." and a few that miss.
const std::vector<std::string> kNames = {
    "A.VOK",       "a.vok",           "b.vok",        "RO.VOK",       "SUB",      "sub",
    "..",          "SUB\\C.VOK",      "sub\\ro2.vok", "C.VOK",        "RO2.VOK",  "LONGPI~1.VOK",
    "猫.VOK",      "NOHDR.VOK",       "lf.vok",       "LONGLINE.VOK", "LINK.VOK", "NOTE.TXT",
    "MISSING.VOK", copy_names::kKept, "SUB\\..",
};

const std::vector<std::string> kSpecialKeys = {
    "\x7F",
    "\x08",
    "\x1B[C",
    "\x1B[D",
    "\x1BOD",
    "\x1B[A",
    "\x1B[B",
    "\x1BOB",
    "\x1B[3~",
    "\x1B[2~",
    "\x1B[H",
    "\x1B[F",
    "\x1BOP",
    "\x1B[15~",
    "\x1B[1;5C",
    "\x1BI",
    "\x1B"
    "D",
    "\x1B^",
    "\x1B_",
    "\x1B<",
    "\x1B>",
    "\r",
    "\n",
    "\r\n",
    "\x1A",
    "\x1B[",
    "\x1B[200~",
};

const std::vector<std::string> kWide = {
    "山", "田", "ア", "ｱ", "ﾟ", "【", "０", "＋", "①", "髙", "表", "ソ", "😀", "é",
};

// Wildcards could choose a picture anywhere on the host once the keys have
// walked out of the tree, so they are never typed.
char no_wildcard(char c) {
  return (c == '*' || c == '?') ? 'x' : c;
}

std::string clear_field() {
  std::string s;
  for (int i = 0; i < 82; ++i) s += "\x1B[D";
  for (int i = 0; i < 82; ++i) s += "\x1B[3~";
  return s;
}

std::string random_keys(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::string keys;
  const std::size_t tokens = 1 + pick(60);
  for (std::size_t t = 0; t < tokens; ++t) {
    const std::size_t kind = pick(100);
    if (kind < 12) {  // any byte at all
      keys += no_wildcard(static_cast<char>(pick(256)));
    } else if (kind < 32) {  // printable ASCII
      keys += no_wildcard(static_cast<char>(0x20 + pick(0x5F)));
    } else if (kind < 50) {
      keys += kSpecialKeys[pick(kSpecialKeys.size())];
    } else if (kind < 57) {
      keys += kWide[pick(kWide.size())];
    } else if (kind < 60) {  // Alt with some key
      keys += '\x1B';
      keys += no_wildcard(static_cast<char>(pick(256)));
    } else if (kind < 75) {  // a name, typed into an emptied field
      keys += clear_field() + kNames[pick(kNames.size())] + "\r";
    } else if (kind < 80) {  // a whole choice and rewrite
      keys += clear_field() + kNames[pick(kNames.size())] + "\r\r\r";
    } else if (kind < 95) {
      keys += "\r";
    } else if (kind < 97) {
      keys += clear_field();
    } else if (kind < 98) {
      keys += '\x03';  // Ctrl-C
    } else {
      const std::size_t n = pick(120);  // overlong text
      keys += std::string(n, static_cast<char>('a' + pick(26)));
    }
  }
  if (pick(8) == 0) keys += '\x1B';  // the ESC key at the very end
  return keys;
}

std::string printable(std::string_view keys) {
  std::string s;
  for (const unsigned char c : keys) {
    if (c == '\\') {
      s += "\\\\";
    } else if (c >= 0x20 && c < 0x7F && c != '\'') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      s += buf;
    }
  }
  return s;
}

// The run's tree of pictures inside a base directory that also holds a
// sibling "outside" tree, which no run may touch.
struct Fixture {
  TempDir base{"vkp"};
  path tree = base / "tree";
  std::vector<Picture> pics = pictures();

  Fixture() {
    for (const path& root : {tree, base / "outside"}) {
      for (const auto& p : pics) {
        e2e::write_file(root / p.rel, p.lines + data_of(p));
        if (p.read_only) e2e::make_read_only(root / p.rel);
      }
      e2e::write_file(root / "note.txt", "not a picture\r\n");
      e2e::fs::create_directories(root / "sub" / "empty");
      e2e::fs::create_symlink("a.vok", root / "link.vok");
    }
    e2e::write_file(base / "x.vok", "XXXXXX Drawn by X\r\nx\r\n");
  }
};

// `now` is `p` rewritten: the tag kept, " Drawn by ", an author, CR LF, a
// comment, CR LF, then exactly the old picture data.
::testing::AssertionResult rewritten(const std::string& now, const Picture& p) {
  const std::size_t end1 = now.find("\r\n");
  const std::size_t end2 = end1 == std::string::npos ? end1 : now.find("\r\n", end1 + 2);
  if (end2 == std::string::npos) return ::testing::AssertionFailure() << "no two CR LF lines";
  const std::string line1 = now.substr(0, end1);
  const std::string line2 = now.substr(end1 + 2, end2 - end1 - 2);
  const std::string head =
      p.lines.substr(0, std::min<std::size_t>(6, p.lines.size())) + " Drawn by ";
  if (line1.rfind(head, 0) != 0)
    return ::testing::AssertionFailure() << "line 1 is " << printable(line1);
  if (line1.size() > head.size() + 79) return ::testing::AssertionFailure() << "author too long";
  if (line1.find('\0') != std::string::npos || line2.find('\0') != std::string::npos) {
    return ::testing::AssertionFailure() << "NUL in a header line";
  }
  if (now.substr(end2 + 2) != data_of(p))
    return ::testing::AssertionFailure() << "picture data changed";
  return ::testing::AssertionSuccess();
}

struct Tally {
  int rewrites = 0, kept_copies = 0, interrupts = 0, input_ends = 0;
};

// The path the run chose last, as it showed it ("ファイル名は：［...］"),
// upper-cased, with "." and ".." resolved.
std::string chosen(const std::string& out) {
  const std::string open = "ファイル名は：［", close = "］";
  const std::size_t at = out.rfind(open);
  if (at == std::string::npos) return "";
  const std::size_t end = out.find(close, at);
  if (end == std::string::npos) return "";
  std::vector<std::string> parts;
  std::string part;
  for (const char c : out.substr(at + open.size(), end - at - open.size()) + "\\") {
    if (c != '\\') {
      part += c;
      continue;
    }
    if (part == "..") {
      if (parts.size() > 1) parts.pop_back();
    } else if (part != ".") {
      parts.push_back(e2e::upper(part));
    }
    part.clear();
  }
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : "\\") + p;
  return joined;
}

std::string dos_rel(std::string rel) {
  for (char& c : rel) {
    if (c == '/') c = '\\';
  }
  return e2e::upper(rel);
}

void check_session(std::uint32_t seed, Tally& tally) {
  Fixture f;
  const std::string keys = random_keys(seed);
  const Snapshot before = e2e::snapshot(f.base.path());
  const e2e::Outcome o = e2e::run({VOKHEAD_BIN}, f.tree, keys);
  const Snapshot after = e2e::snapshot(f.base.path());
  SCOPED_TRACE("seed " + std::to_string(seed) + ", keys: printf '" + printable(keys) + "'");

  ASSERT_FALSE(o.timed_out) << "the run hung";
  ASSERT_TRUE(o.exited) << "ended by signal " << o.signal << "\n" << o.err;
  // Standard error stays empty but for the line that says the keys ran out.
  if (!o.err.empty()) {
    EXPECT_EQ(o.err, kKeysEnded);
    EXPECT_EQ(o.status, 1);
  }
  EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 130) << o.status;

  int changed = 0;
  const Picture* copied = nullptr;
  for (const auto& [rel, entry] : after) {
    if (before.count(rel) != 0) continue;
    if (e2e::upper(rel) == std::string("TREE/") + copy_names::kKept) {
      // Only a read-only picture, which cannot be replaced, leaves the copy.
      const std::string name = chosen(o.out);
      for (const auto& p : f.pics) {
        const std::string tail = "\\TREE\\" + dos_rel(p.rel);
        if (p.read_only && name.size() >= tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
          copied = &p;
        }
      }
      ASSERT_NE(copied, nullptr) << copy_names::kKept << " left after choosing [" << chosen(o.out)
                                 << "]";
      EXPECT_TRUE(rewritten(e2e::read_file(f.base / rel), *copied));
      EXPECT_EQ(o.status, 1);
      continue;
    }
    ADD_FAILURE() << "new entry " << rel;
  }
  for (const auto& [rel, entry] : before) {
    const auto now = after.find(rel);
    if (now == after.end()) {
      ADD_FAILURE() << "removed: " << rel;
      continue;
    }
    if (now->second == entry) continue;
    const Picture* pic = nullptr;
    for (const auto& p : f.pics) {
      if ("tree/" + p.rel == rel) pic = &p;
    }
    if (pic == nullptr || pic->read_only || pic->must_stay) {
      ADD_FAILURE() << "changed: " << rel;
      continue;
    }
    // Same permission bits, new contents.
    const std::string perms = entry.substr(0, entry.find(' ') + 1);
    EXPECT_EQ(now->second.rfind(perms, 0), 0u) << rel << " lost its permission bits";
    EXPECT_TRUE(rewritten(now->second.substr(perms.size()), *pic)) << rel;
    ++changed;
  }
  EXPECT_LE(changed, 1);
  if (changed > 0) {
    EXPECT_EQ(o.status, 0) << "a rewrite ends with status 0";
  }

  tally.rewrites += changed;
  tally.kept_copies += copied != nullptr;
  tally.interrupts += o.status == 130;
  tally.input_ends += o.status == 1 && changed == 0 && copied == nullptr;
}

class AnyKeys : public ::testing::TestWithParam<std::uint32_t> {};

constexpr std::uint32_t kSessions = 50;

TEST_P(AnyKeys, WholeSessionsDoNoHarm) {
  Tally tally;
  for (std::uint32_t i = 0; i < kSessions; ++i) {
    check_session(GetParam() * kSessions + i, tally);
    if (HasFatalFailure() || HasFailure()) break;
  }
  RecordProperty("rewrites", tally.rewrites);
  RecordProperty("kept_copies", tally.kept_copies);
  RecordProperty("interrupts", tally.interrupts);
  std::printf("rewrites %d, copies kept by read-only pictures %d, Ctrl-C %d, input ended %d\n",
              tally.rewrites, tally.kept_copies, tally.interrupts, tally.input_ends);
  // The keys must reach the rewrite often, or the property says little.
  if (!HasFailure()) {
    EXPECT_GE(tally.rewrites, 5);
  }
}

// Keys that run out say so on standard error, in place of the field that
// waits; keys that finish the run say nothing there.
TEST(PipeKeys, KeysThatRunOutAreReportedOnStandardError) {
  const struct {
    const char* keys;
    int status;
    std::string err;
  } cases[] = {
      {"", 1, kKeysEnded},
      {"A.VOK\r", 1, kKeysEnded},
      {"A.VOK\r\r\r", 0, ""},
      {"\x03", 130, ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    const Snapshot before = e2e::snapshot(f.base.path());
    const e2e::Outcome o = e2e::run({VOKHEAD_BIN}, f.tree, c.keys);
    ASSERT_TRUE(o.exited) << c.keys;
    EXPECT_EQ(o.status, c.status) << c.keys;
    EXPECT_EQ(o.err, c.err) << c.keys;
    if (c.status != 0) {
      EXPECT_EQ(e2e::snapshot(f.base.path()), before) << c.keys;
    }
  }
}

// With NO_COLOR set and not empty no colour reaches the screen; the rest of
// the output is as without it.
TEST(PipeKeys, AWorkingDirectoryTooDeepToReachIsSaidBeforeTheScreen) {
  // A chain of directories of 250-byte names, made and entered by their
  // descriptors (no path of it is ever given whole): the deepest one whose
  // path stays under 4,096 bytes is listed, one more gets the message.
  TempDir t("vkdeep");
  const std::string name(250, 'd');
  const int reachable = static_cast<int>((4095 - t.path().string().size()) / (name.size() + 1));
  const struct {
    int depth;
    int status;
    bool listed;
  } cases[] = {{reachable, 0, true}, {reachable + 1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int k = 0; k < c.depth && fd >= 0; ++k) {
      ::mkdirat(fd, name.c_str(), 0755);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    const int here = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::fchdir(fd), 0);
    const e2e::Outcome o = e2e::run({VOKHEAD_BIN}, ".", "\x1B");
    ASSERT_EQ(::fchdir(here), 0);
    ::close(here);
    ::close(fd);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status);
    if (c.listed) {
      EXPECT_NE(o.out.find("VOKフォーマットファイル一覧:[A:\\DDDDDD~1\\"), std::string::npos)
          << o.out;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err,
                "vokhead: the working directory's path is longer than 4095 bytes; the drive "
                "cannot reach it\n");
    }
  }
}

TEST(PipeKeys, NoColorSendsNoColour) {
  Fixture f;
  const std::string keys = "SUB\rC.VOK\r\x1b\x1b";
  const e2e::Outcome plain = e2e::run({VOKHEAD_BIN}, f.tree, keys);
  ASSERT_TRUE(plain.exited);
  for (const char* colour : {"\x1b[33m", "\x1b[32m", "\x1b[36m"})
    ASSERT_NE(plain.out.find(colour), std::string::npos) << "the run shows no " << colour + 1;
  const struct {
    const char* value;
    bool colour;
  } cases[] = {{"NO_COLOR=1", false}, {"NO_COLOR=", true}};
  for (const auto& c : cases) {
    const e2e::Outcome o =
        e2e::run({VOKHEAD_BIN}, f.tree, keys, std::chrono::seconds(10), {c.value});
    ASSERT_TRUE(o.exited) << c.value;
    EXPECT_EQ(o.status, plain.status) << c.value;
    if (c.colour) {
      EXPECT_EQ(o.out, plain.out) << c.value;
      continue;
    }
    std::string without = plain.out;
    for (const char* colour : {"\x1b[33m", "\x1b[32m", "\x1b[36m", "\x1b[35m"}) {
      for (std::size_t at; (at = without.find(colour)) != std::string::npos;)
        without.erase(at, std::string(colour).size());
    }
    EXPECT_EQ(o.out, without) << c.value;
  }
}

// The locale's codeset is the screen's and the keys': a run in an EUC-JP
// and in a Shift-JIS locale (made for the test with localedef), and in one
// whose codeset is none of ours, which gets UTF-8 and a note.
TEST(PipeKeys, TheLocalesCodesetIsTheScreens) {
  const TempDir locales("vkloc");
  // The prompt in each codeset, and the keys that put 髙 (U+9AD9) in front of
  // the author of A.VOK.
  const std::string prompt_utf8 = "ファイル名／ディレクトリ名を入力してください。";
  const struct {
    const char* source;   // localedef's -i
    const char* charmap;  // and -f
    const char* name;
    std::string prompt;
    std::string taka;
    std::string err;
  } cases[] = {
      {"ja_JP", "EUC-JP", "ja_JP.EUC-JP",
       "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xCC\xBE\xA1\xBF\xA5\xC7\xA5\xA3\xA5\xEC\xA5\xAF\xA5\xC8"
       "\xA5\xEA\xCC\xBE\xA4\xF2\xC6\xFE\xCE\xCF\xA4\xB7\xA4\xC6\xA4\xAF\xA4\xC0\xA4\xB5\xA4\xA4"
       "\xA1\xA3",
       "\x8F\xF4\xFB", ""},
      {"ja_JP", "SHIFT_JIS", "ja_JP.SJIS", e2e::sjis(prompt_utf8), "\xEE\xE0", ""},
      {"en_US", "ISO-8859-1", "en_US.ISO-8859-1", prompt_utf8, "髙",
       "vokhead: the locale's codeset ISO-8859-1 is not one of UTF-8, EUC-JP, Shift-JIS; the "
       "screen is UTF-8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::Outcome made = e2e::run({"localedef", "--no-warnings=ascii", "-i", c.source, "-f",
                                        c.charmap, (locales / c.name).string()},
                                       "/", "", std::chrono::seconds(60));
    ASSERT_TRUE(made.exited && made.status == 0) << made.out << made.err;
    Fixture f;
    const e2e::Outcome o =
        e2e::run({VOKHEAD_BIN}, f.tree, "A.VOK\r" + c.taka + "\r\r", std::chrono::seconds(10),
                 // With LOCPATH set, glibc's newlocale() keeps its copy of the path
                 // list for good, which LeakSanitizer would take for our leak.
                 {"LOCPATH=" + locales.path().string(), std::string("LC_ALL=") + c.name,
                  "LANG=", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(o.exited) << o.err;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.err);
    EXPECT_NE(o.out.find(c.prompt), std::string::npos) << o.out;
    const Picture& a = f.pics[0];
    EXPECT_EQ(e2e::read_file(f.tree / "a.vok"),
              "ABCDEF Drawn by \xEE\xE0TARO\r\nhello\r\n" + data_of(a));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnyKeys, ::testing::Range<std::uint32_t>(0, 8));

}  // namespace
