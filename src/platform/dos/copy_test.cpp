// fcopy: the rest of one stream after another's bytes, inside the kernel or
// through the caller's buffer, from any offset.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos/stream.h"
#include "platform/dos/test_hooks.h"
#include "platform/dos/test_util.h"

namespace {

using dos_test::DriveTest;
using dos_test::TempDir;

std::string data(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

struct copy_case {
  std::size_t skip;    // bytes read from the source first, one by one
  std::size_t head;    // bytes written to the target first
  std::size_t rest;    // bytes of the source after `skip`
  std::size_t buffer;  // both streams' buffers (0: none)
};

// Copies in the directory `in_dir` (source CAT.VOK) to OUT.TMP in `out_dir`
// (both DOS paths) and checks every byte.
void check(const copy_case& c, const TempDir& in_dir, const std::string& in_dos,
           const TempDir& out_dir, const std::string& out_dos) {
  SCOPED_TRACE(testing::Message() << "skip " << c.skip << " head " << c.head << " rest " << c.rest
                                  << " buffer " << c.buffer);
  const std::string src = data(c.skip + c.rest);
  in_dir.write("CAT.VOK", src);
  dos::stream* in = dos::fopen(in_dos.c_str(), "rb");
  dos::stream* out = dos::fopen(out_dos.c_str(), "wb");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(dos::setvbuf(in, c.buffer), 0);
  ASSERT_EQ(dos::setvbuf(out, c.buffer), 0);
  for (std::size_t i = 0; i < c.skip; ++i)
    ASSERT_EQ(dos::fgetc(in), static_cast<unsigned char>(src[i]));
  const std::string head(c.head, 'h');
  ASSERT_EQ(dos::fwrite(head.data(), head.size(), out), head.size());
  std::vector<char> buf(2048);
  EXPECT_EQ(dos::fcopy(in, out, buf.data(), buf.size()), 0);
  EXPECT_EQ(dos::fgetc(in), -1);
  EXPECT_EQ(dos::ferror(in), 0);
  EXPECT_EQ(dos::fclose(in), 0);
  EXPECT_EQ(dos::fclose(out), 0);
  EXPECT_TRUE(out_dir.read("OUT.TMP") == head + src.substr(c.skip)) << "the copy differs";
}

const copy_case kCases[] = {
    {0, 0, 0, 4096},           {0, 0, 1, 4096},
    {37, 41, 2047, 0x3FFF},    {38, 43, 2048, 0x4000},
    {1, 1, 2049, 0},           {16383, 45, 16385, 0x3FFF},
    {55, 57, 1 << 20, 0x3FFF}, {4097, 4095, 300001, 4096},
    {3, 5, 70001, 0x4000},
};

TEST_F(DriveTest, FcopyCopiesTheRestAfterAnyHeaderLength) {
  for (const auto& c : kCases) check(c, dir, "A:\\CAT.VOK", dir, "A:\\OUT.TMP");
}

TEST_F(DriveTest, FcopyGoesByHandWhereTheKernelRefuses) {
  dos::test::refuse_kernel_copy();
  for (const auto& c : kCases) check(c, dir, "A:\\CAT.VOK", dir, "A:\\OUT.TMP");
}

TEST(Fcopy, FromAnotherFileSystem) {
  TempDir disk;
  TempDir memory{"/dev/shm"};
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(disk.root().c_str(), &a), 0);
  ASSERT_EQ(::stat(memory.root().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  dos::test::reset();  // A: is the host's root
  const std::string in = "A:" + memory.root().string() + "\\CAT.VOK";
  const std::string out = "A:" + disk.root().string() + "\\OUT.TMP";
  auto dos_path = [](std::string p) {
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  };
  for (const auto& c : kCases) check(c, memory, dos_path(in), disk, dos_path(out));
  dos::test::reset();
}

}  // namespace
