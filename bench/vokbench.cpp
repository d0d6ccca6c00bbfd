// vokbench: times whole runs of vokhead rewriting a large picture file in
// pipe mode, interleaved with a plain copy of the same file (cat on a tmpfs,
// dd with conv=fsync on a disk), and reads the peak resident memory of every
// run from wait4. After each rewrite the file is compared with the original
// byte for byte; any difference ends the benchmark at once.
//
// Exit status: 0 when the goals were met, 1 when they were not, 2 when the
// benchmark itself could not be run or a rewrite went wrong.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"

namespace {

using bench::fail;
using bench::median;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr double kRatioGoal = 1.3;
constexpr long kRssGoalKib = 8 * 1024;

// The picture's two header lines; the picture data follows them.
constexpr std::string_view kLine1 = "VOKCG1 Drawn by BENCH\r\n";
constexpr std::string_view kLine2 = "speed and memory benchmark\r\n";
// Keys for the pipe-mode run: the file name, then Enter on the author and
// on the comment, leaving both as they are.
constexpr std::string_view kKeys = "CAT.VOK\r\r\r";
constexpr const char* kPicture = "CAT.VOK";

std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// --- running a child ---

struct run_result {
  double wall_s = 0;
  double user_s = 0;
  double sys_s = 0;
  long maxrss_kib = 0;
  int status = 0;  // as wait4 gives it
};

struct child_setup {
  int stdin_fd = -1;                  // -1: /dev/null
  int stdout_fd = -1;                 // -1: inherit
  int stderr_fd = -1;                 // -1: inherit
  const char* stdout_path = nullptr;  // opened (created, emptied) by the child
  const char* cwd = nullptr;
};

double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}
double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
}

// Forks, sets up the child's standard streams and directory, execs argv and
// waits. The wall time runs from just before the fork to the end of wait4,
// so it holds the whole run of the command, start-up and exit included.
run_result run_child(const std::vector<std::string>& args, const child_setup& setup) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) fail("fork: %s", std::strerror(errno));
  if (pid == 0) {
    int in = setup.stdin_fd;
    if (in < 0) in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(126);
    int out = setup.stdout_fd;
    if (setup.stdout_path != nullptr)
      out = open(setup.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (setup.stdout_path != nullptr && out < 0) _exit(126);
    if (out >= 0 && dup2(out, 1) < 0) _exit(126);
    if (setup.stderr_fd >= 0 && dup2(setup.stderr_fd, 2) < 0) _exit(126);
    if (setup.cwd != nullptr && chdir(setup.cwd) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4: %s", std::strerror(errno));
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);

  run_result r;
  r.wall_s = seconds(end) - seconds(start);
  r.user_s = seconds(usage.ru_utime);
  r.sys_s = seconds(usage.ru_stime);
  r.maxrss_kib = usage.ru_maxrss;
  r.status = status;
  return r;
}

bool exited_ok(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describe_status(int status) {
  char text[64];
  if (WIFEXITED(status))
    std::snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    std::snprintf(text, sizeof text, "killed by signal %d", WTERMSIG(status));
  else
    std::snprintf(text, sizeof text, "wait status 0x%x", static_cast<unsigned>(status));
  return text;
}

// --- files ---

void write_all(int fd, const unsigned char* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fail("writing %s: %s", path.c_str(), std::strerror(errno));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Writes the two header lines and `data_bytes` of pseudo-random picture data
// (every byte value occurs). The same seed gives the same file every time.
// The work buffer is mapped and unmapped here so that it does not stay in
// this process's resident set, which forked children start from.
void make_picture(const std::string& path, std::uint64_t data_bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("creating %s: %s", path.c_str(), std::strerror(errno));
  write_all(fd, reinterpret_cast<const unsigned char*>(kLine1.data()), kLine1.size(), path);
  write_all(fd, reinterpret_cast<const unsigned char*>(kLine2.data()), kLine2.size(), path);

  constexpr std::size_t kChunk = kMiB;
  void* mem = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) fail("mmap: %s", std::strerror(errno));
  auto* chunk = static_cast<unsigned char*>(mem);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t left = data_bytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    for (std::size_t i = 0; i < n; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::uint64_t v = x;
      for (std::size_t k = 0; k < 8 && i + k < n; ++k, v >>= 8)
        chunk[i + k] = static_cast<unsigned char>(v);
    }
    write_all(fd, chunk, n, path);
    left -= n;
  }
  munmap(mem, kChunk);
  if (::fsync(fd) != 0) fail("syncing %s: %s", path.c_str(), std::strerror(errno));
  if (close(fd) != 0) fail("closing %s: %s", path.c_str(), std::strerror(errno));
}

struct stat stat_or_fail(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) fail("stat %s: %s", path.c_str(), std::strerror(errno));
  return st;
}

