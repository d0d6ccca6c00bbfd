// The command line: options, --list, --author/--comment and --apply.
#include "cli/command.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "cli/messages.h"
#include "cli/pictures.h"
#include "cli/rewrite.h"
#include "cli/signals.h"
#include "cli/table.h"
#include "platform/text/locale.h"

#ifndef VOKHEAD_VERSION
#define VOKHEAD_VERSION "unknown"
#endif

namespace cli {

namespace {

constexpr int kUsageStatus = 2;
constexpr std::size_t kOutFlush = 64 * 1024;

enum long_only { kJson = 256, kNoHeader, kApply, kForce };

const option kLongOptions[] = {
    {"list", no_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, kJson},
    {"no-header", no_argument, nullptr, kNoHeader},
    {"author", required_argument, nullptr, 'a'},
    {"comment", required_argument, nullptr, 'c'},
    {"apply", required_argument, nullptr, kApply},
    {"dry-run", no_argument, nullptr, 'n'},
    {"force", no_argument, nullptr, kForce},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

// A path or an argument as the user reads it in a message: escaped as in a
// table, so that no byte of it reaches the terminal as a control.
std::string shown(const std::string& path) {
  std::string s;
  put_path(path, format::table, s);
  return s;
}

// A usage error: its line, and the way to the help.
command usage(const std::string& what, const char* why) {
  std::fprintf(stderr, "vokhead: %s: %s\n%s", shown(what).c_str(), why, msg::kTryHelp);
  return {mode::done, kUsageStatus, {}};
}

// The end of the run after the help or the version.
command ended() {
  return {mode::done, 0, {}};
}

// The option getopt stopped at, as the user wrote it. `before` is where
// getopt stood before the call: within a group of short options ("-xl")
// it stays on that word, so the word before it is not the one at fault.
std::string bad_option(char** argv, int before) {
  const std::string arg = optind > before ? argv[optind - 1] : "";
  if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

// The text of --author or --comment (null: not given) in Shift-JIS.
// Returns null, or why it cannot be put into the field.
const char* take_text(const char* text, codeset cs, std::string& sjis) {
  const char* why = nullptr;
  if (text != nullptr && (!to_sjis(text, cs, sjis, why) || !fits_field(sjis, why))) return why;
  return nullptr;
}

// Standard output, written in large pieces.
class output {
 public:
  ~output() { flush(); }
  std::string& line() { return buf_; }
  void end_line() {
    if (buf_.size() >= kOutFlush) flush();
  }
  void flush() {
    if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), stdout);
    buf_.clear();
    std::fflush(stdout);
  }

 private:
  std::string buf_;
};

// The columns of --list, and of a dry run's table: the old and the new
// author and comment, with --force the old and the new lines.
constexpr column kListColumns[] = {
    {"path", column::path},
    {"tag", column::text},
    {"author", column::text},
    {"comment", column::text},
};
constexpr column kDryColumns[] = {
    {"path", column::path},        {"old_author", column::text},  {"new_author", column::text},
    {"old_comment", column::text}, {"new_comment", column::text},
};
constexpr column kDryLinesColumns[] = {
    {"path", column::path},      {"old_line1", column::text}, {"new_line1", column::text},
    {"old_line2", column::text}, {"new_line2", column::text},
};

// The rows of a dry run's table.
row_writer dry_rows(const options& o) {
  return {format::table, o.cs, o.force ? kDryLinesColumns : kDryColumns};
}

// Which lines the texts given change in the file whose header `h` was
// read: a text not given (null) or given as it stands changes nothing.
struct changed {
  bool author, comment;
};
changed changes(const head& h, const std::string* author, const std::string* comment) {
  return {author != nullptr && *author != h.drawner, comment != nullptr && *comment != h.header2};
}

// A file the command line leaves as it is: its line 1 is no VOK picture
// header, and --force is not given.
bool not_picture(const options& o, const head& h) {
  return !o.force && !header::vok_header(h.header);
}

// The line of a dry run: the path, the old and the new author and comment;
// with --force the old and the new lines whole, line ends included, so
// that a change of the tag or of " Drawn by " is seen.
void put_dry(const options& o, output& out, const std::string& path, const head& h,
             const std::string* author, const std::string* comment, const char* lines,
             header::composed n) {
  if (o.force) {
    const std::string_view fields[] = {path, line1(h), std::string_view(lines, n.line1), line2(h),
                                       std::string_view(lines + n.line1, n.end - n.line1)};
    dry_rows(o).put_row(fields, out.line());
  } else {
    const std::string_view fields[] = {
        path, h.drawner, author != nullptr ? std::string_view(*author) : h.drawner, h.header2,
        comment != nullptr ? std::string_view(*comment) : h.header2};
    dry_rows(o).put_row(fields, out.line());
  }
  out.end_line();
}

// What happened to the files of a run.
struct tally {
  int rewritten = 0, unchanged = 0, failed = 0;
};

// The progress line of a long batch on a terminal: how many pictures of
// how many are done, and, once it can be told, the time left. It is
// written only when standard error is a terminal, not with -q, and only
// once the run has taken about a second; it is rewritten in place at most
// ten times a second and cleared before anything else is said.
class progress {
 public:
  progress(const options& o, std::size_t total)
      : total_(total), on_(!o.dry && !o.quiet && total > 1 && ::isatty(2) == 1), start_(now()) {}
  ~progress() { clear(); }
  void done(std::size_t n) {
    if (!on_) return;
    const double t = now();
    if (t - start_ < kAfter || t - last_ < kEvery) return;
    last_ = t;
    char line[96];
    const double part = static_cast<double>(n) / static_cast<double>(total_);
    int k = std::snprintf(line, sizeof line, "\r%s / %s pictures, %d %%", grouped(n).c_str(),
                          grouped(total_).c_str(), static_cast<int>(part * 100));
    if (n > 0 && k > 0 && static_cast<std::size_t>(k) < sizeof line) {
      const double left = (t - start_) / part * (1 - part);
      k += std::snprintf(line + k, sizeof line - static_cast<std::size_t>(k), ", %s left",
                         duration(left).c_str());
    }
    std::fputs(line, stderr);
    std::fputs("\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = true;
  }
  // Clears the line, so that a message or the summary stands on its own.
  void clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  static constexpr double kAfter = 1.0, kEvery = 0.1;
  static double now() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
  // 1234567 as "1,234,567".
  static std::string grouped(std::size_t n) {
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
      out += d[i];
    }
    return out;
  }
  static std::string duration(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char b[32];
    if (s < 60) {
      std::snprintf(b, sizeof b, "%ld s", s);
    } else if (s < 3600) {
      std::snprintf(b, sizeof b, "%ld min %02ld s", s / 60, s % 60);
    } else {
      std::snprintf(b, sizeof b, "%ld h %02ld min", s / 3600, s / 60 % 60);
    }
    return b;
  }
  std::size_t total_;
  bool on_;
  bool shown_ = false;
  double start_, last_ = 0;
};

// The rewrites of a run, a batch at a time, and what is said of them, in
// the order of the files.
class rewrites {
 public:
  rewrites(const options& o, output& out, std::size_t total) : out_(out), shown_(o, total) {}
  // Memory refused on the way out (main says so) leaves what was not
  // replaced as it was.
  ~rewrites() {
    try {
      flush();
    } catch (const std::bad_alloc&) {
    }
  }
  tally& counts() { return t_; }
  // Opens the picture at `path` for its rewrite and reads its header: one
  // open for both.
  bool open(const std::string& path, head& h, std::string& why) {
    opened_ = b_.open(path, h, why);
    return opened_;
  }
  // One file more that needs nothing written.
  void unchanged() {
    drop();
    ++t_.unchanged;
    step();
  }
  // One file more that failed before any copy of it: said after the files
  // before it.
  void failed(const std::string& path, const std::string& why) {
    drop();
    flush();
    out_.flush();
    shown_.clear();
    report(path, why);
    ++t_.failed;
    step();
  }
  void rewrite(const std::string& path, const head& h, const char* lines, std::size_t n) {
    if (opened_) {
      b_.add(h, lines, n);
      opened_ = false;
    } else {
      b_.add(path, h, lines, n);
    }
    ++waiting_;
    if (b_.full()) {
      flush();
    } else {
      step();
    }
  }
  void flush() {
    if (b_.empty()) return;
    const std::vector<outcome>& outs = b_.flush();
    out_.flush();
    for (const outcome& r : outs) {
      if (!r.why.empty()) {
        shown_.clear();
        report(r.path, r.why);  // a rewritten file's last step that failed, or why not
      }
      ++(r.rewritten ? t_.rewritten : t_.failed);
    }
    waiting_ = 0;
    step();
  }
  void end() {
    flush();
    shown_.clear();
  }

