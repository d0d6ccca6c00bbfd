// File streams: byte exactness, lines, buffering, write errors, and what
// opening for reading accepts.
#include "platform/dos/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/test_hooks.h"
#include "platform/dos/test_util.h"

namespace {

using dos_test::DriveTest;
using dos_test::read_dos;
using dos_test::write_host;

// Every byte value, each followed by its complement, then CR LF, ^Z and NUL.
std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) {
    s.push_back(static_cast<char>(i));
    s.push_back(static_cast<char>(255 - i));
  }
  s += "\r\n\x1a";
  // The NUL is pushed on its own because += on a C string stops at the first NUL. The result is
  // 516 bytes: 256 pairs and four closing bytes.
  s.push_back('\0');
  return s;
}

// Bytes that do not repeat with any buffer size used here.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  // A fixed seed gives the same bytes on every run. It must not be zero, or the state would stay
  // zero through every shift and xor.
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

off_t host_size(const std::string& p) {
  struct stat st {};
  // Only bytes that have left a stream's buffer count here, which lets the tests tell a buffered
  // write from one that reached the host. -1 keeps a missing file apart from an empty one.
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST_F(DriveTest, EveryByteValuePassesUnchanged) {
  const std::string bytes = all_bytes();
  dos::stream* w = write_host(dir.path("BYTES.BIN"));
  ASSERT_NE(w, nullptr);
  for (const char& c : bytes) EXPECT_EQ(dos::fwrite(&c, 1, w), 1u);
  ASSERT_EQ(dos::fclose(w), 0);
  EXPECT_EQ(dir.read("BYTES.BIN"), bytes);

  EXPECT_EQ(read_dos("A:\\BYTES.BIN"), bytes);

  dos::stream* r = dos::fopen("A:\\BYTES.BIN", "rb");
  ASSERT_NE(r, nullptr);
  // Asking for ten bytes more than the file holds takes fread to the end of the file: after 516
  // bytes the next read returns 0, sets eof and ends the loop.
  std::string back(bytes.size() + 10, '?');
  EXPECT_EQ(dos::fread(back.data(), back.size(), r), bytes.size());
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  // eof stays set, so both calls return -1 without another read, and reaching the end does not
  // mark the stream as failed.
  EXPECT_EQ(dos::fgetc(r), -1);
  EXPECT_EQ(dos::fgetc(r), -1);
  EXPECT_EQ(dos::ferror(r), 0);
  EXPECT_EQ(dos::fclose(r), 0);
}

TEST_F(DriveTest, BlocksAndBytesMixInOrderWhateverTheBuffer) {
  const std::string data = noise(100000);
  const std::size_t steps[] = {1, 7, 4096, 5000, 1, 2048, 65536, 3};
  // Sizes 0 and 1 send every write straight to the file. 16383 is no multiple of a page: when that
  // buffer first fills, drain_aligned writes 12288 bytes and moves the other 4095 to the front.
  for (std::size_t buffer :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{16383}}) {
    dos::stream* w = write_host(dir.path("MIX.BIN"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(dos::setvbuf(w, buffer), 0);
    std::size_t at = 0;
    for (int k = 0; at < data.size(); ++k) {
      const std::size_t n = std::min(steps[k % std::size(steps)], data.size() - at);
      ASSERT_EQ(dos::fwrite(data.data() + at, n, w), n);
      at += n;
    }
    ASSERT_EQ(dos::fclose(w), 0);
    ASSERT_EQ(dir.read("MIX.BIN"), data) << "buffer " << buffer;

    dos::stream* r = dos::fopen("A:\\MIX.BIN", "rb");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(dos::setvbuf(r, buffer), 0);
    std::string back;
    std::vector<char> chunk(65536);
    for (int k = 0;; ++k) {
      // Reading starts three steps further on, with 5000, so its blocks do not line up with those
      // written. The last request, 65536 at offset 83741, gets the remaining 16259 bytes and ends
      // the loop.
      const std::size_t n = steps[(k + 3) % std::size(steps)];
      if (n == 1) {
        const int c = dos::fgetc(r);
        if (c < 0) break;
        back.push_back(static_cast<char>(c));
      } else {
        const std::size_t got = dos::fread(chunk.data(), n, r);
        back.append(chunk.data(), got);
        if (got < n) break;
      }
    }
    EXPECT_EQ(dos::ferror(r), 0);
    dos::fclose(r);
    EXPECT_EQ(back, data) << "buffer " << buffer;
  }
}

TEST_F(DriveTest, AFullBufferIsExactlyTheSizeGiven) {
  dos::stream* s = write_host(dir.path("BUF.BIN"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 10), 0);
  for (const char c : std::string("abcdefghi")) ASSERT_EQ(dos::fwrite(&c, 1, s), 1u);
  EXPECT_EQ(host_size(dir.path("BUF.BIN")), 0);
  ASSERT_EQ(dos::fwrite("j", 1, s), 1u);  // the tenth byte fills it
  // Rounding to a page does not hold these bytes back: 10 rounded down to a multiple of 4096 is 0,
  // which is not past pos, so drain_aligned drains all ten.
  EXPECT_EQ(host_size(dir.path("BUF.BIN")), 10);
  ASSERT_EQ(dos::fwrite("k", 1, s), 1u);
  EXPECT_EQ(host_size(dir.path("BUF.BIN")), 10);
  ASSERT_EQ(dos::fflush(s), 0);
  EXPECT_EQ(host_size(dir.path("BUF.BIN")), 11);
  ASSERT_EQ(dos::fwrite("l", 1, s), 1u);
  EXPECT_EQ(host_size(dir.path("BUF.BIN")), 11);
  ASSERT_EQ(dos::fsync(s), 0);
  EXPECT_EQ(host_size(dir.path("BUF.BIN")), 12);
  EXPECT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(dir.read("BUF.BIN"), "abcdefghijkl");
}

// The file is changed under a reading stream: bytes already in its buffer
// come out old, later ones new, which shows how much it read ahead.
std::string read_with_change(const dos_test::TempDir& dir, std::size_t buffer, bool fail) {
  dir.write("R.BIN", "0123456789ABCDEF");
  dos::stream* s = dos::fopen("A:\\R.BIN", "rb");
  if (s == nullptr) return "<none>";
  if (fail) dos::test::fail_setvbuf(1);
  const int rc = dos::setvbuf(s, buffer);
  std::string out;
  // This first fgetc fills the buffer while the file still holds its old bytes.
  out.push_back(static_cast<char>(dos::fgetc(s)));
  const int fd = ::open(dir.path("R.BIN").c_str(), O_WRONLY);
  // Same length and same offsets: each place yields its digit or its letter, depending on whether
  // it was read before or after this write.
  EXPECT_EQ(::pwrite(fd, "abcdefghijklmnop", 16, 0), 16);
  ::close(fd);
  for (int c; (c = dos::fgetc(s)) >= 0;) out.push_back(static_cast<char>(c));
  dos::fclose(s);
  return (rc == 0 ? "ok:" : "refused:") + out;
}

TEST_F(DriveTest, ReadingBuffersHoldExactlyTheirSize) {
  // With 4 bytes the first read takes 0123 and the next starts at e. Sizes 1 and 0 give the same
  // result, as a one-byte buffer is empty again after each fgetc.
  EXPECT_EQ(read_with_change(dir, 4, false), "ok:0123efghijklmnop");
  EXPECT_EQ(read_with_change(dir, 1, false), "ok:0bcdefghijklmnop");
  EXPECT_EQ(read_with_change(dir, 0, false), "ok:0bcdefghijklmnop");
  EXPECT_EQ(read_with_change(dir, 100, false), "ok:0123456789ABCDEF");
}

TEST_F(DriveTest, ABufferThatCannotBeHadLeavesTheStreamUnbuffered) {
  // setvbuf frees the old buffer before it tries for the new one. Had the default 4096 bytes
  // stayed, all sixteen old bytes would come out.
  EXPECT_EQ(read_with_change(dir, 16383, true), "refused:0bcdefghijklmnop");
  // SIZE_MAX is above kMaxBuffer, so this is refused without the hook.
  EXPECT_EQ(read_with_change(dir, SIZE_MAX, false), "refused:0bcdefghijklmnop");

  dos::stream* s = write_host(dir.path("W.BIN"));
  ASSERT_NE(s, nullptr);
  dos::test::fail_setvbuf(1);
  EXPECT_NE(dos::setvbuf(s, 16384), 0);
  EXPECT_EQ(dos::fwrite("x", 1, s), 1u);
  EXPECT_EQ(host_size(dir.path("W.BIN")), 1);
  EXPECT_EQ(dos::fwrite("yz", 2, s), 2u);
  EXPECT_EQ(host_size(dir.path("W.BIN")), 3);
  EXPECT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(dir.read("W.BIN"), "xyz");
}

TEST_F(DriveTest, AChangeOfBufferKeepsThePlace) {
  dir.write("P.BIN", "0123456789");
  dos::stream* s = dos::fopen("A:\\P.BIN", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fgetc(s), '0');
  EXPECT_EQ(dos::fgetc(s), '1');
  // The first fgetc read all ten bytes and eight are still unread, so setvbuf seeks back by 8 and
  // pos goes from 10 to 2.
  ASSERT_EQ(dos::setvbuf(s, 3), 0);
  EXPECT_EQ(dos::fgetc(s), '2');
  ASSERT_EQ(dos::setvbuf(s, 0), 0);
  EXPECT_EQ(dos::fgetc(s), '3');
  dos::fclose(s);

  dos::stream* w = write_host(dir.path("Q.BIN"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(dos::fwrite("a", 1, w), 1u);
  // The buffered "a" must be drained before its buffer is freed, or it would be lost.
  ASSERT_EQ(dos::setvbuf(w, 2), 0);
  ASSERT_EQ(dos::fwrite("b", 1, w), 1u);
  ASSERT_EQ(dos::fwrite("c", 1, w), 1u);
  EXPECT_EQ(dos::fclose(w), 0);
  EXPECT_EQ(dir.read("Q.BIN"), "abc");
}

TEST_F(DriveTest, AStreamDoesOnlyWhatItWasOpenedFor) {
  dir.write("R.TXT", "r");
  dos::stream* r = dos::fopen("A:\\R.TXT", "rb");
  ASSERT_NE(r, nullptr);
  // fwrite marks a reading stream before it touches the descriptor, and fclose then returns -1
  // because of that mark.
  EXPECT_EQ(dos::fwrite("x", 1, r), 0u);
  EXPECT_NE(dos::ferror(r), 0);
  EXPECT_EQ(dos::fclose(r), -1);
  EXPECT_EQ(dir.read("R.TXT"), "r");

  dos::stream* w = write_host(dir.path("W.TXT"));
  ASSERT_NE(w, nullptr);
  // The read window of a writing stream is empty, so fgetc goes to underflow, where can_read marks
  // the stream.
  EXPECT_EQ(dos::fgetc(w), -1);
  EXPECT_NE(dos::ferror(w), 0);
  dos::fclose(w);

  // Only reading opens a file by its name.
  EXPECT_EQ(dos::fopen("A:\\R.TXT", "wb"), nullptr);
  EXPECT_EQ(dir.read("R.TXT"), "r");
  EXPECT_EQ(dos::fopen("A:\\R.TXT", "r"), nullptr);
  EXPECT_EQ(dos::fopen("A:\\R.TXT", "ab"), nullptr);
  EXPECT_EQ(dos::fopen("A:\\R.TXT", "r+b"), nullptr);
}

// Writes through a stream in a child process whose file-size limit is 1000
// bytes (SIGXFSZ ignored, so the write fails with EFBIG). The child exits
// with a bit set for every call that reported the failure.
enum : int {
  // One bit per call; all five together make 31, so no result can be taken for the 255 of a failed
  // open.
  kWriteFailed = 1,
  kFlushFailed = 2,
  kErrorSeen = 4,
  kCloseFailed = 8,
  kLaterWriteFailed = 16
};

int write_in_limited_child(const std::string& path, const std::function<int(dos::stream*)>& body) {
  // The size limit and the ignored signal hold for a whole process, so they are set in a child and
  // end with it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A write across the limit is first cut short: of 5000 bytes 1000 are stored, and write_all's
    // next call fails.
    rlimit lim{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    dos::stream* s = write_host(path);
    if (s == nullptr) ::_exit(255);
    int bits = body(s);
    // This write comes before ferror so that its failure is seen there too; fclose is last because
    // it deletes the stream.
    if (dos::fwrite("z", 1, s) != 1) bits |= kLaterWriteFailed;
    if (dos::ferror(s) != 0) bits |= kErrorSeen;
    if (dos::fclose(s) != 0) bits |= kCloseFailed;
    ::_exit(bits);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DriveTest, WriteErrorsAreReportedNeverLost) {
  // Larger than the default buffer, so fwrite goes straight to the file and sees the failure
  // itself.
  const std::string block(5000, 'b');
  struct {
    const char* how;
    std::function<int(dos::stream*)> body;
    int want;
  } cases[] = {
      {"fwrite",
       [&](dos::stream* s) {
         return dos::fwrite(block.data(), block.size(), s) != block.size() ? int{kWriteFailed} : 0;
       },
       kWriteFailed | kLaterWriteFailed | kErrorSeen | kCloseFailed},
      {"fwrite into the buffer, then fflush",
       [&](dos::stream* s) {
         int bits = 0;
         // Two blocks make 1800 bytes: over the limit of 1000, yet within the 4096 of the buffer,
         // so only the flush can fail.
         if (dos::fwrite(block.data(), 900, s) != 900) bits |= kWriteFailed;
         if (dos::fwrite(block.data(), 900, s) != 900) bits |= kWriteFailed;  // still buffered
         if (dos::fflush(s) != 0) bits |= kFlushFailed;
         return bits;
       },
       kFlushFailed | kLaterWriteFailed | kErrorSeen | kCloseFailed},
      {"fclose alone",
       [&](dos::stream* s) {
         // The 3000 bytes and the child's later "z" fit in 4000, so no call before fclose reaches
         // the file and ferror still gives 0.
         dos::setvbuf(s, 4000);
         return dos::fwrite(block.data(), 3000, s) != 3000 ? int{kWriteFailed} : 0;
       },
       kCloseFailed},  // everything stayed in the buffer until the close
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_in_limited_child(dir.path("LIMITED.BIN"), c.body), c.want) << c.how;
    EXPECT_LE(host_size(dir.path("LIMITED.BIN")), 1000) << c.how;
  }
}

TEST_F(DriveTest, ReadingNeedsAnExistingFile) {
  dir.write("ro.txt", "read-only is fine");
  ::chmod(dir.path("ro.txt").c_str(), 0444);
  dir.mkdir("sub");
  // A plain open for reading would wait for a writer of this FIFO; open_regular opens with
  // O_NONBLOCK and then turns away what is not a regular file.
  ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0666), 0);
  EXPECT_EQ(read_dos("A:\\RO.TXT"), "read-only is fine");
  for (const char* path : {"A:\\MISSING", "A:\\SUB", "A:\\FIFO", "A:\\SUB\\..", "A:\\NODIR\\X"}) {
    EXPECT_EQ(dos::fopen(path, "rb"), nullptr) << path;
  }
}

TEST_F(DriveTest, OpensCanBeMadeToFail) {
  dir.write("F", "f");
  dos::test::fail_opens(2);
  EXPECT_EQ(dos::fopen("A:\\F", "rb"), nullptr);
  EXPECT_EQ(dos::fopen("A:\\F", "rb"), nullptr);
  EXPECT_EQ(read_dos("A:\\F"), "f");

  // Five failures are armed and none used, so the read below succeeds only if reset drops them.
  dos::test::fail_opens(5);
  dos::test::reset();
  dos::test::set_root(dir.path().c_str());
  EXPECT_EQ(read_dos("A:\\F"), "f");
}

}  // namespace
