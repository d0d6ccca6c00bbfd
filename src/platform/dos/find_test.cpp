// Directory searches: wildcards in 8+3 form, the order of entries, the
// attribute byte, sizes and times, and the error codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/test_util.h"

namespace {

using dos_test::DriveTest;
using dos_test::find_all;
using dos_test::names_of;
using Names = std::vector<std::string>;

class Wildcards : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    for (const char* n : {"TEST", "TEST.EXE", "TEST.VOK", "TESTING.TXT", "A", "AB.C", "X.VOK"}) {
      dir.write(std::string("d/") + n, n);
    }
    dir.mkdir("d/SUB");
    dir.mkdir("d/PICS.VOK");
  }
};

TEST_F(Wildcards, PatternsMatchIn8Plus3Form) {
  struct {
    const char* pattern;
    Names want;  // in the order of the search; "." and ".." first
  } cases[] = {
      {"*.*",
       {".", "..", "A", "AB.C", "PICS.VOK", "SUB", "TEST", "TEST.EXE", "TEST.VOK", "TESTING.TXT",
        "X.VOK"}},
      // "*" is "????????" and an empty extension
      {"*", {".", "..", "A", "SUB", "TEST"}},
      {"*Y*", {".", "..", "A", "SUB", "TEST"}},
      {"???T.???", {"TEST", "TEST.EXE", "TEST.VOK"}},
      {"????", {".", "..", "A", "SUB", "TEST"}},
      {"?", {".", "A"}},
      {"??", {".", "..", "A"}},
      {"TEST.*", {"TEST", "TEST.EXE", "TEST.VOK"}},
      {"TEST.", {"TEST"}},  // a name without a dot has an empty extension
      {"T*.VOK", {"TEST.VOK"}},
      {"*.VOK", {"PICS.VOK", "TEST.VOK", "X.VOK"}},
      {"*.vok", {"PICS.VOK", "TEST.VOK", "X.VOK"}},
      {"*.V*", {"PICS.VOK", "TEST.VOK", "X.VOK"}},
      {"*.?", {".", "..", "A", "AB.C", "SUB", "TEST"}},
      {"test.exe", {"TEST.EXE"}},
      {"Test", {"TEST"}},
      {"TESTING.TXT", {"TESTING.TXT"}},
      {"TEST*.*", {"TEST", "TEST.EXE", "TEST.VOK", "TESTING.TXT"}},
      {"ab.c", {"AB.C"}},
      {"sub", {"SUB"}},
      {".", {"."}},
      {"..", {".."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_of(find_all(std::string("A:\\D\\") + c.pattern)), c.want) << c.pattern;
  }
}

TEST_F(Wildcards, PatternsThatMatchNothingGiveFileNotFound) {
  for (const char* p :
       {"NOPE*", "TESTINGX.TXT", "TEST.EX", "TEST.EXEC", "TESTTESTT", "A.B.C", "T?", ".*", ""}) {
    int rc = -1;
    EXPECT_TRUE(find_all(std::string("A:\\D\\") + p, &rc).empty()) << p;
    EXPECT_EQ(rc, 2) << p;
  }
}

TEST_F(DriveTest, TheRootHasNoDotEntriesASubdirectoryHasThemFirst) {
  dir.write("b.txt", "");
  dir.write("A.TXT", "");
  dir.mkdir("zdir");
  dir.write("zdir/b", "");
  dir.write("zdir/A", "");
  dir.write("zdir/_", "");
  EXPECT_EQ(names_of(find_all("A:\\*.*")), (Names{"A.TXT", "B.TXT", "ZDIR"}));
  EXPECT_EQ(names_of(find_all("A:\\ZDIR\\*.*")), (Names{".", "..", "A", "B", "_"}));
  int rc = -1;
  find_all("A:\\..", &rc);
  EXPECT_EQ(rc, 2);
  find_all("A:\\.", &rc);
  EXPECT_EQ(rc, 2);
  const auto dots = find_all("A:\\ZDIR\\*.*");
  ASSERT_GE(dots.size(), 2u);
  EXPECT_EQ(dots[0].attrib, 0x10u);
  EXPECT_EQ(dots[1].attrib, 0x10u);
}

TEST_F(DriveTest, AttributesFollowTheHostFile) {
  dir.write("plain.txt", "12345");
  dir.write("ro.txt", "1");
  ::chmod(dir.path("ro.txt").c_str(), 0444);
  dir.write("nowrite.txt", "1");
  ::chmod(dir.path("nowrite.txt").c_str(), 0577);  // others may write, the owner not
  dir.write("wonly.txt", "1");
  ::chmod(dir.path("wonly.txt").c_str(), 0200);  // the owner may write, nobody read
  dir.write(".hid", "1");
  dir.write(".hidro", "1");
  ::chmod(dir.path(".hidro").c_str(), 0400);
  dir.mkdir("sub");
  dir.mkdir(".hdir");
  dir.mkdir("rodir");
  ::chmod(dir.path("rodir").c_str(), 0555);
  ASSERT_EQ(::symlink("plain.txt", dir.path("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub", dir.path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.path("broken").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir.path("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct {
    const char* name;
    unsigned attrib;
    std::int32_t size;
  } want[] = {
      {"DIRLINK", 0x10, 0},  {"HDIR~1", 0x12, 0},      {"HIDRO~1", 0x23, 1},   {"HID~1", 0x22, 1},
      {"LINK.TXT", 0x20, 5}, {"NOWRITE.TXT", 0x21, 1}, {"PLAIN.TXT", 0x20, 5}, {"RO.TXT", 0x21, 1},
      {"RODIR", 0x10, 0},    {"SUB", 0x10, 0},         {"WONLY.TXT", 0x20, 1},
  };
  const auto hits = find_all("A:\\*.*");
  // A names search finds the same entries of the same kinds, and leaves
  // out the read-only bit and the size rather than guess them.
  const auto kinds = find_all("A:\\*.*", nullptr, 0xFFFF, true);
  ::close(sock);
  ASSERT_EQ(hits.size(), std::size(want));
  ASSERT_EQ(kinds.size(), std::size(want));
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].name, want[i].name);
    EXPECT_EQ(hits[i].attrib, want[i].attrib) << want[i].name;
    EXPECT_EQ(hits[i].size, want[i].size) << want[i].name;
    EXPECT_EQ(kinds[i].name, want[i].name);
    EXPECT_EQ(kinds[i].attrib, want[i].attrib & ~0x01u) << want[i].name;
    EXPECT_EQ(kinds[i].size, 0) << want[i].name;
  }
}

TEST_F(DriveTest, ANamesSearchSaysItsRecordsHoldNoDetails) {
  dir.write("d/pic.vok", "12345");
  dir.mkdir("d/sub");
  for (const bool names_only : {false, true}) {
    dos::find_t f{};
    ASSERT_EQ(names_only ? dos::findnames("A:\\D\\*.*", 0xFFFF, &f)
                         : dos::findfirst("A:\\D\\*.*", 0xFFFF, &f),
              0);
    int seen = 0;
    do {
      ++seen;
      EXPECT_EQ(dos::details(f), !names_only) << f.name;
      if (names_only) {
        EXPECT_EQ(f.wr_time, 0) << f.name;
        EXPECT_EQ(f.wr_date, 0) << f.name;
      } else {
        EXPECT_NE(f.wr_date, 0) << f.name;
      }
      if (std::strcmp(f.name, "PIC.VOK") == 0) {
        EXPECT_EQ(f.size, names_only ? 0 : 5);
      }
    } while (dos::findnext(&f) == 0);
    EXPECT_EQ(seen, 4);  // ".", "..", PIC.VOK, SUB
  }
}

TEST_F(DriveTest, AMaskOtherThanAllLeavesOutHiddenAndDirectoryEntries) {
  dir.write("file", "");
  dir.write(".hid", "");
  dir.mkdir("sub");
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0x00)), (Names{"FILE"}));
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0x02)), (Names{"FILE", "HID~1"}));
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0x10)), (Names{"FILE", "SUB"}));
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0xFFFF)), (Names{"FILE", "HID~1", "SUB"}));
}