 private:
  // The pictures done: those whose copies wait count, as the flush that
  // follows is quick beside them.
  void drop() {
    if (opened_) b_.drop();
    opened_ = false;
  }
  void step() {
    shown_.done(static_cast<std::size_t>(t_.rewritten + t_.unchanged + t_.failed) + waiting_);
  }
  output& out_;
  progress shown_;
  batch b_;
  tally t_;
  std::size_t waiting_ = 0;
  bool opened_ = false;  // b_ holds a picture opened and not yet added
};

// Puts the author and comment given (null: the present one stays) into the
// file at `path` whose header `h` was read. Only a line whose text changes
// is composed anew; the other keeps its bytes, and a file where neither
// changes is left alone. A file whose line 1 is no VOK picture header fails
// unless --force is given. In a dry run the change is only shown.
void change(const options& o, output& out, const std::string& path, const head& h,
            const std::string* author, const std::string* comment, rewrites& w) {
  const changed c = changes(h, author, comment);
  if (!c.author && !c.comment) {
    w.unchanged();
    return;
  }
  if (not_picture(o, h)) {
    w.failed(path, msg::kNotPicture);
    return;
  }
  char lines[header::kComposed];
  const header::composed n =
      header::compose(h.format, c.author ? author->c_str() : nullptr, line1(h),
                      c.comment ? comment->c_str() : nullptr, line2(h), lines);
  if (o.dry) {
    put_dry(o, out, path, h, author, comment, lines, n);
    return;
  }
  w.rewrite(path, h, lines, n.end);
}

// A dry run fails only on headers it could not read: it changes nothing.
// A run a signal stopped ends with its own status.
int finish(const options& o, output& out, rewrites& w) {
  w.end();
  out.flush();
  const tally& t = w.counts();
  if (!o.dry) std::fprintf(stderr, msg::kSummary, t.rewritten, t.unchanged, t.failed);
  if (stopped() != 0) return stop_status();
  return t.failed > 0 ? 1 : 0;
}

// Reads the table `name` ("-": standard input) within its bounds. False
// when it cannot be read (`why` says why) or crosses a bound (`bad` says
// where): the rest of it is not read.
bool read_whole(const std::string& name, bounded_text& text, std::string& why, fault& bad) {
  std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char buf[65536];
  std::size_t got;
  bool ok = true;
  while (ok && (got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    ok = text.append(std::string_view(buf, got), bad);
  }
  if (ok && std::ferror(f) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  if (f != stdin) std::fclose(f);
  return ok;
}

// The faults of a table, each "vokhead: LIST:LINE: REASON", in the order of
// the lines.
int refuse(const std::string& list, std::vector<fault>& faults) {
  std::stable_sort(faults.begin(), faults.end(),
                   [](const fault& a, const fault& b) { return a.line < b.line; });
  const std::string name = shown(list);
  for (const fault& f : faults) {
    std::fprintf(stderr, "vokhead: %s:%d: %s\n", name.c_str(), f.line, f.why);
  }
  return kUsageStatus;
}

// A table read back and checked against its files: its rows, the header of
// each row's file, and why a file could not be read.
struct checked {
  std::vector<row> rows;
  std::vector<head> heads;
  std::vector<std::string> unread;
  std::vector<bool> ok;
};

// Reads the table of --apply and checks every row against its file before
// any file is touched. Returns 0, or the status with which the table is
// refused, having said why.
int check_table(const options& o, checked& c) {
  bounded_text text;
  std::string why;
  std::vector<fault> faults(1);
  if (!read_whole(o.list, text, why, faults[0])) {
    if (faults[0].why != nullptr) return refuse(o.list, faults);
    report(o.list, why);
    return kUsageStatus;
  }
  faults.clear();
  c.rows = read_table(text.text(), o.cs, faults);
  const std::vector<row>& rows = c.rows;
  c.heads.resize(rows.size());
  c.unread.resize(rows.size());
  c.ok.resize(rows.size());
  std::set<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> files;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    head& h = c.heads[i];
    const bool ok = c.ok[i] = read_head(r.path, h, c.unread[i]);
    const char* bad = nullptr;
    if (r.has_author && !fits_field(r.author, bad) && !(ok && r.author == h.drawner)) {
      faults.push_back({r.line, bad});
    } else if (r.has_comment && !fits_field(r.comment, bad) && !(ok && r.comment == h.header2)) {
      faults.push_back({r.line, bad});
    } else if (!paths.insert(r.path).second || (ok && !files.insert({h.dev, h.ino}).second)) {
      faults.push_back({r.line, msg::kPathTwice});
    } else if (ok && not_picture(o, h)) {
      const changed ch =
          changes(h, r.has_author ? &r.author : nullptr, r.has_comment ? &r.comment : nullptr);
      if (ch.author || ch.comment) faults.push_back({r.line, msg::kNotPicture});
    }
  }
  return faults.empty() ? 0 : refuse(o.list, faults);
}

}  // namespace

int end_output(int status) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "vokhead: standard output: %s\n", msg::kOutputLost);
  return status == 0 ? 1 : status;
}

