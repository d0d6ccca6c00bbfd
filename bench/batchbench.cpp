// batchbench: the command line's rewrites in batches, and --list over many
// files, against the plain tools. Each figure is the median of the ratios
// of rounds in which the two commands ran one after the other (taking turns
// to go first, after one untimed round of each), printed beside its goal:
//
//   -a/cp      `vokhead -a` over N pictures of 50 KiB against `cp` of them
//              into a new directory and one `sync`, N = 1,000 and 10,000,
//              on the disk and on the tmpfs (and on a slow medium, --slow)
//   -a/durable `vokhead -a` over 1,000 pictures on the tmpfs against the
//              durable program: the same rewrites, each synced on its own,
//              in one process with no checks
//   floor      for information beside each of these: the durable
//              program's --batch (the batched order, no checks) against
//              the same cp or durable program
//   --apply    `vokhead --apply` of a table of 10,000 rows against `-a`
//              over the same files, on the tmpfs
//   RSS        the peak RSS of `-a` over 20,000 pictures
//   --list     `vokhead --list` over 100,000 pictures against `head -q -n
//              2` over the same files: a directory operand against the
//              files, and the same batches of file operands for both
//
// Every rewrite run is checked: its summary line, the number of entries
// left in the directory and a sample of the files byte for byte; a copy's
// sample likewise. What a round needs first (removing the last copy, a
// syncfs so that no earlier writes are left to the timed run) is not
// timed.
//
//   batchbench --vokhead PATH --durable PATH --tmpfs DIR [--disk DIR]
//              [--slow DIR] [--rounds N] [--big-rounds N] [--list-files N]
//              [--rss-files N] [--apply-files N] [--argv-bytes N]
//
// Exit status: 0 all goals met, 1 one was not, 2 the benchmark failed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"

namespace {

using bench::fail;
using bench::median;
using bench::now;
using bench::write_file;

constexpr std::size_t kPictureBytes = 50 * 1024;
// The first line's tag and its fixed part; the author follows.
const std::string kLine1 = "BENCH0 Drawn by ";
// The author the pictures are made with: 山田太郎 in Shift-JIS.
const std::string kFirstAuthor = "\x8E\x52\x93\x63\x91\xBE\x98\x59";
// The second line: 縁側で昼寝する三毛猫 in Shift-JIS.
const std::string kLine2 =
    "\x89\x8F\x91\xA4\x82\xC5\x92\x8B\x90\x51\x82\xB7\x82\xE9\x8E\x4F\x96\xD1\x94\x4C\r\n";
const char* const kAuthors[] = {"BENCH A", "BENCH B"};

struct run_result {
  double s = 0;
  long rss_kib = 0;
};

std::string scratch;  // a directory for the runs' standard error and tables

std::string read_all(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) fail("open %s: %s", path.c_str(), std::strerror(errno));
  char b[65536];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
  std::fclose(f);
  return s;
}

// Runs argv in `cwd`, standard input /dev/null, standard output to `out`
// and standard error to `err` (files, created or emptied); fails unless it
// exits with 0.
run_result run(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& out = "/dev/null", const std::string& err = "") {
  const std::string err_path = err.empty() ? scratch + "/stderr" : err;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork: %s", std::strerror(errno));
  if (pid == 0) {
    const int i = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) fail("wait4: %s", std::strerror(errno));
  }
  run_result r;
  r.s = now() - start;
  r.rss_kib = ru.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string said = read_all(err_path);
    if (said.size() > 2000) said = said.substr(0, 2000) + "...";
    fail("%s ended with status %d (signal %d) in %s; its standard error:\n%s", argv[0].c_str(),
         WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
         cwd.c_str(), said.c_str());
  }
  return r;
}

void make_dir(const std::string& p) {
  if (mkdir(p.c_str(), 0755) != 0) fail("mkdir %s: %s", p.c_str(), std::strerror(errno));
}

// Removes the files of `dir` and the directory itself (one level).
void remove_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return;
    fail("opendir %s: %s", dir.c_str(), std::strerror(errno));
  }
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (unlinkat(dirfd(d), e->d_name, 0) != 0) fail("unlink %s/%s", dir.c_str(), e->d_name);
  }
  closedir(d);
  if (rmdir(dir.c_str()) != 0) fail("rmdir %s: %s", dir.c_str(), std::strerror(errno));
}