TEST_F(DriveTest, SizesAboveTwoGigabytesAreCapped) {
  struct {
    const char* name;
    off_t size;
    std::int32_t want;
  } cases[] = {
      {"EXACT", 0x7FFFFFFF, 0x7FFFFFFF},
      {"ABOVE", off_t{0x80000000}, 0x7FFFFFFF},
      {"HUGE", off_t{5} << 32, 0x7FFFFFFF},
      {"BELOW", 0x7FFFFFFE, 0x7FFFFFFE},
  };
  for (const auto& c : cases) {
    dir.write(c.name, "");
    ASSERT_EQ(::truncate(dir.path(c.name).c_str(), c.size), 0);  // sparse
    const auto hits = find_all(std::string("A:\\") + c.name);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].size, c.want) << c.name;
  }
}

TEST_F(DriveTest, TimeAndDateOfLastWriteInDosForm) {
  struct {
    int year, month, day, hour, min, sec;
    std::uint16_t time, date;
  } cases[] = {
      {2001, 2, 3, 4, 5, 6, (4 << 11) | (5 << 5) | 3, (21 << 9) | (2 << 5) | 3},
      {1980, 1, 1, 0, 0, 1, 0, (1 << 5) | 1},
      {2024, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (44 << 9) | (12 << 5) | 31},
      {1975, 6, 1, 12, 0, 0, 0, (1 << 5) | 1},  // before 1980: the earliest DOS date
  };
  dir.write("F", "");
  for (const auto& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    tm.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path("F").c_str(), times, 0), 0);
    dos::find_t f{};
    ASSERT_EQ(dos::findfirst("A:\\F", 0xFFFF, &f), 0);
    EXPECT_EQ(f.wr_time, c.time) << c.year;
    EXPECT_EQ(f.wr_date, c.date) << c.year;
  }
}