command parse(int argc, char** argv) {
  command parsed;
  options& o = parsed.opts;
  const char* author = nullptr;
  const char* comment = nullptr;
  bool list = false, apply = false, help = false, version = false;
  opterr = 0;
  optind = 1;
  for (;;) {
    optopt = 0;
    const int before = optind;
    const int c = getopt_long(argc, argv, ":lra:c:nqhV", kLongOptions, nullptr);
    if (c == -1) break;
    const char* twice = nullptr;
    switch (c) {
      case 'l':
        list = true;
        break;
      case 'r':
        o.recurse = true;
        break;
      case kJson:
        o.json = true;
        break;
      case kNoHeader:
        o.no_header = true;
        break;
      case 'a':
        if (author != nullptr) twice = "-a";
        author = optarg;
        break;
      case 'c':
        if (comment != nullptr) twice = "-c";
        comment = optarg;
        break;
      case kApply:
        if (apply) twice = "--apply";
        apply = true;
        o.list = optarg;
        break;
      case 'n':
        o.dry = true;
        break;
      case kForce:
        o.force = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case ':':
        return usage(bad_option(argv, before), msg::kMissing);
      default:
        return usage(bad_option(argv, before), msg::kUnknown);
    }
    if (twice != nullptr) return usage(twice, msg::kTwice);
  }
  for (int i = optind; i < argc; ++i) o.operands.emplace_back(argv[i]);
  if (help) {
    std::fputs(msg::kUsage, stdout);
    std::fputs(msg::kHelp, stdout);
    return ended();
  }
  if (version) {
    std::fputs("vokhead " VOKHEAD_VERSION "\n", stdout);
    return ended();
  }
  o.has_author = author != nullptr;
  o.has_comment = comment != nullptr;
  const bool sets = o.has_author || o.has_comment;
  if (list && (sets || apply)) return usage("--list", msg::kListAndSet);
  if (apply && (sets || !o.operands.empty())) return usage("--apply", msg::kApplyAndSet);
  if ((o.recurse || o.json || o.no_header) && !list)
    return usage(o.recurse ? "-r" : o.json ? "--json" : "--no-header", msg::kListOnly);
  if (o.dry && !sets && !apply) return usage("-n", msg::kDryOnly);
  if (o.force && !sets && !apply) return usage("--force", msg::kForceOnly);
  if (sets && o.operands.empty())
    return usage(o.has_author ? "--author" : "--comment", msg::kNoFiles);
  if (list || apply || sets) {
    // The modes that write or read texts. What is wrong with the locale,
    // the interactive run says; a filter's output stays as it is.
    o.cs = con::sjis::read_locale().cs;
  }
  if (const char* why = take_text(author, o.cs, o.author)) return usage("--author", why);
  if (const char* why = take_text(comment, o.cs, o.comment)) return usage("--comment", why);
  if (list) {
    parsed.what = mode::list;
  } else if (apply) {
    parsed.what = mode::apply;
  } else if (sets) {
    parsed.what = mode::set;
  } else if (o.operands.size() == 1) {
    parsed.what = mode::edit_file;
  } else if (o.operands.empty()) {
    parsed.what = mode::interactive;
  } else {
    return usage(o.operands[1], msg::kOneFile);
  }
  return parsed;
}