// The entries of `dir`, "." and ".." left out.
long count_entries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail("opendir %s: %s", dir.c_str(), std::strerror(errno));
  long n = 0;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  }
  closedir(d);
  return n;
}

// One syncfs of the file system that holds `dir`, so that the timed run
// after it finds no earlier writes still to be made durable.
void sync_fs(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || syncfs(fd) != 0) fail("syncfs %s: %s", dir.c_str(), std::strerror(errno));
  close(fd);
}

// N pictures p00000.vok ... in one directory, each of `bytes` bytes: the
// two lines, then picture data that starts with the picture's number, so
// that a file that took another's place is told.
struct pictures {
  std::string dir;
  std::vector<std::string> names;
  std::string author = kFirstAuthor;  // what every file's author is now
  std::string data;                   // the data after the number

  pictures(const std::string& d, int n, std::size_t bytes) : dir(d) {
    make_dir(dir);
    const std::size_t lines = kLine1.size() + kFirstAuthor.size() + 2 + kLine2.size();
    if (bytes < lines + 8) fail("pictures of %zu bytes are too small", bytes);
    data.resize(bytes - lines - 8);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    const int width = n > 100000 ? 7 : n > 10000 ? 6 : 5;
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%0*d.vok", width, i);
      names.emplace_back(name);
      write_file(dir + "/" + name, expected(i));
    }
  }
  // The file's bytes with the current author.
  std::string expected(std::size_t i) const {
    char number[16];
    std::snprintf(number, sizeof number, "%08zu", i);
    return kLine1 + author + "\r\n" + kLine2 + number + data;
  }
  // The author the next run is to write, which every file differs in.
  const char* next() const { return author == kAuthors[0] ? kAuthors[1] : kAuthors[0]; }
  // The files of `in` (this set's own directory, or a copy of it) hold what
  // they should, in a sample of them; the directory holds no more entries.
  void check(const std::string& in, const char* after) const {
    const long entries = count_entries(in);
    if (entries != static_cast<long>(names.size())) {
      fail("after %s, %s holds %ld entries, not %zu", after, in.c_str(), entries, names.size());
    }
    const std::size_t n = names.size();
    for (const std::size_t i : {std::size_t{0}, n / 3, n / 2, n * 2 / 3, n - 2, n - 1}) {
      if (i >= n) continue;
      if (read_all(in + "/" + names[i]) != expected(i)) {
        fail("after %s, %s/%s is not as it should be", after, in.c_str(), names[i].c_str());
      }
    }
  }
};

// vokhead's summary line says that every picture was rewritten.
void check_summary(std::size_t n, const char* what) {
  const std::string said = read_all(scratch + "/stderr");
  const std::string want = std::to_string(n) + " rewritten, 0 unchanged, 0 failed\n";
  if (said.size() < want.size() ||
      said.compare(said.size() - want.size(), want.size(), want) != 0) {
    fail("%s said \"%s\", not \"%s\"", what, said.c_str(), want.c_str());
  }
}

// One side of a comparison: what a round does first (untimed), the timed
// run, what is checked after it (untimed).
struct side {
  std::function<void()> before;
  std::function<run_result()> timed;
  std::function<void()> after;
};

struct pair_result {
  double a = 0, b = 0;  // medians, s
  double ratio = 0;     // the median of the rounds' ratios
  double low = 0, high = 0;
  long rss_a = 0;  // peak RSS of a, KiB
};

run_result once(const side& s) {
  if (s.before) s.before();
  const run_result r = s.timed();
  if (s.after) s.after();
  return r;
}

// One untimed round of each, then `rounds` rounds taking turns to go first.
pair_result compare(int rounds, const side& a, const side& b) {
  once(a);
  once(b);
  std::vector<double> ta, tb, ratios;
  long rss = 0;
  for (int k = 0; k < rounds; ++k) {
    run_result x, y;
    if (k % 2 == 0) {
      x = once(a);
      y = once(b);
    } else {
      y = once(b);
      x = once(a);
    }
    ta.push_back(x.s);
    tb.push_back(y.s);
    ratios.push_back(x.s / y.s);
    rss = std::max(rss, x.rss_kib);
  }
  pair_result r;
  r.a = median(ta);
  r.b = median(tb);
  r.ratio = median(ratios);
  r.low = *std::min_element(ratios.begin(), ratios.end());
  r.high = *std::max_element(ratios.begin(), ratios.end());
  r.rss_a = rss;
  return r;
}