TEST_F(DriveTest, ErrorCodes) {
  dir.write("file.txt", "");
  dir.mkdir("sub");
  struct {
    const char* pattern;
    int rc;
  } cases[] = {
      {"A:\\NOWHERE\\*.*", 3}, {"A:\\FILE.TXT\\*.*", 3}, {"B:\\*.*", 3},
      {"A:\\SUB\\\\*.*", 3},   {"A:\\SUB\\X*.*", 2},     {"A:\\SUB\\", 2},
      {"A:\\MISSING.TXT", 2},
  };
  for (const auto& c : cases) {
    dos::find_t f{};
    EXPECT_EQ(dos::findfirst(c.pattern, 0xFFFF, &f), c.rc) << c.pattern;
  }
}

TEST_F(DriveTest, FindNextEndsWithNoMoreFilesAndStaysThere) {
  dir.write("ONE", "");
  dir.write("TWO", "");
  dos::find_t f{};
  ASSERT_EQ(dos::findfirst("A:\\*.*", 0xFFFF, &f), 0);
  EXPECT_STREQ(f.name, "ONE");
  ASSERT_EQ(dos::findnext(&f), 0);
  EXPECT_STREQ(f.name, "TWO");
  EXPECT_EQ(dos::findnext(&f), 18);
  EXPECT_EQ(dos::findnext(&f), 18);
}

TEST_F(DriveTest, StaleOrForeignSearchRecordsEndCleanly) {
  dir.write("ONE", "");
  dir.write("TWO", "");
  dos::find_t old{};
  ASSERT_EQ(dos::findfirst("A:\\*.*", 0xFFFF, &old), 0);
  // Many later searches take every slot of the search table.
  for (int i = 0; i < 16; ++i) {
    dos::find_t f{};
    ASSERT_EQ(dos::findfirst("A:\\*.*", 0xFFFF, &f), 0);
  }
  EXPECT_EQ(dos::findnext(&old), 18);

  dos::find_t zero{};
  EXPECT_EQ(dos::findnext(&zero), 18);
  dos::find_t junk;
  std::memset(&junk, 0xA5, sizeof junk);
  EXPECT_EQ(dos::findnext(&junk), 18);
}

TEST_F(DriveTest, TwoSearchesAtOnceKeepTheirOwnPlaces) {
  dir.write("sub/A1", "");
  dir.write("sub/A2", "");
  dir.write("B1", "");
  dir.write("B2", "");
  dos::find_t a{};
  dos::find_t b{};
  ASSERT_EQ(dos::findfirst("A:\\SUB\\A*", 0xFFFF, &a), 0);
  ASSERT_EQ(dos::findfirst("A:\\B*", 0xFFFF, &b), 0);
  EXPECT_STREQ(a.name, "A1");
  EXPECT_STREQ(b.name, "B1");
  ASSERT_EQ(dos::findnext(&a), 0);
  ASSERT_EQ(dos::findnext(&b), 0);
  EXPECT_STREQ(a.name, "A2");
  EXPECT_STREQ(b.name, "B2");
  EXPECT_EQ(dos::findnext(&a), 18);
  EXPECT_EQ(dos::findnext(&b), 18);
}

}  // namespace
