// speedbench: vokhead against the plain tools at any size. Each figure is
// the ratio of the medians of alternating runs of two commands in one call
// (the two take turns to go first), printed beside its goal:
//
//   listing   ESC at the first question in a directory of 10,000 and 50,000
//             entries (8.3 names, long names, Japanese names sharing a
//             prefix), on the tmpfs and on the disk, against `ls -1` there;
//             and 50,000 against 10,000
//   huge      ESC in a directory of 1,000,000 long names (--huge-kinds all:
//             of each kind) against `ls -1` there, on the tmpfs and on the
//             disk; peak RSS over the entries, bytes per entry
//   deep      ESC in a small directory below one of 50,000 entries against
//             the same in a small tree: in an 8.3-named sub-directory, and
//             in a long-named one (one of the 50,000)
//   start-up  ESC in an empty directory against `ls` there, and in one four
//             8-letter directories deep
//   rewrite   256 MiB rewritten (Enter on both lines) against the floor
//             program and `cat` on the tmpfs, against `dd bs=1M
//             conv=fsync` on the disk; peak RSS at every size
//
//   speedbench --vokhead PATH --floor PATH --tmpfs DIR [--disk DIR]
//              [--rounds N] [--size-mib N] [--sizes N,N...] [--huge N]
//              [--huge-kinds long|all]
//
// Exit status: 0 all goals met, 1 one was not, 2 the benchmark failed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

struct result {
  double s = 0;
  long rss_kib = 0;
};

// Runs argv in `cwd` with standard input from `in` (a file) and standard
// output to `out` (a file, /dev/null when empty).
result run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& in,
           const std::string& out = "/dev/null") {
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) fail("wait4");
  result r;
  r.s = now() - start;
  r.rss_kib = ru.ru_maxrss;
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && argv[0] != "ls")) {
    fail(argv[0] + " exited with " + std::to_string(WEXITSTATUS(status)) + " in " + cwd);
  }
  return r;
}

struct pair_result {
  double a = 0, b = 0;  // medians, s
  long rss_a = 0;       // peak RSS of a, KiB
};

// Alternating runs of a and b after one untimed round of each.
template <typename A, typename B>
pair_result compare(int rounds, A a, B b) {
  a();
  b();
  std::vector<double> ta, tb;
  long rss = 0;
  for (int k = 0; k < rounds; ++k) {
    if (k % 2 == 0) {
      const result x = a();
      ta.push_back(x.s);
      rss = std::max(rss, x.rss_kib);
      tb.push_back(b().s);
    } else {
      tb.push_back(b().s);
      const result x = a();
      ta.push_back(x.s);
      rss = std::max(rss, x.rss_kib);
    }
  }
  return {median(ta), median(tb), rss};
}

bool all_met = true;

void figure(const char* what, double value, const char* goal, bool met) {
  std::printf("  %-58s %6.2f   (goal %s)  %s\n", what, value, goal, met ? "met" : "NOT MET");
  std::fflush(stdout);
  if (!met) all_met = false;
}

void make_dir(const std::string& p) {
  if (mkdir(p.c_str(), 0755) != 0) fail("mkdir " + p);
}

const char* const kKanji[] = {"東", "京", "都", "大", "阪", "府", "名", "古", "屋", "市",
                              "横", "浜", "川", "崎", "神", "戸", "福", "岡", "札", "幌"};

// The kinds of names a listing is measured with.
enum class names { dos, long_names, japanese };
const names kKinds[] = {names::dos, names::long_names, names::japanese};

const char* kind_text(names k) {
  switch (k) {
    case names::dos:
      return "8.3 names";
    case names::long_names:
      return "long names";
    case names::japanese:
      return "Japanese names sharing a prefix";
  }
  return "";
}
char kind_letter(names k) {
  return k == names::dos ? 'd' : k == names::long_names ? 'a' : 'j';
}

// Entry i's name, without an extension: 8.3 names (p0000001), long ones
// (picture00001, picture00000001 past 100,000) or Japanese ones that share
// their first three characters (東京都…の風景).
std::string entry_name(int i, int n, names kind) {
  char b[32];
  switch (kind) {
    case names::dos:
      std::snprintf(b, sizeof b, "p%07d", i);
      return b;
    case names::long_names:
      std::snprintf(b, sizeof b, n > 100000 ? "picture%08d" : "picture%05d", i);
      return b;
    case names::japanese:
      break;
  }
  return std::string("東京都") + kKanji[i % 20] + kKanji[i / 20 % 20] + kKanji[i / 400 % 20] +
         std::to_string(i / 8000) + "の風景";
}

