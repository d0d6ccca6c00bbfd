// Directory searches: wildcards in 8+3 form, the order of entries, the
// attribute byte and the error codes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/search.h"
#include "platform/dos/test_util.h"

namespace {

using dos_test::DriveTest;
using dos_test::find_all;
using dos_test::names_of;
using Names = std::vector<std::string>;

class Wildcards : public DriveTest {
 protected:
  void SetUp() override {
    // Googletest calls only the most derived SetUp, so the base fixture's preparation has to be
    // called by hand, and before the first file is written. The files go into "d" and not the root
    // because only a subdirectory lists "." and "..".
    DriveTest::SetUp();
    for (const char* n : {"TEST", "TEST.EXE", "TEST.VOK", "TESTING.TXT", "A", "AB.C", "X.VOK"}) {
      dir.write(std::string("d/") + n, n);
    }
    dir.mkdir("d/SUB");
    // A directory with an extension shows that "*.VOK" selects by name alone and returns
    // directories along with files.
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
    // The whole list is compared, so an extra entry, a missing one or a changed order fails the
    // case.
    EXPECT_EQ(names_of(find_all(std::string("A:\\D\\") + c.pattern)), c.want) << c.pattern;
  }
}

TEST_F(Wildcards, PatternsThatMatchNothingGiveFileNotFound) {
  // Overlong fields must not be cut to size: "TEST.EXEC" cut to three letters would find TEST.EXE.
  // "TEST.EX" fails the other way round, because its third extension place is a blank and the file
  // has an E there. "T?" allows two letters at most, and no entry starting with T is that short.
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
  // The underscore tells the two possible orders apart. By host name, "_" (5F hex) would come
  // before "b" (62 hex); by DOS name it comes after "B" (42 hex), and that is the order expected.
  dir.write("zdir/_", "");
  EXPECT_EQ(names_of(find_all("A:\\*.*")), (Names{"A.TXT", "B.TXT", "ZDIR"}));
  EXPECT_EQ(names_of(find_all("A:\\ZDIR\\*.*")), (Names{".", "..", "A", "B", "_"}));
  int rc = -1;
  // In the root, even asking for "." or ".." by name finds nothing, whereas the same patterns in a
  // subdirectory return those entries.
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
  // A leading dot makes an entry hidden. The dot is missing from the alias, so this one is listed
  // as HIDRO~1, ahead of HID~1 because "R" sorts before "~".
  dir.write(".hidro", "1");
  ::chmod(dir.path(".hidro").c_str(), 0400);
  dir.mkdir("sub");
  dir.mkdir(".hdir");
  dir.mkdir("rodir");
  ::chmod(dir.path("rodir").c_str(), 0555);
  // A link is listed as the kind of thing it points to: LINK.TXT gets 0x20 and DIRLINK 0x10. The
  // dangling link, the fifo and the socket do not appear in the expected table, so 14 entries are
  // made and 11 are listed.
  ASSERT_EQ(::symlink("plain.txt", dir.path("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub", dir.path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.path("broken").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir.path("sock");
  // The path must be strictly shorter than the array to leave room for the NUL that strcpy writes;
  // a long temporary directory name could otherwise overrun it.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  // Binding is what creates the socket's entry in the directory. Closing the descriptor later does
  // not remove that entry.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // The kinds and the hidden bit; the read-only bit is not looked up.
  struct {
    const char* name;
    unsigned attrib;
  } want[] = {
      {"DIRLINK", 0x10},  {"HDIR~1", 0x12},      {"HIDRO~1", 0x22},   {"HID~1", 0x22},
      {"LINK.TXT", 0x20}, {"NOWRITE.TXT", 0x20}, {"PLAIN.TXT", 0x20}, {"RO.TXT", 0x20},
      {"RODIR", 0x10},    {"SUB", 0x10},         {"WONLY.TXT", 0x20},
  };
  const auto hits = find_all("A:\\*.*");
  ::close(sock);
  // This has to stop the test on a mismatch, since the loop below indexes the table by the number
  // of hits and would run past its end if there were more.
  ASSERT_EQ(hits.size(), std::size(want));
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].name, want[i].name);
    EXPECT_EQ(hits[i].attrib, want[i].attrib) << want[i].name;
  }
}

TEST_F(DriveTest, AMaskOtherThanAllLeavesOutHiddenAndDirectoryEntries) {
  dir.write("file", "");
  dir.write(".hid", "");
  dir.mkdir("sub");
  // The mask adds kinds to the plain files and does not select among them: FILE is returned even
  // for 0x00, and its archive bit 0x20 need not be asked for. 0x02 adds hidden entries and 0x10
  // adds directories.
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0x00)), (Names{"FILE"}));
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0x02)), (Names{"FILE", "HID~1"}));
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0x10)), (Names{"FILE", "SUB"}));
  EXPECT_EQ(names_of(find_all("A:\\*.*", nullptr, 0xFFFF)), (Names{"FILE", "HID~1", "SUB"}));
}

