// The command line: options, --list, --author/--comment and --apply.
#include "cli/command.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "cli/messages.h"
#include "cli/pictures.h"
#include "cli/rewrite.h"
#include "cli/signals.h"
#include "cli/table.h"
#include "platform/console/backend.h"

#ifndef VOKHEAD_VERSION
#define VOKHEAD_VERSION "unknown"
#endif

namespace cli {

namespace {

constexpr int kUsageStatus = 2;
constexpr std::size_t kOutFlush = 64 * 1024;

enum long_only { kJson = 256, kApply };

const option kLongOptions[] = {
    {"list", no_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, kJson},
    {"author", required_argument, nullptr, 'a'},
    {"comment", required_argument, nullptr, 'c'},
    {"apply", required_argument, nullptr, kApply},
    {"dry-run", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

int usage(const std::string& what, const char* why) {
  std::fprintf(stderr, "vokhead: %s: %s\n%s", what.c_str(), why, msg::kUsage);
  return kUsageStatus;
}

// The option getopt stopped at, as the user wrote it. `before` is where
// getopt stood before the call: within a group of short options ("-xl")
// it stays on that word, so the word before it is not the one at fault.
std::string bad_option(char** argv, int before) {
  const std::string arg = optind > before ? argv[optind - 1] : "";
  if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

// A text of --author or --comment, in Shift-JIS, that fits the field.
bool take_text(const char* name, const char* text, codeset cs, std::string& sjis, int& status) {
  const char* why = nullptr;
  if (!to_sjis(text, cs, sjis, why) || !fits_field(sjis, why)) {
    status = usage(name, why);
    return false;
  }
  return true;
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

std::string shown(const std::string& path) {
  std::string s;
  put_path(path, s);
  return s;
}

// The line of a dry run: the path, the old and the new author and comment.
void put_dry(output& out, const std::string& path, const head& h, const std::string& author,
             const std::string& comment, codeset cs) {
  std::string& l = out.line();
  put_path(path, l);
  l += '\t';
  put_text(h.drawner, cs, l);
  l += '\t';
  put_text(author, cs, l);
  l += '\t';
  put_text(h.header2, cs, l);
  l += '\t';
  put_text(comment, cs, l);
  l += '\n';
  out.end_line();
}

// What happened to the files of a run.
struct tally {
  int rewritten = 0, unchanged = 0, failed = 0;
};

// Puts the new author and comment into the file at `path` whose header `h`
// was read: a file whose composed lines are its present bytes is left
// alone. In a dry run the change is only shown.
void change(const options& o, output& out, const std::string& path, const head& h,
            const std::string& author, const std::string& comment, tally& t) {
  char lines[header::kComposed];
  const std::size_t n = header::compose(h.format, author.c_str(), comment.c_str(), lines);
  if (n == static_cast<std::size_t>(h.used) && std::memcmp(lines, h.bytes, n) == 0) {
    ++t.unchanged;
    return;
  }
  if (o.dry) {
    put_dry(out, path, h, author, comment, o.cs);
    return;
  }
  std::string why;
  out.flush();
  if (rewrite(path, h, lines, n, why)) {
    if (!why.empty()) report(path, why);  // the file holds the new text all the same
    ++t.rewritten;
  } else {
    report(path, why);
    ++t.failed;
  }
}

// A dry run fails only on headers it could not read: it changes nothing.
// A run a signal stopped ends with its own status.
int finish(const options& o, output& out, const tally& t) {
  out.flush();
  if (!o.dry) std::fprintf(stderr, msg::kSummary, t.rewritten, t.unchanged, t.failed);
  if (stopped() != 0) return stop_status();
  return t.failed > 0 ? 1 : 0;
}

bool read_whole(const std::string& name, std::string& text, std::string& why) {
  std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  const bool ok = std::ferror(f) == 0;
  if (!ok) why = std::strerror(errno);
  if (f != stdin) std::fclose(f);
  return ok;
}

}  // namespace

int end_output(int status) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "vokhead: standard output: %s\n", msg::kOutputLost);
  return status == 0 ? 1 : status;
}

int parse(int argc, char** argv, options& o) {
  o = options{};
  std::string note;  // the interactive run says it; a filter's output stays as it is
  o.cs = con::locale_codeset(note);
  const char* author = nullptr;
  const char* comment = nullptr;
  bool list = false, apply = false, help = false, version = false;
  opterr = 0;
  optind = 1;
  int status = 0;
  for (;;) {
    optopt = 0;
    const int before = optind;
    const int c = getopt_long(argc, argv, ":lra:c:nhV", kLongOptions, nullptr);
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
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case ':':
        o.what = mode::done;
        return usage(bad_option(argv, before), msg::kMissing);
      default:
        o.what = mode::done;
        return usage(bad_option(argv, before), msg::kUnknown);
    }
    if (twice != nullptr) {
      o.what = mode::done;
      return usage(twice, msg::kTwice);
    }
  }
  for (int i = optind; i < argc; ++i) o.operands.emplace_back(argv[i]);
  o.what = mode::done;
  if (help) {
    std::fputs(msg::kUsage, stdout);
    std::fputs(msg::kHelp, stdout);
    return 0;
  }
  if (version) {
    std::fputs("vokhead " VOKHEAD_VERSION "\n", stdout);
    return 0;
  }
  o.has_author = author != nullptr;
  o.has_comment = comment != nullptr;
  const bool sets = o.has_author || o.has_comment;
  if (list && (sets || apply)) return usage("--list", msg::kListAndSet);
  if (apply && (sets || !o.operands.empty())) return usage("--apply", msg::kApplyAndSet);
  if ((o.recurse || o.json) && !list) return usage(o.recurse ? "-r" : "--json", msg::kListOnly);
  if (o.dry && !sets && !apply) return usage("-n", msg::kDryOnly);
  if (sets && o.operands.empty())
    return usage(o.has_author ? "--author" : "--comment", msg::kNoFiles);
  if (o.has_author && !take_text("--author", author, o.cs, o.author, status)) return status;
  if (o.has_comment && !take_text("--comment", comment, o.cs, o.comment, status)) return status;
  if (list) {
    o.what = mode::list;
  } else if (apply) {
    o.what = mode::apply;
  } else if (sets) {
    o.what = mode::set;
  } else if (o.operands.size() == 1) {
    o.what = mode::edit_file;
  } else if (o.operands.empty()) {
    o.what = mode::interactive;
  } else {
    return usage(o.operands[1], msg::kOneFile);
  }
  return 0;
}

int list(const options& o) {
  int failed = 0;
  const std::vector<std::string> paths = gather(o.operands, o.recurse, failed);
  output out;
  if (!o.json) out.line() += msg::kTableHead;
  head h;
  std::string why;
  for (const auto& p : paths) {
    if (!read_head(p, h, why)) {
      out.flush();
      report(p, why);
      ++failed;
      continue;
    }
    std::string& l = out.line();
    if (o.json) {
      l += "{\"path\":";
      put_json_path(p, l);
      l += ",\"tag\":";
      put_json_text(h.format, l);
      l += ",\"author\":";
      put_json_text(h.drawner, l);
      l += ",\"comment\":";
      put_json_text(h.header2, l);
      l += "}\n";
    } else {
      put_path(p, l);
      l += '\t';
      put_text(h.format, o.cs, l);
      l += '\t';
      put_text(h.drawner, o.cs, l);
      l += '\t';
      put_text(h.header2, o.cs, l);
      l += '\n';
    }
    out.end_line();
  }
  out.flush();
  return failed > 0 ? 1 : 0;
}

int set(const options& o) {
  std::optional<stop_signals> stops;  // a dry run writes nothing to stop
  if (!o.dry) stops.emplace();
  output out;
  if (o.dry) out.line() += msg::kDryHead;
  tally t;
  head h;
  std::string why;
  for (const auto& p : o.operands) {
    if (stopped() != 0) break;
    if (!read_head(p, h, why)) {
      out.flush();
      report(p, why);
      ++t.failed;
      continue;
    }
    change(o, out, p, h, o.has_author ? o.author : std::string(h.drawner),
           o.has_comment ? o.comment : std::string(h.header2), t);
  }
  return finish(o, out, t);
}

int apply(const options& o) {
  std::optional<stop_signals> stops;
  if (!o.dry) stops.emplace();
  output out;
  tally t;
  std::string text, why;
  if (!read_whole(o.list, text, why)) {
    if (stopped() != 0) return finish(o, out, t);  // the read of a pipe was cut short
    report(o.list, why);
    return kUsageStatus;
  }
  std::vector<fault> faults;
  const std::vector<row> rows = read_table(text, o.cs, faults);

  // Every row checked against its file before any file is touched.
  std::vector<head> heads(rows.size());
  std::vector<std::string> unread(rows.size());
  std::vector<bool> ok(rows.size());
  std::set<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> files;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    head& h = heads[i];
    ok[i] = read_head(r.path, h, unread[i]);
    const char* bad = nullptr;
    if (r.has_author && !fits_field(r.author, bad) && !(ok[i] && r.author == h.drawner)) {
      faults.push_back({r.line, bad});
    } else if (r.has_comment && !fits_field(r.comment, bad) && !(ok[i] && r.comment == h.header2)) {
      faults.push_back({r.line, bad});
    } else if (!paths.insert(r.path).second || (ok[i] && !files.insert({h.dev, h.ino}).second)) {
      faults.push_back({r.line, msg::kPathTwice});
    }
  }
  if (!faults.empty()) {
    std::stable_sort(faults.begin(), faults.end(),
                     [](const fault& a, const fault& b) { return a.line < b.line; });
    const std::string name = shown(o.list);
    for (const fault& f : faults) {
      std::fprintf(stderr, "vokhead: %s:%d: %s\n", name.c_str(), f.line, f.why);
    }
    return kUsageStatus;
  }

  if (o.dry) out.line() += msg::kDryHead;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (stopped() != 0) break;
    const row& r = rows[i];
    const head& h = heads[i];
    if (!ok[i]) {
      out.flush();
      report(r.path, unread[i]);
      ++t.failed;
      continue;
    }
    const std::string author = r.has_author ? r.author : std::string(h.drawner);
    const std::string comment = r.has_comment ? r.comment : std::string(h.header2);
    if (author == h.drawner && comment == h.header2) {
      ++t.unchanged;
      continue;
    }
    change(o, out, r.path, h, author, comment, t);
  }
  return finish(o, out, t);
}

}  // namespace cli