// The first entry of the directory other than `keep` ("" when none): a copy
// of the run left behind, private (.DAXOTEMP.XXXXXX) or kept (DAXOTEMP.TMP).
std::string stray_entry(const std::string& dir, const char* keep) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail("opendir %s: %s", dir.c_str(), std::strerror(errno));
  std::string found;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
        std::strcmp(e->d_name, keep) != 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

void remove_if_there(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    fail("removing %s: %s", path.c_str(), std::strerror(errno));
}

// Prints the tail of a run's console output with control bytes made visible.
void show_log(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  char text[2048];
  const off_t size = lseek(fd, 0, SEEK_END);
  const off_t from = size > static_cast<off_t>(sizeof text) ? size - sizeof text : 0;
  const ssize_t n = pread(fd, text, sizeof text, from);
  close(fd);
  std::fprintf(stderr, "--- last %zd bytes of vokhead's output (%s) ---\n", n < 0 ? 0 : n,
               path.c_str());
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n')
      std::fputc('\n', stderr);
    else if (c < 0x20 || c == 0x7F)
      std::fprintf(stderr, "^%c", c == 0x7F ? '?' : c + 0x40);
    else
      std::fputc(c, stderr);
  }
  std::fputs("\n---\n", stderr);
}

// --- statistics ---

struct series {
  std::vector<double> wall, user, sys;
  long max_rss_kib = 0;
  void add(const run_result& r) {
    wall.push_back(r.wall_s);
    user.push_back(r.user_s);
    sys.push_back(r.sys_s);
    max_rss_kib = std::max(max_rss_kib, r.maxrss_kib);
  }
};

void print_series(const char* label, const series& s, std::uint64_t bytes) {
  const double med = median(s.wall);
  std::printf("  %-21s median %6.3f s %6.0f MiB/s   user %.3f s  sys %.3f s   peak RSS %ld KiB\n",
              label, med, static_cast<double>(bytes) / kMiB / med, median(s.user), median(s.sys),
              s.max_rss_kib);
  std::vector<double> sorted = s.wall;
  std::sort(sorted.begin(), sorted.end());
  std::printf("  %-21s", "  runs, sorted (s)");
  for (const double t : sorted) std::printf(" %.3f", t);
  std::printf("\n");
}

// --- one benchmark: a file size in a directory, against one copy command ---

enum class copier { cat, dd_fsync };

struct scenario {
  const char* title;
  std::string dir;  // an empty directory of its own on the file system under test
  std::uint64_t data_bytes;
  int rounds;
  copier copy;
};

struct outcome {
  double ratio = 0;
  long rewrite_rss_kib = 0;
};

