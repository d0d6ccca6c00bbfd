// fcopy: the rest of one stream after another's bytes, inside the kernel or
// through the caller's buffer, from any offset; the holes of a sparse file
// kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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

// Copies CAT.VOK in the directory `in_dir` (`in_dos`, its DOS path) to
// OUT.TMP in `out_dir` and checks every byte.
void check(const copy_case& c, const TempDir& in_dir, const std::string& in_dos,
           const TempDir& out_dir) {
  SCOPED_TRACE(testing::Message() << "skip " << c.skip << " head " << c.head << " rest " << c.rest
                                  << " buffer " << c.buffer);
  const std::string src = data(c.skip + c.rest);
  in_dir.write("CAT.VOK", src);
  dos::stream* in = dos::fopen(in_dos.c_str(), "rb");
  dos::stream* out = dos_test::write_host(out_dir.path("OUT.TMP"));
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
  for (const auto& c : kCases) check(c, dir, "A:\\CAT.VOK", dir);
}

TEST_F(DriveTest, FcopyGoesByHandWhereTheKernelRefuses) {
  dos::test::refuse_kernel_copy();
  for (const auto& c : kCases) check(c, dir, "A:\\CAT.VOK", dir);
}

TEST(Fcopy, FromAnotherFileSystem) {
  TempDir disk;
  TempDir memory{"VK", "/dev/shm"};
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(disk.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(memory.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  dos::test::reset();  // A: is the host's root
  const std::string in = "A:" + memory.path().string() + "\\CAT.VOK";
  auto dos_path = [](std::string p) {
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  };
  for (const auto& c : kCases) check(c, memory, dos_path(in), disk);
  dos::test::reset();
}

// A file of `size` bytes that holds data only in the ranges `data` (offset,
// length), holes elsewhere.
struct layout {
  const char* what;
  off_t size;
  std::vector<std::pair<off_t, off_t>> data;
  std::size_t skip;  // bytes read from the source first
  std::size_t head;  // bytes written to the target first
};

constexpr off_t kUnit = off_t{64} << 10;  // 16 blocks of 4 KiB

const layout kLayouts[] = {
    {"holes at the start, in the middle and at the end",
     8 * kUnit,
     {{kUnit, kUnit}, {5 * kUnit, kUnit + 100}},
     0,
     0},
    {"the same, the copy shifted by a header of another length",
     8 * kUnit,
     {{kUnit, kUnit}, {5 * kUnit, kUnit + 100}},
     30,
     41},
    {"a header in the first block, holes behind it and at the end",
     8 * kUnit + 5,
     {{0, 60}, {3 * kUnit + 1, 2 * kUnit}},
     60,
     75},
    {"no holes", 3 * kUnit + 7, {{0, 3 * kUnit + 7}}, 60, 75},
};

blkcnt_t blocks_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_blocks : -1;
}

// Writes the layout's file at `path`: its data where the layout puts it,
// holes between and behind.
void write_layout(const layout& l, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [at, n] : l.data) {
    const std::string bytes = data(static_cast<std::size_t>(n));
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), n);
  }
  ASSERT_EQ(::ftruncate(fd, l.size), 0);
  ASSERT_EQ(::close(fd), 0);
}

// Writes the layout's file as CAT.VOK in `t`, copies it to OUT.TMP beside
// it and checks the copy's bytes, and with `holes` its allocated blocks.
void check_sparse(const layout& l, const TempDir& t, bool holes) {
  SCOPED_TRACE(l.what);
  const std::string src_path = t.path("CAT.VOK");
  ASSERT_NO_FATAL_FAILURE(write_layout(l, src_path));
  const std::string src = t.read("CAT.VOK");
  dos::stream* in = dos::fopen("A:\\CAT.VOK", "rb");
  dos::stream* out = dos_test::write_host(t.path("OUT.TMP"));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  std::vector<char> skipped(l.skip + 1);
  ASSERT_EQ(dos::fread(skipped.data(), l.skip, in), l.skip);
  const std::string head(l.head, 'h');
  ASSERT_EQ(dos::fwrite(head.data(), head.size(), out), head.size());
  std::vector<char> buf(2048);
  EXPECT_EQ(dos::fcopy(in, out, buf.data(), buf.size()), 0);
  EXPECT_EQ(dos::fclose(in), 0);
  EXPECT_EQ(dos::fclose(out), 0);
  EXPECT_TRUE(t.read("OUT.TMP") == head + src.substr(l.skip)) << "the copy differs";
  if (!holes) return;
  // The copy holds as many blocks as the file, give or take the blocks a
  // data range shifted off the block boundaries touches at its two ends.
  const blkcnt_t slack = static_cast<blkcnt_t>(2 * l.data.size() + 1) * 8;
  EXPECT_LE(blocks_of(t.path("OUT.TMP")), blocks_of(src_path) + slack);
  EXPECT_GE(blocks_of(t.path("OUT.TMP")), blocks_of(src_path) - slack);
}