bool all_met = true;

void figure(const std::string& what, double value, const char* goal, bool met) {
  std::printf("  %-62s %6.2f   (goal %s)  %s\n", what.c_str(), value, goal,
              met ? "met" : "NOT MET");
  std::fflush(stdout);
  if (!met) all_met = false;
}

void detail(const char* a, const char* b, const pair_result& r, int rounds) {
  std::printf("  %s %.4f s, %s %.4f s (medians of %d rounds), ratios %.2f-%.2f\n", a, r.a, b, r.b,
              rounds, r.low, r.high);
}

// The type and the options of the file system mounted where `dir` is, as
// /proc/self/mountinfo says (the mount's, then the file system's own, such
// as ext4's "discard"), "?" when it does not say.
std::string mount_of(const std::string& dir) {
  char real[4096];
  if (realpath(dir.c_str(), real) == nullptr) return "?";
  const std::string path = real;
  std::FILE* f = std::fopen("/proc/self/mountinfo", "r");
  if (f == nullptr) return "?";
  std::string best, said = "?";
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER_OPTIONS
    char point[1024], options[1024], type[64], super[1024];
    const char* dash = std::strstr(line, " - ");
    if (dash == nullptr ||
        std::sscanf(line, "%*s %*s %*s %*s %1023s %1023s", point, options) != 2 ||
        std::sscanf(dash + 3, "%63s %*s %1023s", type, super) != 2) {
      continue;
    }
    const std::string p = point;
    const bool under =
        path == p || p == "/" || (path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
    if (under && p.size() >= best.size()) {
      best = p;
      said = std::string(type) + " on " + p + " (" + options + "; " + super + ")";
    }
  }
  std::fclose(f);
  return said;
}

std::string load() {
  std::string s = read_all("/proc/loadavg");
  const std::size_t third = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
  return s.substr(0, third);
}

struct options {
  std::string vokhead, durable, tmpfs, disk, slow;
  int rounds = 11;
  int big_rounds = 0;  // 0: rounds / 2, at least 3
  int list_files = 100000;
  int rss_files = 20000;
  int apply_files = 10000;
  std::size_t list_bytes = 8192;
  long argv_bytes = 0;  // 0: as many operands as the kernel takes
};

options parse(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string k = argv[i];
    if (i + 1 >= argc) fail("%s needs a value", k.c_str());
    const std::string v = argv[i + 1];
    if (k == "--vokhead")
      o.vokhead = v;
    else if (k == "--durable")
      o.durable = v;
    else if (k == "--tmpfs")
      o.tmpfs = v;
    else if (k == "--disk")
      o.disk = v;
    else if (k == "--slow")
      o.slow = v;
    else if (k == "--rounds")
      o.rounds = std::atoi(v.c_str());
    else if (k == "--big-rounds")
      o.big_rounds = std::atoi(v.c_str());
    else if (k == "--list-files")
      o.list_files = std::atoi(v.c_str());
    else if (k == "--list-bytes")
      o.list_bytes = static_cast<std::size_t>(std::atol(v.c_str()));
    else if (k == "--rss-files")
      o.rss_files = std::atoi(v.c_str());
    else if (k == "--apply-files")
      o.apply_files = std::atoi(v.c_str());
    else if (k == "--argv-bytes")
      o.argv_bytes = std::atol(v.c_str());
    else
      fail("unknown option %s", k.c_str());
  }
  if (o.vokhead.empty() || o.durable.empty() || o.tmpfs.empty()) {
    fail("--vokhead, --durable and --tmpfs are needed");
  }
  if (o.rounds < 1 || o.list_files < 2 || o.rss_files < 1 || o.apply_files < 1) {
    fail("counts must be positive");
  }
  if (o.big_rounds < 1) o.big_rounds = std::max(3, o.rounds / 2);
  return o;
}

