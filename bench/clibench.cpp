// clibench: times vokhead's command line on a tmpfs.
//
//   --list over N pictures (default 10,000) against `head -q -n 2` over the
//   same files in one process, in alternating rounds: the median of the
//   rounds' ratios beside the goal (at most 1.5), and the bytes vokhead
//   read per file (/proc/PID/io of the ended child) beside the header's
//   most, 200 bytes plus the directory.
//
//   --author over M pictures (default 1,000), the author alternating
//   between two names so that every run rewrites every file: the median
//   time per file.
//
// Exit status: 0 when the goals were met, 1 when not, 2 when the benchmark
// could not be run or a run went wrong.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"

namespace {

using bench::fail;
using bench::median;
using bench::now;
using bench::write_file;

constexpr double kListGoal = 1.5;  // --list time / head time
constexpr long kHeadBytes = 200;   // the most the two line reads take

// "BENCH0 Drawn by 山田太郎" and "縁側で昼寝する三毛猫" in Shift-JIS, each
// line ending in CR LF; the picture data follows.
const std::string kLines =
    "BENCH0 Drawn by \x8E\x52\x93\x63\x91\xBE\x98\x59\r\n"
    "\x89\x8F\x91\xA4\x82\xC5\x92\x8B\x90\x51\x82\xB7\x82\xE9\x8E\x4F\x96\xD1\x94\x4C\r\n";

struct run_result {
  double wall_s = 0;
  long read_bytes = -1;  // rchar of /proc/PID/io, -1 when unknown
};

long rchar_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  long v = -1;
  char key[32];
  long value = 0;
  while (std::fscanf(f, "%31s %ld", key, &value) == 2) {
    if (std::strcmp(key, "rchar:") == 0) v = value;
  }
  std::fclose(f);
  return v;
}

// Runs the command in `cwd`, standard output to /dev/null; fails unless it
// exits with `want`.
// With `quiet` standard error goes there too.
run_result run(const std::vector<std::string>& args, const std::string& cwd, int want,
               bool quiet = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork: %s", std::strerror(errno));
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) _exit(126);
    if (quiet && dup2(null, 2) < 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The ended child is looked at before it is reaped: its I/O counters.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) fail("waitid: %s", std::strerror(errno));
  }
  const double end = now();
  run_result r;
  r.wall_s = end - start;
  r.read_bytes = rchar_of(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid: %s", std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != want) {
    fail("%s ended with status %d (signal %d), not %d", args[0].c_str(),
         WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
         want);
  }
  return r;
}

// N pictures p00000.vok ... in `dir`, each the two lines and `data` bytes.
std::vector<std::string> make_pictures(const std::string& dir, int n, std::size_t data) {
  if (mkdir(dir.c_str(), 0755) != 0) fail("mkdir %s: %s", dir.c_str(), std::strerror(errno));
  std::string picture = kLines;
  for (std::size_t i = 0; i < data; ++i) picture += static_cast<char>((i * 131 + 7) & 0xFF);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05d.vok", i);
    names.emplace_back(name);
    write_file(dir + "/" + name, picture);
  }
  return names;
}

void print_runs(const char* label, std::vector<double> v, double scale, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("  %-26s", label);
  for (double x : v) std::printf(" %.1f", x * scale);
  std::printf(" %s\n", unit);
}

struct options {
  std::string vokhead;
  std::string tmpfs;
  int files = 10000;
  int rounds = 21;
  int author_files = 1000;
  int author_rounds = 7;
  std::size_t data = 8192;
};