outcome run_scenario(const scenario& sc, const std::string& vokhead) {
  const std::uint64_t file_bytes = kLine1.size() + kLine2.size() + sc.data_bytes;
  if (mkdir(sc.dir.c_str(), 0755) != 0 && errno != EEXIST)
    fail("mkdir %s: %s", sc.dir.c_str(), std::strerror(errno));
  struct statvfs fs {};
  if (statvfs(sc.dir.c_str(), &fs) != 0)
    fail("statvfs %s: %s", sc.dir.c_str(), std::strerror(errno));
  const std::uint64_t need = 4 * file_bytes + 16 * kMiB;
  if (static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < need)
    fail("%s has less than the %llu MiB free this benchmark needs", sc.dir.c_str(),
         static_cast<unsigned long long>(need / kMiB));

  const std::string original = join(sc.dir, "original.vok");
  const std::string run_dir = join(sc.dir, "run");
  const std::string picture = join(run_dir, kPicture);
  const std::string copy_out = join(sc.dir, "copy.out");
  const std::string log = join(sc.dir, "vokhead.log");
  if (mkdir(run_dir.c_str(), 0755) != 0 && errno != EEXIST)
    fail("mkdir %s: %s", run_dir.c_str(), std::strerror(errno));

  std::printf("\n== %s: %s, %llu MiB of picture data (%llu bytes in the file), %d rounds ==\n",
              sc.title, sc.dir.c_str(), static_cast<unsigned long long>(sc.data_bytes / kMiB),
              static_cast<unsigned long long>(file_bytes), sc.rounds);
  std::fflush(stdout);
  make_picture(original, sc.data_bytes);
  make_picture(picture, sc.data_bytes);

  const std::vector<std::string> cmp_args = {"cmp", "--", original, picture};
  std::vector<std::string> copy_args;
  child_setup copy_setup;
  if (sc.copy == copier::cat) {
    copy_args = {"cat", "--", picture};
    copy_setup.stdout_path = copy_out.c_str();
  } else {
    copy_args = {"dd", "if=" + picture, "of=" + copy_out, "bs=1M", "conv=fsync", "status=none"};
  }
  const char* copy_label = sc.copy == copier::cat ? "cat copy" : "dd copy (conv=fsync)";

  auto rewrite = [&](series* s) {
    int keys[2];
    if (pipe2(keys, O_CLOEXEC) != 0) fail("pipe: %s", std::strerror(errno));
    if (write(keys[1], kKeys.data(), kKeys.size()) != static_cast<ssize_t>(kKeys.size()))
      fail("writing the keys: %s", std::strerror(errno));
    close(keys[1]);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) fail("creating %s: %s", log.c_str(), std::strerror(errno));
    const struct stat before = stat_or_fail(picture);

    child_setup setup;
    setup.stdin_fd = keys[0];
    setup.stdout_fd = out;
    setup.stderr_fd = out;
    setup.cwd = run_dir.c_str();
    const run_result r = run_child({vokhead}, setup);
    close(keys[0]);
    close(out);

    if (!exited_ok(r.status)) {
      show_log(log);
      fail("vokhead ended with %s instead of 0", describe_status(r.status).c_str());
    }
    if (const std::string stray = stray_entry(run_dir, kPicture); !stray.empty()) {
      show_log(log);
      fail("vokhead left %s behind", join(run_dir, stray).c_str());
    }
    const struct stat after = stat_or_fail(picture);
    if (after.st_ino == before.st_ino && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec) {
      show_log(log);
      fail("vokhead did not rewrite %s", picture.c_str());
    }
    const run_result c = run_child(cmp_args, child_setup{});
    if (!exited_ok(c.status)) {
      show_log(log);
      fail("the rewritten %s is NOT byte-identical to the original (cmp: %s)", picture.c_str(),
           describe_status(c.status).c_str());
    }
    if (s != nullptr) s->add(r);
  };
  auto copy = [&](series* s) {
    const run_result r = run_child(copy_args, copy_setup);
    if (!exited_ok(r.status))
      fail("%s ended with %s", copy_args[0].c_str(), describe_status(r.status).c_str());
    if (static_cast<std::uint64_t>(stat_or_fail(copy_out).st_size) != file_bytes)
      fail("%s made a copy of the wrong size", copy_args[0].c_str());
    if (s != nullptr) s->add(r);
  };

  // One untimed round first, then the timed rounds, each command going
  // first in every other round.
  rewrite(nullptr);
  copy(nullptr);
  series rw, cp;
  for (int i = 0; i < sc.rounds; ++i) {
    if (i % 2 == 0) {
      rewrite(&rw);
      copy(&cp);
    } else {
      copy(&cp);
      rewrite(&rw);
    }
  }

  print_series("vokhead rewrite", rw, file_bytes);
  print_series(copy_label, cp, file_bytes);
  outcome o;
  o.ratio = median(rw.wall) / median(cp.wall);
  o.rewrite_rss_kib = rw.max_rss_kib;
  const double min_ratio = *std::min_element(rw.wall.begin(), rw.wall.end()) /
                           *std::min_element(cp.wall.begin(), cp.wall.end());
  // The two runs of a round ran side by side, under the same load.
  std::vector<double> paired;
  for (std::size_t i = 0; i < rw.wall.size(); ++i) paired.push_back(rw.wall[i] / cp.wall[i]);
  std::printf("  ratio rewrite/copy    %.2f of the medians\n", o.ratio);
  std::printf(
      "    (for comparison     %.2f of the fastest runs, %.2f the median of the rounds'"
      " ratios)\n",
      min_ratio, median(paired));
  std::printf("  all %d rewrites gave the file back byte for byte\n", sc.rounds + 1);

  remove_if_there(original);
  remove_if_there(picture);
  remove_if_there(copy_out);
  remove_if_there(log);
  rmdir(run_dir.c_str());
  rmdir(sc.dir.c_str());
  return o;
}