TEST_F(DriveTest, ErrorCodes) {
  dir.write("file.txt", "");
  dir.mkdir("sub");
  // Whatever goes wrong before the last component gives 3, including the doubled backslash, which
  // leaves an empty component. The foreign drive also gives 3 here, although locate itself answers
  // 15 for it. Once the directory is found, a pattern without a match or an empty one gives 2.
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
    EXPECT_EQ(dos::findnames(c.pattern, 0xFFFF, &f), c.rc) << c.pattern;
  }
}

TEST_F(DriveTest, FindNextEndsWithNoMoreFilesAndStaysThere) {
  dir.write("ONE", "");
  dir.write("TWO", "");
  dos::find_t f{};
  ASSERT_EQ(dos::findnames("A:\\*.*", 0xFFFF, &f), 0);
  EXPECT_STREQ(f.name, "ONE");
  // The first entry was already delivered by findnames, so findnext starts with the second.
  ASSERT_EQ(dos::findnext(&f), 0);
  EXPECT_STREQ(f.name, "TWO");
  EXPECT_EQ(dos::findnext(&f), 18);
  EXPECT_EQ(dos::findnext(&f), 18);
}

TEST_F(DriveTest, StaleOrForeignSearchRecordsEndCleanly) {
  dir.write("ONE", "");
  dir.write("TWO", "");
  dos::find_t old{};
  ASSERT_EQ(dos::findnames("A:\\*.*", 0xFFFF, &old), 0);
  // Many later searches take every slot of the search table.
  for (int i = 0; i < 16; ++i) {
    // None of these searches is run to its end, so each still has TWO to deliver when the next one
    // starts.
    dos::find_t f{};
    ASSERT_EQ(dos::findnames("A:\\*.*", 0xFFFF, &f), 0);
  }
  // The old search had TWO left as well. The answer must be 18 and not an entry from whichever
  // search now holds its slot.
  EXPECT_EQ(dos::findnext(&old), 18);

  dos::find_t zero{};
  EXPECT_EQ(dos::findnext(&zero), 18);
  // No search ever filled this record or the zeroed one before it, so findnext must recognise from
  // the contents alone that they belong to no running search.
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
  ASSERT_EQ(dos::findnames("A:\\SUB\\A*", 0xFFFF, &a), 0);
  ASSERT_EQ(dos::findnames("A:\\B*", 0xFFFF, &b), 0);
  EXPECT_STREQ(a.name, "A1");
  EXPECT_STREQ(b.name, "B1");
  // The calls alternate so that a position shared between searches would show up: the second
  // findnames would already have moved the first search to the root directory, and A2 would not be
  // found.
  ASSERT_EQ(dos::findnext(&a), 0);
  ASSERT_EQ(dos::findnext(&b), 0);
  EXPECT_STREQ(a.name, "A2");
  EXPECT_STREQ(b.name, "B2");
  EXPECT_EQ(dos::findnext(&a), 18);
  EXPECT_EQ(dos::findnext(&b), 18);
}

}  // namespace