options parse(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) fail("%s needs a value", a.c_str());
    const std::string v = argv[++i];
    if (a == "--vokhead") {
      o.vokhead = v;
    } else if (a == "--tmpfs") {
      o.tmpfs = v;
    } else if (a == "--files") {
      o.files = std::atoi(v.c_str());
    } else if (a == "--rounds") {
      o.rounds = std::atoi(v.c_str());
    } else if (a == "--author-files") {
      o.author_files = std::atoi(v.c_str());
    } else if (a == "--author-rounds") {
      o.author_rounds = std::atoi(v.c_str());
    } else if (a == "--data-bytes") {
      o.data = static_cast<std::size_t>(std::atol(v.c_str()));
    } else {
      fail("unknown option %s", a.c_str());
    }
  }
  if (o.vokhead.empty() || o.tmpfs.empty()) fail("--vokhead and --tmpfs are needed");
  if (o.files < 1 || o.rounds < 1 || o.author_files < 1 || o.author_rounds < 1) {
    fail("counts must be positive");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const options o = parse(argc, argv);

  // --list against head, in alternating rounds after one untimed round of each.
  const std::string list_dir = o.tmpfs + "/list";
  const std::vector<std::string> names = make_pictures(list_dir, o.files, o.data);
  std::vector<std::string> head = {"head", "-q", "-n", "2"};
  head.insert(head.end(), names.begin(), names.end());
  const std::vector<std::string> list = {o.vokhead, "--list"};
  std::printf("== --list over %d pictures of %zu bytes on the tmpfs, against head -q -n 2 ==\n",
              o.files, kLines.size() + o.data);
  run(list, list_dir, 0);
  run(head, list_dir, 0);
  std::vector<double> list_s, head_s, ratios;
  long read_most = 0;
  for (int i = 0; i < o.rounds; ++i) {
    run_result l, h;
    if (i % 2 == 0) {
      l = run(list, list_dir, 0);
      h = run(head, list_dir, 0);
    } else {
      h = run(head, list_dir, 0);
      l = run(list, list_dir, 0);
    }
    list_s.push_back(l.wall_s);
    head_s.push_back(h.wall_s);
    ratios.push_back(l.wall_s / h.wall_s);
    read_most = std::max(read_most, l.read_bytes);
  }
  print_runs("vokhead --list, sorted", list_s, 1e3, "ms");
  print_runs("head -q -n 2, sorted", head_s, 1e3, "ms");
  const double ratio = median(ratios);
  std::printf("  medians: vokhead %.1f ms, head %.1f ms\n", median(list_s) * 1e3,
              median(head_s) * 1e3);
  // What the program reads whatever it lists (the loader, the locale, the
  // conversion tables at the first Japanese text), measured over one
  // picture, is not the files'.
  const std::string one_dir = o.tmpfs + "/one";
  make_pictures(one_dir, 1, o.data);
  const long base = run(list, one_dir, 0).read_bytes;
  const double per_file = read_most < 0 || base < 0 || o.files < 2
                              ? -1
                              : static_cast<double>(read_most - base) / (o.files - 1);

  // --author over M pictures.
  const std::string author_dir = o.tmpfs + "/author";
  const std::vector<std::string> files = make_pictures(author_dir, o.author_files, o.data);
  std::printf("\n== --author over %d pictures of %zu bytes on the tmpfs ==\n", o.author_files,
              kLines.size() + o.data);
  std::vector<double> author_s;
  for (int i = 0; i <= o.author_rounds; ++i) {
    std::vector<std::string> set = {o.vokhead,
                                    i % 2 == 0 ? "--author=BENCH A" : "--author=BENCH B"};
    set.insert(set.end(), files.begin(), files.end());
    const run_result r = run(set, author_dir, 0, true);
    if (i > 0) author_s.push_back(r.wall_s / o.author_files);  // the first one is untimed
  }
  print_runs("per file, sorted", author_s, 1e6, "us");

  const bool list_ok = ratio <= kListGoal;
  const bool read_ok = per_file >= 0 && per_file <= kHeadBytes;
  std::printf("\n== goals ==\n");
  std::printf("  --list time / head time, %d files:     %.2f  (goal <= %.1f)  %s\n", o.files, ratio,
              kListGoal, list_ok ? "met" : "NOT MET");
  std::printf("  bytes --list read per file:            %.2f  (goal <= %ld, the header only)  %s\n",
              per_file, kHeadBytes, read_ok ? "met" : "NOT MET");
  std::printf("  --author, median time per file:        %.1f us  (no goal)\n",
              median(author_s) * 1e6);
  std::printf("\nRESULT: %s\n", list_ok && read_ok ? "all goals met" : "GOALS NOT MET");
  return list_ok && read_ok ? 0 : 1;
}