// The peak resident memory a trivial command shows through the same fork
// and exec: the floor under every figure above.
long rss_floor() {
  long floor_kib = 0;
  for (int i = 0; i < 3; ++i) {
    const run_result r = run_child({"true"}, child_setup{});
    if (!exited_ok(r.status)) fail("true ended with %s", describe_status(r.status).c_str());
    floor_kib = std::max(floor_kib, r.maxrss_kib);
  }
  return floor_kib;
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: vokbench --vokhead PATH --tmpfs DIR [--disk DIR] [--size-mib N] [--small-mib N]\n"
      "                [--rounds N] [--disk-rounds N]\n"
      "  --vokhead PATH   the vokhead binary to time\n"
      "  --tmpfs DIR      an empty directory on a tmpfs (the goals are measured there)\n"
      "  --disk DIR       an empty directory on a disk (for information; left out if not given)\n"
      "  --size-mib N     picture data of the large file, MiB (default 256)\n"
      "  --small-mib N    picture data of the small file, MiB (default 16)\n"
      "  --rounds N       timed rounds of each command on the tmpfs (default 21)\n"
      "  --disk-rounds N  timed rounds of each command on the disk (default 7)\n",
      stderr);
  std::exit(2);
}

std::uint64_t number(const char* text, std::uint64_t low, std::uint64_t high) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) usage();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::string vokhead, tmpfs, disk;
  std::uint64_t size_mib = 256, small_mib = 16;
  int rounds = 21, disk_rounds = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "--vokhead")
      vokhead = v;
    else if (a == "--tmpfs")
      tmpfs = v;
    else if (a == "--disk")
      disk = v;
    else if (a == "--size-mib")
      size_mib = number(v, 1, 4096);
    else if (a == "--small-mib")
      small_mib = number(v, 1, 4096);
    else if (a == "--rounds")
      rounds = static_cast<int>(number(v, 1, 101));
    else if (a == "--disk-rounds")
      disk_rounds = static_cast<int>(number(v, 1, 101));
    else
      usage();
  }
  if (vokhead.empty() || tmpfs.empty()) usage();
  // The rewrite runs in a directory of its own, so the binary is named by
  // its absolute path.
  char* absolute = realpath(vokhead.c_str(), nullptr);
  if (absolute == nullptr || access(absolute, X_OK) != 0)
    fail("%s is no executable: %s", vokhead.c_str(), std::strerror(errno));
  vokhead = absolute;
  std::free(absolute);

  std::printf("vokhead: %s\n", vokhead.c_str());
  const long floor_kib = rss_floor();
  std::printf("peak RSS of `true` run the same way (the floor of every RSS below): %ld KiB\n",
              floor_kib);

  const outcome large = run_scenario(
      {"tmpfs, large file", join(tmpfs, "large"), size_mib * kMiB, rounds, copier::cat}, vokhead);
  const outcome small = run_scenario(
      {"tmpfs, small file", join(tmpfs, "small"), small_mib * kMiB, rounds, copier::cat}, vokhead);
  bool disk_done = false;
  outcome on_disk;
  if (!disk.empty()) {
    on_disk = run_scenario({"disk, for information", join(disk, "large"), size_mib * kMiB,
                            disk_rounds, copier::dd_fsync},
                           vokhead);
    disk_done = true;
  }

  const bool ratio_ok = large.ratio <= kRatioGoal;
  const bool rss_large_ok = large.rewrite_rss_kib < kRssGoalKib;
  const bool rss_small_ok = small.rewrite_rss_kib < kRssGoalKib;
  std::printf("\n== goals ==\n");
  std::printf("  rewrite time / cat time, %llu MiB on the tmpfs:  %.2f  (goal <= %.1f)  %s\n",
              static_cast<unsigned long long>(size_mib), large.ratio, kRatioGoal,
              ratio_ok ? "met" : "NOT MET");
  std::printf("  peak RSS of the rewrite, %llu MiB file:          %ld KiB (goal < %ld KiB)  %s\n",
              static_cast<unsigned long long>(size_mib), large.rewrite_rss_kib, kRssGoalKib,
              rss_large_ok ? "met" : "NOT MET");
  std::printf("  peak RSS of the rewrite, %llu MiB file:           %ld KiB (goal < %ld KiB)  %s\n",
              static_cast<unsigned long long>(small_mib), small.rewrite_rss_kib, kRssGoalKib,
              rss_small_ok ? "met" : "NOT MET");
  if (disk_done)
    std::printf(
        "  on the disk (information only): rewrite / dd conv=fsync = %.2f, peak RSS %ld KiB\n",
        on_disk.ratio, on_disk.rewrite_rss_kib);
  const bool all_ok = ratio_ok && rss_large_ok && rss_small_ok;
  std::printf("\nRESULT: %s\n", all_ok ? "all goals met" : "GOALS NOT MET");
  return all_ok ? 0 : 1;
}
