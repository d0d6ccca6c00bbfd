// The drive keeps each directory's DOS names between calls and looks at a
// valid 8.3 name without reading its directory; whatever changes in a
// directory shows in the very next call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/test_hooks.h"
#include "platform/dos/test_util.h"

namespace {

namespace fs = std::filesystem;
using dos_test::DriveTest;
using dos_test::find_all;
using dos_test::names_of;
using dos_test::read_dos;
using Names = std::vector<std::string>;

Names listing(const std::string& pattern = "A:\\*.*") {
  return names_of(find_all(pattern));
}

TEST_F(DriveTest, EveryChangeToADirectoryShowsInTheNextSearch) {
  struct change {
    const char* what;
    std::function<void(const dos_test::TempDir&)> make;
    Names want;
  } changes[] = {
      {"a file added",
       [](const auto& d) { d.write("long name 2.vok", "2"); },
       {"CAT.VOK", "LONGNA~1.VOK", "LONGNA~2.VOK"}},
      {"a file removed",
       [](const auto& d) { fs::remove(d.path("long name 1.vok")); },
       {"CAT.VOK", "LONGNA~1.VOK"}},
      {"renamed within the directory",
       [](const auto& d) { fs::rename(d.path("long name 2.vok"), d.path("long name 0.vok")); },
       {"CAT.VOK", "LONGNA~1.VOK"}},
      {"a case variant that comes first",
       [](const auto& d) { d.write("Cat.vok", "C"); },
       {"CAT.VOK", "CAT~1.VOK", "LONGNA~1.VOK"}},
      {"a file replaced by a directory",
       [](const auto& d) {
         fs::remove(d.path("cat.vok"));
         d.mkdir("cat.vok");
       },
       {"CAT.VOK", "CAT~1.VOK", "LONGNA~1.VOK"}},
  };
  dir.write("cat.vok", "c");
  dir.write("long name 1.vok", "1");
  EXPECT_EQ(listing(), (Names{"CAT.VOK", "LONGNA~1.VOK"}));
  for (const auto& c : changes) {
    c.make(dir);
    EXPECT_EQ(listing(), c.want) << c.what;
  }
  // The lookups follow too: Cat.vok now comes first in byte order.
  EXPECT_EQ(read_dos("A:\\CAT.VOK"), "C");
  EXPECT_EQ(read_dos("A:\\LONGNA~1.VOK"), "2");
}

TEST_F(DriveTest, AValidNameIsFoundAmongItsCaseVariantsInByteOrder) {
  struct look {
    const char* create;  // made just before the look
    const char* query;
    const char* want;
  } looks[] = {
      {"pic.vok", "PIC.VOK", "pic.vok"},
      {"pIc.vok", "pic.vok", "pIc.vok"},  // comes first: "I" < "i"
      {"PIC.VOK", "Pic.Vok", "PIC.VOK"},
      {nullptr, "PIC~1.VOK", "pIc.vok"},  // an alias needs the table
      {nullptr, "PIC~2.VOK", "pic.vok"},
      {nullptr, "PICS.VOK", "<none>"},
      {"abcdefgh.ijk", "ABCDEFGH.IJK", "abcdefgh.ijk"},  // 2048 variants: the table
  };
  for (const auto& l : looks) {
    if (l.create != nullptr) dir.write(l.create, l.create);
    EXPECT_EQ(read_dos(std::string("A:\\") + l.query), l.want) << l.query;
  }
}

TEST_F(DriveTest, ADirectoryIsReadOnceWhileItDoesNotChange) {
  for (int i = 0; i < 50; ++i) dir.write("long name " + std::to_string(i) + ".vok", "x");
  dir.write("SUB/CAT.VOK", "c");
  dos::test::count_dir_reads();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(listing().size(), 51u);
    EXPECT_EQ(read_dos("A:\\LONGNA~9.VOK"), "x");
    EXPECT_EQ(read_dos("A:\\SUB\\CAT.VOK"), "c");
  }
  // The valid names SUB and CAT.VOK were looked at without a read.
  EXPECT_EQ(dos::test::dir_reads(), (std::map<std::string, int>{{dir.path().string(), 1}}));
  dir.write("long name 50.vok", "x");
  EXPECT_EQ(listing().size(), 52u);
  EXPECT_EQ(dos::test::dir_reads().at(dir.path().string()), 2);
}

}  // namespace