// A file written only in its last byte takes less than its size.
bool keeps_holes(const TempDir& t) {
  const std::string p = t.path("PROBE");
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool sparse = fd >= 0 && ::pwrite(fd, "x", 1, 16 * kUnit - 1) == 1 && ::close(fd) == 0 &&
                      blocks_of(p) * 512 < 16 * kUnit;
  ::unlink(p.c_str());
  return sparse;
}

// On the disk the tests use and on a tmpfs (ext4 and tmpfs here), where
// copy_file_range alone fills the holes. Where the file system tells no
// holes, or the kernel does not copy, every byte still comes over.
TEST(Fcopy, TheHolesOfASparseFileStayHoles) {
  const struct {
    const char* what;
    void (*fault)();
    bool holes;  // the copy keeps them
  } kWays[] = {
      {"inside the kernel", nullptr, true},
      {"where no holes are told", dos::test::refuse_seek_data, false},
      {"by hand", [] { dos::test::refuse_kernel_copy(); }, false},
      {"by hand from the second piece on", [] { dos::test::refuse_kernel_copy(1); }, false},
  };
  int file_systems = 0;
  for (const char* base : {"/tmp", "/dev/shm"}) {
    SCOPED_TRACE(base);
    struct stat st {};
    if (::stat(base, &st) != 0) continue;  // no tmpfs here
    TempDir t{"VK", base};
    if (!keeps_holes(t)) continue;
    ++file_systems;
    for (const auto& way : kWays) {
      SCOPED_TRACE(way.what);
      dos::test::reset();
      dos::test::set_root(t.path().c_str());
      if (way.fault != nullptr) way.fault();
      for (const auto& l : kLayouts) check_sparse(l, t, way.holes);
    }
    dos::test::reset();
  }
  if (file_systems == 0) GTEST_SKIP() << "neither /tmp nor /dev/shm keeps holes here";
}

// A stop signal ends the copy at its next piece: fcopy fails, the copy is
// marked and holds nothing past the pieces done, inside the kernel and by
// hand alike.
TEST_F(DriveTest, FcopyStopsAtTheNextPieceWhenTheRunIsToldToStop) {
  const layout& l = kLayouts[0];  // two ranges of data: two pieces
  const off_t first_end = l.data[0].first + l.data[0].second;
  const struct {
    const char* what;
    void (*set)();
    off_t most;  // the copy's most bytes
  } kCases[] = {
      {"before the copy", [] { dos::stop_signal = SIGTERM; }, 0},
      {"during the first piece", [] { dos::test::stop_during_piece(1); }, first_end},
      {"by hand",
       [] {
         dos::test::refuse_kernel_copy();
         dos::stop_signal = SIGTERM;
       },
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    dos::test::reset();
    dos::test::set_root(dir.path().c_str());
    ASSERT_NO_FATAL_FAILURE(write_layout(l, dir.path("CAT.VOK")));
    dos::stream* in = dos::fopen("A:\\CAT.VOK", "rb");
    dos::stream* out = dos_test::write_host(dir.path("OUT.TMP"));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    c.set();
    std::vector<char> buf(2048);
    EXPECT_EQ(dos::fcopy(in, out, buf.data(), buf.size()), -1);
    EXPECT_NE(dos::ferror(out), 0);
    EXPECT_EQ(dos::ferror(in), 0);
    EXPECT_EQ(dos::fclose(in), 0);
    EXPECT_EQ(dos::fclose(out), -1);
    const std::string copied = dir.read("OUT.TMP");
    EXPECT_EQ(static_cast<off_t>(copied.size()), c.most);
    EXPECT_TRUE(copied == dir.read("CAT.VOK").substr(0, copied.size())) << "the copy differs";
  }
  dos::test::reset();
}

}  // namespace