// The rewrite of every picture of the set by `vokhead -a`, checked.
side author_side(const options& o, pictures& p, const std::string& where) {
  side s;
  s.before = [&p] { sync_fs(p.dir); };
  s.timed = [&o, &p] {
    std::vector<std::string> argv = {o.vokhead, "-a", p.next()};
    argv.insert(argv.end(), p.names.begin(), p.names.end());
    const run_result r = run(argv, p.dir);
    p.author = p.next();
    return r;
  };
  s.after = [&p, where] {
    check_summary(p.names.size(), "vokhead -a");
    p.check(p.dir, ("vokhead -a " + where).c_str());
  };
  return s;
}

// The durable program's --batch over the set: the batched order with no
// checks at all.
side floor_side(const options& o, pictures& p) {
  side s;
  s.before = [&p] { sync_fs(p.dir); };
  s.timed = [&o, &p] {
    std::vector<std::string> argv = {o.durable, "--batch", kLine1 + p.next()};
    argv.insert(argv.end(), p.names.begin(), p.names.end());
    const run_result r = run(argv, p.dir);
    p.author = p.next();
    return r;
  };
  s.after = [&p] { p.check(p.dir, "durable --batch"); };
  return s;
}

// -a over the set against cp into a new directory and one sync.
void against_cp(const options& o, const std::string& root, const char* where, int n, int rounds,
                double goal, const char* goal_text) {
  pictures p(root + "/a" + std::to_string(n), n, kPictureBytes);
  const std::string copy = root + "/a" + std::to_string(n) + ".copy";
  side cp;
  cp.before = [&] {
    remove_dir(copy);
    make_dir(copy);
    sync_fs(root);
  };
  cp.timed = [&] {
    std::vector<std::string> argv = {"cp", "--"};
    argv.insert(argv.end(), p.names.begin(), p.names.end());
    argv.push_back(copy);
    run_result r = run(argv, p.dir);
    r.s += run({"sync"}, p.dir).s;
    return r;
  };
  cp.after = [&] { p.check(copy, "cp"); };
  const pair_result r = compare(rounds, author_side(o, p, where), cp);
  std::printf("  %d pictures, %s:", n, where);
  detail(" vokhead -a", "cp + sync", r, rounds);
  std::printf("  vokhead peak RSS %ld KiB\n", r.rss_a);
  figure("-a / cp + sync, " + std::to_string(n) + " pictures of 50 KiB, " + where, r.ratio,
         goal_text, r.ratio <= goal);
  // For information: what replacing the files costs at the least, against
  // the same cp. `cp` into a new directory frees nothing; a replace frees
  // every old picture, which on a disk told of freed blocks (discard) waits
  // for the device.
  const pair_result f = compare(rounds, floor_side(o, p), cp);
  std::printf(
      "  for information: the batch floor %.4f s, cp + sync %.4f s; floor / cp + sync "
      "%.2f, so -a / floor about %.2f\n",
      f.a, f.b, f.ratio, r.ratio / f.ratio);
  remove_dir(copy);
  remove_dir(p.dir);
}

// The operands in batches as xargs would give them: each batch as many as
// fit in `bytes` of arguments (with their pointers), the command's own
// arguments and the environment counted in.
std::vector<std::vector<std::string>> batches(const std::vector<std::string>& names, long bytes,
                                              long fixed) {
  if (bytes <= 0) {
    long env = 0;
    for (char** e = environ; *e != nullptr; ++e) env += static_cast<long>(std::strlen(*e)) + 9;
    bytes = sysconf(_SC_ARG_MAX) - env - 4096;  // with xargs's headroom
  }
  std::vector<std::vector<std::string>> out(1);
  long used = fixed;
  for (const auto& n : names) {
    const long size = static_cast<long>(n.size()) + 1 + 8;
    if (!out.back().empty() && used + size > bytes) {
      out.emplace_back();
      used = fixed;
    }
    out.back().push_back(n);
    used += size;
  }
  return out;
}