int list(const options& o) {
  int failed = 0;
  output out;
  const row_writer rows(o.json ? format::json : format::table, o.cs, kListColumns);
  // JSON Lines have no line naming the columns: --no-header holds for them
  // as it stands.
  if (!o.no_header) rows.put_head(out.line());
  head h;
  std::string why;
  const auto said = [&](const std::string& p, const std::string& reason) {
    out.flush();
    report(p, reason);
  };
  // Each file operand is read through the open that found it a file.
  walk(
      o.operands, o.recurse, failed,
      [&](const std::string& p, int fd, const struct stat* st) {
        if (!(fd >= 0 ? head_of(fd, *st, h, why) : read_head(p, h, why))) {
          said(p, why);
          ++failed;
          return;
        }
        const std::string_view fields[] = {p, h.format, h.drawner, h.header2};
        rows.put_row(fields, out.line());
        out.end_line();
      },
      said);
  out.flush();
  return failed > 0 ? 1 : 0;
}

int set(const options& o) {
  std::optional<stop_signals> stops;  // a dry run writes nothing to stop
  if (!o.dry) stops.emplace();
  output out;
  if (o.dry) dry_rows(o).put_head(out.line());
  rewrites w(o, out, o.operands.size());
  head h;
  std::string why;
  for (const auto& p : o.operands) {
    if (stopped() != 0) break;
    // A rewrite reads each header through the open it rewrites with; a dry
    // run only reads.
    if (!(o.dry ? read_head(p, h, why) : w.open(p, h, why))) {
      w.failed(p, why);
      continue;
    }
    change(o, out, p, h, o.has_author ? &o.author : nullptr, o.has_comment ? &o.comment : nullptr,
           w);
  }
  return finish(o, out, w);
}

int apply(const options& o) {
  std::optional<stop_signals> stops;
  if (!o.dry) stops.emplace();
  checked c;
  int status = 0;
  try {
    status = check_table(o, c);
  } catch (const std::bad_alloc&) {
    c = checked{};
    report(o.list, msg::kNoMemory);
    return kUsageStatus;
  }
  output out;
  rewrites w(o, out, c.rows.size());
  if (status != 0 && stopped() != 0) return finish(o, out, w);  // the read was cut short
  if (status != 0) return status;

  if (o.dry) dry_rows(o).put_head(out.line());
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    if (stopped() != 0) break;
    const row& r = c.rows[i];
    const head& h = c.heads[i];
    if (!c.ok[i]) {
      w.failed(r.path, c.unread[i]);
      continue;
    }
    change(o, out, r.path, h, r.has_author ? &r.author : nullptr,
           r.has_comment ? &r.comment : nullptr, w);
  }
  return finish(o, out, w);
}

}  // namespace cli
