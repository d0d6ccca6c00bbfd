// The command line's rewrite told to stop by a signal: real runs of the
// built binary over a large picture, each signal sent while that picture's
// copy is on its way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/copy_names.h"
#include "support.h"

namespace {

using e2e::Outcome;
using e2e::TempDir;
namespace fs = e2e::fs;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kBigMiB = 200;  // the large picture's data
const std::string kHead = "ABCDEF Drawn by TARO\r\nhello\r\n";
const std::string kSmall = "PIXELS\r\n" + std::string(3000, '\x5A');

// A MiB of bytes that do not repeat within it, the large picture's data
// over and over.
const std::string& block() {
  static const std::string b = [] {
    std::string s(kMiB, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return s;
  }();
  return b;
}

void write_big(const fs::path& p) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << kHead;
  for (std::size_t i = 0; i < kBigMiB; ++i) f.write(block().data(), kMiB);
  ASSERT_TRUE(f.good()) << "cannot write " << p;
}

// The file is `head` and the large picture's data.
bool holds_big(const fs::path& p, const std::string& head) {
  std::ifstream f(p, std::ios::binary);
  std::string got(head.size(), '\0');
  if (!f.read(got.data(), static_cast<std::streamsize>(got.size())) || got != head) return false;
  std::string chunk(kMiB, '\0');
  for (std::size_t i = 0; i < kBigMiB; ++i) {
    if (!f.read(chunk.data(), kMiB) || chunk != block()) return false;
  }
  return f.peek() == std::char_traits<char>::eof();
}

// The run's private directories, and the copies in them.
std::vector<fs::path> copies(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().rfind(copy_names::kPrivatePrefix, 0) != 0) continue;
    out.push_back(e.path());
    for (const auto& in : fs::directory_iterator(e.path(), ec)) out.push_back(in.path());
  }
  return out;
}

// A tmpfs copies fast and spares the disk; /tmp where it has no room (or
// no free inodes) for the pictures and the copy.
fs::path big_base() {
  struct statvfs v {};
  if (::statvfs("/dev/shm", &v) == 0 &&
      static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize > 3 * kBigMiB * kMiB && v.f_favail > 64) {
    return "/dev/shm";
  }
  return "/tmp";
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT while the second of three pictures
// is copied: the three are one batch, so none has taken its place yet; the
// copies are removed and the first two pictures left as they were, the
// third is not started, the summary is written and the status is 128 + the
// signal's number. Each signal with another of --author, --comment and
// --apply.
TEST(Signals, AStopSignalRemovesTheCopyInFlightAndEndsTheRun) {
  const struct {
    int sig;
    std::vector<std::string> args;
    std::string head;  // the new header lines
  } kCases[] = {
      {SIGINT, {"--author=JIRO", "a.vok", "big.vok", "z.vok"}, "ABCDEF Drawn by JIRO\r\nhello\r\n"},
      {SIGTERM, {"--apply=t.tsv"}, "ABCDEF Drawn by JIRO\r\nhello\r\n"},
      {SIGHUP, {"-c", "bye", "a.vok", "big.vok", "z.vok"}, "ABCDEF Drawn by TARO\r\nbye\r\n"},
      {SIGQUIT, {"--apply=-"}, "ABCDEF Drawn by JIRO\r\nhello\r\n"},
  };
  const std::string table = "path\tauthor\na.vok\tJIRO\nbig.vok\tJIRO\nz.vok\tJIRO\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(strsignal(c.sig));
    TempDir t("vksig", big_base());
    e2e::write_file(t / "a.vok", kHead + kSmall);
    e2e::write_file(t / "z.vok", kHead + kSmall);
    e2e::write_file(t / "t.tsv", table);
    write_big(t / "big.vok");
    std::vector<std::string> argv = {VOKHEAD_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    // The signal goes once the large copy holds a MiB; `early` when it
    // went before the copy was half done, so surely before the copy could
    // take the picture's place.
    bool early = false;
    const Outcome o = e2e::run(argv, t.path(), table, 30s, {}, [&](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& p : copies(t.path())) {
          std::error_code ec;
          const std::uintmax_t size = fs::file_size(p, ec);
          if (ec || size <= kMiB) continue;
          early = size < kBigMiB * kMiB / 2;
          ::kill(pid, c.sig);
          return;
        }
        std::this_thread::sleep_for(1ms);
      }
      ADD_FAILURE() << "the large picture's copy never showed";
      ::kill(pid, c.sig);
    });

    ASSERT_TRUE(o.exited) << o.err;
    EXPECT_EQ(o.status, 128 + c.sig) << o.err;
    EXPECT_EQ(copies(t.path()).size(), 0u);
    if (early) {
      EXPECT_EQ(e2e::read_file(t / "a.vok"), kHead + kSmall);
      EXPECT_EQ(o.err,
                "vokhead: a.vok: stopped by a signal; left as it is\n"
                "vokhead: big.vok: stopped by a signal; left as it is\n"
                "0 rewritten, 0 unchanged, 2 failed\n");
      EXPECT_TRUE(holds_big(t / "big.vok", kHead)) << "the large picture changed";
      EXPECT_EQ(e2e::read_file(t / "z.vok"), kHead + kSmall);
    } else {
      // Late: the copies may have taken the pictures' places first.
      EXPECT_TRUE(e2e::read_file(t / "a.vok") == kHead + kSmall ||
                  e2e::read_file(t / "a.vok") == c.head + kSmall);
      EXPECT_TRUE(std::regex_search(o.err, std::regex("\\d rewritten, 0 unchanged, \\d failed\n$")))
          << o.err;
      EXPECT_TRUE(holds_big(t / "big.vok", kHead) || holds_big(t / "big.vok", c.head))
          << "the large picture is neither the old one nor the new one";
    }
  }
}

// While the user edits, a thread of the run's watches the picture's lease.
// It takes none of the signals the run is told to stop by: a Ctrl-C that
// reached it would be noted where the run does not look, and the run would
// wait on for keys. Each thread's mask is read from /proc while the edit
// waits.
TEST(Signals, OnlyTheRunsOwnThreadTakesTheStopSignals) {
  TempDir t("vksig");
  e2e::write_file(t / "CAT.VOK", kHead + kSmall);
  e2e::Child run(VOKHEAD_BIN, t.path());
  run.send("CAT.VOK\r");
  ASSERT_TRUE(run.wait_for_output("このＣＧの筆者：")) << run.output();
  int others = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(run.pid()) + "/task")) {
    if (task.path().filename() == std::to_string(run.pid())) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    std::uint64_t blocked = 0;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    ++others;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_NE(blocked & (std::uint64_t{1} << (sig - 1)), 0u)
          << task.path() << " takes signal " << sig;
    }
  }
  // The picture is this user's on a local file system: the lease is
  // granted, and its watcher runs.
  EXPECT_EQ(others, 1);
  run.signal(SIGINT);
  const Outcome o = run.finish();
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 130) << o.out << o.err;
  EXPECT_EQ(e2e::read_file(t / "CAT.VOK"), kHead + kSmall);
}

}  // namespace