// Runs `cmd` with each batch of operands after it, in `cwd`; the time of
// all of them.
run_result run_batches(const std::vector<std::string>& cmd,
                       const std::vector<std::vector<std::string>>& parts, const std::string& cwd,
                       const std::string& out = "/dev/null") {
  run_result total;
  for (const auto& part : parts) {
    std::vector<std::string> argv = cmd;
    argv.insert(argv.end(), part.begin(), part.end());
    const run_result r = run(argv, cwd, out);
    total.s += r.s;
    total.rss_kib = std::max(total.rss_kib, r.rss_kib);
  }
  return total;
}

// The table --list gives for the set, with every author made `author`.
std::string table_with(const std::string& listed, const std::string& author) {
  std::string out;
  std::size_t at = 0;
  bool header = true;
  while (at < listed.size()) {
    const std::size_t end = listed.find('\n', at);
    const std::string line = listed.substr(at, end - at);
    at = end == std::string::npos ? listed.size() : end + 1;
    if (header) {
      out += line + "\n";
      header = false;
      continue;
    }
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = line.find('\t', t1 + 1);
    const std::size_t t3 = line.find('\t', t2 + 1);
    if (t3 == std::string::npos) fail("a --list row without four columns: %s", line.c_str());
    out += line.substr(0, t2 + 1) + author + line.substr(t3) + "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const options o = parse(argc, argv);
  scratch = o.tmpfs + "/scratch";
  make_dir(scratch);
  std::printf("load at the start: %s\n", load().c_str());

  std::printf("== -a over N pictures of 50 KiB against cp into a new directory + sync ==\n");
  if (!o.disk.empty()) {
    std::printf("  the disk: %s\n", mount_of(o.disk).c_str());
    against_cp(o, o.disk, "disk", 1000, o.rounds, 1.5, "<= 1.5");
    against_cp(o, o.disk, "disk", 10000, o.big_rounds, 1.5, "<= 1.5");
  }
  against_cp(o, o.tmpfs, "tmpfs", 1000, o.rounds, 1.1, "<= 1.1");
  against_cp(o, o.tmpfs, "tmpfs", 10000, o.big_rounds, 1.1, "<= 1.1");
  if (!o.slow.empty()) {
    std::printf("  the slow medium: %s\n", mount_of(o.slow).c_str());
    against_cp(o, o.slow, "slow medium", 1000, std::max(3, o.rounds / 2), 1.5, "<= 1.5");
  }

  std::printf("== -a over 1000 pictures on the tmpfs against the durable program ==\n");
  {
    pictures p(o.tmpfs + "/d1000", 1000, kPictureBytes);
    side durable;
    durable.before = [&] { sync_fs(p.dir); };
    durable.timed = [&] {
      std::vector<std::string> argv = {o.durable, kLine1 + p.next()};
      argv.insert(argv.end(), p.names.begin(), p.names.end());
      const run_result r = run(argv, p.dir);
      p.author = p.next();
      return r;
    };
    durable.after = [&] { p.check(p.dir, "durable"); };
    const int rounds = o.rounds * 3;
    const pair_result r = compare(rounds, author_side(o, p, "tmpfs"), durable);
    detail("vokhead -a", "durable", r, rounds);
    figure("-a / durable program, 1000 pictures, tmpfs", r.ratio, "<= 1.1", r.ratio <= 1.1);
    const pair_result f = compare(rounds, floor_side(o, p), durable);
    std::printf(
        "  for information: the batch floor %.4f s, durable %.4f s; floor / durable "
        "%.2f, so -a / floor about %.2f\n",
        f.a, f.b, f.ratio, r.ratio / f.ratio);
    remove_dir(p.dir);
  }

  std::printf("== --apply of a table of %d rows against -a over the same files ==\n",
              o.apply_files);
  {
    pictures p(o.tmpfs + "/t" + std::to_string(o.apply_files), o.apply_files, kPictureBytes);
    const std::string listed_path = scratch + "/listed.tsv";
    run({o.vokhead, "--list"}, p.dir, listed_path);
    const std::string listed = read_all(listed_path);
    const std::string tables[] = {scratch + "/table-a.tsv", scratch + "/table-b.tsv"};
    for (int k = 0; k < 2; ++k) write_file(tables[k], table_with(listed, kAuthors[k]));
    side apply;
    apply.before = [&] { sync_fs(p.dir); };
    apply.timed = [&] {
      const int k = p.next() == kAuthors[0] ? 0 : 1;
      const run_result r = run({o.vokhead, "--apply=" + tables[k]}, p.dir);
      p.author = p.next();
      return r;
    };
    apply.after = [&] {
      check_summary(p.names.size(), "vokhead --apply");
      p.check(p.dir, "vokhead --apply");
    };
    const int rounds = o.big_rounds;
    const pair_result r = compare(rounds, apply, author_side(o, p, "tmpfs"));
    detail("vokhead --apply", "vokhead -a", r, rounds);
    figure("--apply / -a, " + std::to_string(o.apply_files) + " rows, tmpfs", r.ratio, "<= 1.2",
           r.ratio <= 1.2);
    remove_dir(p.dir);
  }

  std::printf("== peak RSS of -a over %d pictures of 50 KiB on the tmpfs ==\n", o.rss_files);
  {
    pictures p(o.tmpfs + "/r" + std::to_string(o.rss_files), o.rss_files, kPictureBytes);
    const side a = author_side(o, p, "tmpfs");
    long rss = 0, floor = 0;
    double s = 0;
    for (int k = 0; k < 3; ++k) {
      const run_result r = once(a);
      rss = std::max(rss, r.rss_kib);
      s += r.s / 3;
      floor = std::max(floor, run({"true"}, p.dir).rss_kib);
    }
    std::printf(
        "  3 runs, %.3f s each on average, peak RSS %ld KiB (true, forked alike: %ld KiB)\n", s,
        rss, floor);
    figure("peak RSS of -a over " + std::to_string(o.rss_files) + " pictures, MiB",
           static_cast<double>(rss) / 1024, "< 8", rss < 8 * 1024);
    remove_dir(p.dir);
  }

  std::printf("== --list over %d pictures of %zu bytes on the tmpfs against head -q -n 2 ==\n",
              o.list_files, o.list_bytes);
  {
    pictures p(o.tmpfs + "/l" + std::to_string(o.list_files), o.list_files, o.list_bytes);
    const std::vector<std::string> list = {o.vokhead, "--list"};
    const std::vector<std::string> head = {"head", "-q", "-n", "2"};
    // The same batches for both: as many operands as the longer command takes.
    const long fixed = static_cast<long>(o.vokhead.size()) + 32;
    const auto parts = batches(p.names, o.argv_bytes, fixed);
    std::printf("  file operands in %zu batch%s of at most %zu\n", parts.size(),
                parts.size() == 1 ? "" : "es", parts[0].size());
    // What the two print, once, untimed: a row for every picture.
    const std::string out = scratch + "/list.out";
    run(list, p.dir, out, "");
    const std::string whole = read_all(out);
    run_batches(list, parts, p.dir, out);
    const std::string listed = read_all(out);
    run_batches(head, parts, p.dir, out);
    const std::string headed = read_all(out);
    const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    if (lines(whole) != o.list_files + 1 || lines(headed) != 2L * o.list_files ||
        lines(listed) != o.list_files + static_cast<long>(parts.size())) {
      fail("--list gave %ld and %ld lines, head %ld, for %d pictures", lines(whole), lines(listed),
           lines(headed), o.list_files);
    }
    unlink(out.c_str());
    side dir_list, file_list, heads;
    dir_list.timed = [&] { return run({o.vokhead, "--list", "."}, p.dir); };
    file_list.timed = [&] { return run_batches(list, parts, p.dir); };
    heads.timed = [&] { return run_batches(head, parts, p.dir); };
    const pair_result d = compare(o.rounds, dir_list, heads);
    detail("vokhead --list .", "head", d, o.rounds);
    figure("--list / head -q -n 2, " + std::to_string(o.list_files) + ", a directory operand",
           d.ratio, "<= 1.1", d.ratio <= 1.1);
    const pair_result f = compare(o.rounds, file_list, heads);
    detail("vokhead --list FILE...", "head", f, o.rounds);
    figure("--list / head -q -n 2, " + std::to_string(o.list_files) + ", file operands", f.ratio,
           "<= 1.1", f.ratio <= 1.1);
    remove_dir(p.dir);
  }

  std::printf("load at the end: %s\n", load().c_str());
  std::printf("\nRESULT: %s\n", all_met ? "all goals met" : "a goal was not met");
  return all_met ? 0 : 1;
}