// n entries of one kind of name; every 50th a directory, the rest empty
// files *.vok.
void fill(const std::string& dir, int n, names kind) {
  make_dir(dir);
  for (int i = 0; i < n; ++i) {
    const std::string name = dir + "/" + entry_name(i, n, kind);
    if (i % 50 == 49) {
      make_dir(name);
    } else {
      const int fd = open((name + ".vok").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) fail("create " + name + ".vok");
      close(fd);
    }
  }
}

// The sizes of --sizes: numbers with commas between them.
std::vector<int> parse_sizes(const std::string& v) {
  std::vector<int> out;
  for (std::size_t at = 0; at < v.size();) {
    const std::size_t comma = std::min(v.find(',', at), v.size());
    const int n = std::atoi(v.substr(at, comma - at).c_str());
    if (n < 1) fail("--sizes takes positive numbers with commas between them");
    out.push_back(n);
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string vokhead, floor, tmpfs, disk;
  int rounds = 11;
  long size_mib = 256;
  int huge = 1000000;
  bool huge_all = false;
  std::vector<int> sizes = {10000, 50000};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--vokhead")
      vokhead = v;
    else if (k == "--floor")
      floor = v;
    else if (k == "--tmpfs")
      tmpfs = v;
    else if (k == "--disk")
      disk = v;
    else if (k == "--rounds")
      rounds = std::atoi(v.c_str());
    else if (k == "--size-mib")
      size_mib = std::atol(v.c_str());
    else if (k == "--huge")
      huge = std::atoi(v.c_str());
    else if (k == "--huge-kinds")
      huge_all = v == "all";
    else if (k == "--sizes")
      sizes = parse_sizes(v);
    else
      fail("unknown option " + k);
  }
  if (vokhead.empty() || floor.empty() || tmpfs.empty()) fail("--vokhead, --floor and --tmpfs");

  const std::string esc = tmpfs + "/esc.keys";
  const std::string rewrite_keys = tmpfs + "/rewrite.keys";
  write_file(esc, "\x1B");
  write_file(rewrite_keys, "CAT.VOK\r\r\r");
  const auto vok = [&](const std::string& dir) { return [=] { return run({vokhead}, dir, esc); }; };
  const auto ls_f = [&](const std::string& dir) {
    return [=] { return run({"ls", "-f"}, dir, esc); };
  };
  const auto ls = [&](const std::string& dir, bool one) {
    return [=] { return one ? run({"ls", "-1"}, dir, esc) : run({"ls"}, dir, esc); };
  };

  // The places a listing is measured in.
  std::vector<std::pair<const char*, std::string>> places = {{"tmpfs", tmpfs}};
  if (!disk.empty()) places.emplace_back("disk", disk);

  std::printf("== listing: ESC at the first question against ls -1, %d rounds ==\n", rounds);
  for (const auto& [where, root] : places) {
    for (const names kind : kKinds) {
      double t10 = 0, t50 = 0;
      for (const int n : sizes) {
        const std::string dir = root + "/list" + std::to_string(n) + kind_letter(kind);
        fill(dir, n, kind);
        const pair_result r = compare(rounds, vok(dir), ls(dir, true));
        std::printf("  %d entries, %s, %s: vokhead %.4f s, ls -1 %.4f s\n", n, kind_text(kind),
                    where, r.a, r.b);
        char what[128];
        std::snprintf(what, sizeof what, "listing / ls -1, %d, %s, %s", n, kind_text(kind), where);
        figure(what, r.a / r.b, "<= 1.2", r.a / r.b <= 1.2);
        if (n == 10000) t10 = r.a;
        if (n == 50000) t50 = r.a;
      }
      if (t10 > 0 && t50 > 0) {
        char what[128];
        std::snprintf(what, sizeof what, "listing 50,000 / listing 10,000, %s, %s", kind_text(kind),
                      where);
        figure(what, t50 / t10, "about 5: <= 6", t50 / t10 <= 6.0);
      }
    }
  }

  std::printf("== ESC below a directory of 50,000 entries against a small tree ==\n");
  {
    const std::string big = tmpfs + "/list50000a";
    if (access(big.c_str(), F_OK) != 0) fill(big, 50000, names::long_names);
    const std::string deep = big + "/sub";
    make_dir(deep);
    write_file(deep + "/CAT.VOK", "x");
    const std::string small = tmpfs + "/small";
    make_dir(small);
    make_dir(small + "/sub");
    write_file(small + "/sub/CAT.VOK", "x");
    const pair_result r = compare(rounds * 3, vok(deep), vok(small + "/sub"));
    std::printf("  deep %.4f s, small %.4f s\n", r.a, r.b);
    figure("ESC below 50,000 entries / ESC in a small tree", r.a / r.b, "<= 1.2", r.a / r.b <= 1.2);
    // In one of the 50,000 (picture00049, a directory): its alias is found
    // among the names of its extension, but the whole directory is read.
    const std::string long_deep = big + "/picture00049";
    write_file(long_deep + "/CAT.VOK", "x");
    make_dir(small + "/picture00049");
    write_file(small + "/picture00049/CAT.VOK", "x");
    const pair_result l = compare(rounds * 3, vok(long_deep), vok(small + "/picture00049"));
    const pair_result f = compare(rounds * 3, ls_f(big), ls_f(small));
    std::printf("  long-named: deep %.4f s, small %.4f s; ls -f of the ancestor %.4f s\n", l.a, l.b,
                f.a);
    figure("ESC below 50,000 long names / small tree, long-named", l.a / l.b, "<= 1.2",
           l.a / l.b <= 1.2);
    std::printf("  for information: (deep - small) / ls -f of the 50,000 %.2f\n",
                (l.a - l.b) / (f.a - f.b));
  }

  if (huge > 0) {
    std::printf("== listing of %d entries: ESC at the first question against ls -1 ==\n", huge);
    const std::string empty = tmpfs + "/empty0";
    make_dir(empty);
    const int r3 = std::max(5, rounds / 2);
    const pair_result e = compare(r3, vok(empty), ls(empty, true));
    for (const auto& [where, root] : places) {
      for (const names kind : kKinds) {
        if (kind != names::long_names && !huge_all) continue;
        const std::string dir = root + "/huge" + kind_letter(kind);
        fill(dir, huge, kind);
        const pair_result r = compare(r3, vok(dir), ls(dir, true));
        std::printf(
            "  %s, %s: vokhead %.3f s, ls -1 %.3f s, vokhead peak RSS %ld KiB (%ld KiB "
            "empty)\n",
            kind_text(kind), where, r.a, r.b, r.rss_a, e.rss_a);
        char what[128];
        std::snprintf(what, sizeof what, "listing / ls -1, %d, %s, %s", huge, kind_text(kind),
                      where);
        figure(what, r.a / r.b, "<= 1.2", r.a / r.b <= 1.2);
        std::printf("  for information: peak RSS over the entries %.0f bytes per entry\n",
                    static_cast<double>(r.rss_a - e.rss_a) * 1024.0 / huge);
      }
    }
  }

  std::printf("== start-up: ESC in an empty directory against ls ==\n");
  {
    const std::string empty = tmpfs + "/empty";
    make_dir(empty);
    const pair_result r = compare(rounds * 3, vok(empty), ls(empty, false));
    std::printf("  vokhead %.4f s, ls %.4f s, vokhead peak RSS %ld KiB\n", r.a, r.b, r.rss_a);
    figure("start-up / ls", r.a / r.b, "<= 1.1", r.a / r.b <= 1.1);
    // Four 8-letter directories deep: each has an 8.3 name of its own.
    std::string deep = tmpfs;
    for (const char* name : {"pictures", "holidays", "takayama", "festival"}) {
      deep += std::string("/") + name;
      make_dir(deep);
    }
    const pair_result d = compare(rounds * 3, vok(deep), ls(deep, false));
    std::printf("  four deep: vokhead %.4f s, ls %.4f s\n", d.a, d.b);
    figure("start-up / ls, four 8-letter directories deep", d.a / d.b, "<= 1.1", d.a / d.b <= 1.1);
  }

  // The rewrite: the picture made once per place, rewritten again and again
  // (its bytes stay the same: both lines are accepted as they are).
  const auto picture = [&](const std::string& dir, long mib) {
    make_dir(dir);
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    const std::string p = dir + "/CAT.VOK";
    write_file(p, "VOKCG1 Drawn by BENCH\r\nspeed benchmark\r\n");
    const int fd = open(p.c_str(), O_WRONLY | O_APPEND);
    for (long k = 0; k < mib; ++k) {
      if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        fail("write picture");
    }
    close(fd);
  };
  const auto rewrite = [&](const std::string& dir) {
    return [=] { return run({vokhead}, dir, rewrite_keys); };
  };
  std::printf("== rewrite of %ld MiB on the tmpfs ==\n", size_mib);
  {
    const std::string dir = tmpfs + "/large";
    picture(dir, size_mib);
    const auto fl = [=] { return run({floor, "CAT.VOK"}, dir, esc); };
    const auto cat = [=] { return run({"cat", "CAT.VOK"}, dir, esc, dir + "/copy.out"); };
    const pair_result f = compare(rounds, rewrite(dir), fl);
    std::printf("  vokhead %.4f s, floor %.4f s, vokhead peak RSS %ld KiB\n", f.a, f.b, f.rss_a);
    figure("rewrite / floor, tmpfs", f.a / f.b, "<= 1.05", f.a / f.b <= 1.05);
    const pair_result c = compare(rounds, rewrite(dir), cat);
    std::printf("  vokhead %.4f s, cat %.4f s\n", c.a, c.b);
    figure("rewrite / cat, tmpfs", c.a / c.b, "<= 1.0", c.a / c.b <= 1.0);
    figure("peak RSS of the rewrite, MiB", static_cast<double>(std::max(f.rss_a, c.rss_a)) / 1024,
           "< 4", std::max(f.rss_a, c.rss_a) < 4096);
  }
  {
    const std::string dir = tmpfs + "/smallpic";
    picture(dir, 1);
    const pair_result r = compare(rounds, rewrite(dir), [=] {
      return run({floor, "CAT.VOK"}, dir, esc);
    });
    std::printf("  1 MiB: vokhead %.4f s, floor %.4f s, vokhead peak RSS %ld KiB\n", r.a, r.b,
                r.rss_a);
    figure("peak RSS of the rewrite, 1 MiB, MiB", static_cast<double>(r.rss_a) / 1024, "< 4",
           r.rss_a < 4096);
  }
  if (!disk.empty()) {
    std::printf("== rewrite of %ld MiB on the disk ==\n", size_mib);
    const std::string dir = disk + "/large";
    picture(dir, size_mib);
    const auto dd = [=] {
      return run({"dd", "if=CAT.VOK", "of=copy.out", "bs=1M", "conv=fsync", "status=none"}, dir,
                 esc);
    };
    const pair_result r = compare(std::max(3, rounds / 2), rewrite(dir), dd);
    std::printf("  vokhead %.4f s, dd %.4f s, vokhead peak RSS %ld KiB\n", r.a, r.b, r.rss_a);
    figure("rewrite / dd bs=1M conv=fsync, disk", r.a / r.b, "<= 1.05", r.a / r.b <= 1.05);
    // For information: how far the kernel's own way is from dd here.
    const pair_result f = compare(std::max(3, rounds / 2), rewrite(dir), [=] {
      return run({floor, "CAT.VOK"}, dir, esc);
    });
    std::printf(
        "  for information: rewrite / floor on the disk %.2f (vokhead %.4f s, floor %.4f s)\n",
        f.a / f.b, f.a, f.b);
    // And how far the floor itself is from dd: the most a rewrite that keeps
    // the old picture until the new one is durable can reach here.
    const pair_result g = compare(
        std::max(3, rounds / 2),
        [=] {
          return run({floor, "CAT.VOK"}, dir, esc);
        },
        dd);
    std::printf("  for information: floor / dd on the disk %.2f (floor %.4f s, dd %.4f s)\n",
                g.a / g.b, g.a, g.b);
  }
  std::printf("\nRESULT: %s\n", all_met ? "all goals met" : "a goal was not met");
  return all_met ? 0 : 1;
}
