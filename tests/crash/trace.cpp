/*
 * Runs a program under strace and turns the calls it made into operations on a Recorder.
 * traced_run starts the program and hands the written trace to record, which joins calls split
 * over two lines; split cuts a line into name, arguments and result, and Reader::call maps
 * descriptors and paths to nodes and calls the Recorder. Lines must be taken in trace order, since
 * the Reader carries descriptors, file offsets and the working directory from one to the next. The
 * Recorder must hold the tree as it was before the run; where the two are found to disagree,
 * refuse throws.
 */
#include "trace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace crash {

namespace {

using namespace std::chrono_literals;

// The calls followed, and those only looked at to refuse a run that uses
// them on the tree (the model does not follow them).
constexpr char kFollowed[] =
    "open,openat,creat,read,write,pwrite64,lseek,copy_file_range,truncate,ftruncate,"
    "fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,link,linkat,unlink,unlinkat,"
    "mkdir,mkdirat,rmdir,chmod,fchmod,fchmodat,close,dup,dup2,dup3,fcntl,chdir,fchdir,"
    "clone,clone3,fork,vfork";
// traced_run asks strace for both lists, and Reader::call looks a name up in this one as a whole
// word between commas.
constexpr char kRefused[] =
    "readv,writev,pwritev,pwritev2,sendfile,splice,fallocate,symlink,symlinkat,mknod,"
    "mknodat,openat2,mmap";
constexpr int kAtCwd = -100;

// One line of the trace: "PID NAME(ARG, ...) = RET", a returned descriptor
// followed by its path in angle brackets.
struct Call {
  std::string name;
  std::vector<std::string> args;
  bool returned = false;
  long long ret = -1;
  std::string ret_path;
  std::string line;
};

// strace's escapes undone (with -xx every byte of a string or a path is
// \xHH).
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    // \x41 gives the letter A. Both digits must be there, else the x is taken as a plain
    // character.
    if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c >= '0' && c <= '7') {
      int v = 0;
      const std::size_t last = std::min(i + 3, s.size());
      // Up to three octal digits: \101 is 65, the letter A. The loop ends one past the last digit
      // and the outer ++i steps on again, hence the --i.
      for (; i < last && s[i] >= '0' && s[i] <= '7'; ++i) v = v * 8 + (s[i] - '0');
      --i;
      out += static_cast<char>(v);
    } else {
      const std::string_view from = "ntrvf", to = "\n\t\r\v\f";
      const std::size_t k = from.find(c);
      out += k == std::string_view::npos ? c : to[k];
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  const std::size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads a line into `c`; false for a line that is no call (a signal, an
// exit, a note of strace's). Strings keep their quotes, descriptors their
// paths.
bool split(const std::string& line, Call& c) {
  std::size_t i = line.find(' ');
  if (i == std::string::npos) return false;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t open = line.find('(', i);
  if (i == line.size() || !(std::isalpha(static_cast<unsigned char>(line[i])) || line[i] == '_') ||
      open == std::string::npos) {
    return false;
  }
  c = Call{};
  c.line = line;
  c.name = line.substr(i, open - i);
  int depth = 0;
  bool quoted = false, bracketed = false;
  std::string tok;
  // Commas split arguments just at depth 0 and outside quotes and angle brackets: 3</t/f>, "a,b",
  // 3 gives three, with the path and the quotes kept for fd_arg and text_arg.
  for (i = open + 1; i < line.size(); ++i) {
    const char ch = line[i];
    tok += ch;
    if (quoted) {
      // The escaped character is taken along with its backslash, so \" does not end the string.
      if (ch == '\\' && i + 1 < line.size()) {
        tok += line[++i];
      } else if (ch == '"') {
        quoted = false;
      }
    } else if (bracketed) {
      bracketed = ch != '>';
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '<') {
      bracketed = true;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
    } else if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) {
      --depth;
    } else if (ch == ')') {
      tok.pop_back();
      break;
    } else if (ch == ',' && depth == 0) {
      tok.pop_back();
      c.args.push_back(trim(tok));
      tok.clear();
    }
  }
  if (i == line.size()) return false;
  // A call without arguments, as sync(), gets an empty list rather than one empty argument.
  if (!trim(tok).empty() || !c.args.empty()) c.args.push_back(trim(tok));
  const std::size_t eq = line.find("= ", i);
  if (eq == std::string::npos || line.compare(eq + 2, 1, "?") == 0) return true;  // no return
  char* end = nullptr;
  // Base 0 reads decimal and 0x results alike. A descriptor's path, if any, starts right where the
  // number ends.
  c.ret = std::strtoll(line.c_str() + eq + 2, &end, 0);
  c.returned = true;
  if (const char* gt = *end == '<' ? std::strchr(end, '>') : nullptr) {
    c.ret_path = unescape(std::string_view(end + 1, static_cast<std::size_t>(gt - end - 1)));
  }
  return true;
}

// `flag` is one of the words of `flags` (as "O_RDWR|O_CREAT", or a list of
// names).
bool has(std::string_view flags, std::string_view flag, char sep = '|') {
  std::size_t at = 0;
  while (at <= flags.size()) {
    std::size_t bar = flags.find(sep, at);
    if (bar == std::string::npos) bar = flags.size();
    if (flags.substr(at, bar - at) == flag) return true;
    at = bar + 1;
  }
  return false;
}

// A descriptor argument: its number (AT_FDCWD too), its path, and whether
// that was removed.
struct Fd {
  int number = -1;
  std::string path;
  bool deleted = false;
};

// 3</t/f> gives 3 and /t/f; a bare 3 gives an empty path. "(deleted)" follows the bracket directly
// when the file has lost its name.
Fd fd_arg(const std::string& tok) {
  Fd f;
  const std::size_t lt = tok.find('<');
  const std::string n = tok.substr(0, lt);
  f.number = n == "AT_FDCWD" ? kAtCwd : std::stoi(n);
  if (lt != std::string::npos) {
    const std::size_t gt = tok.find('>', lt);
    f.path = unescape(std::string_view(tok).substr(lt + 1, gt - lt - 1));
    f.deleted = tok.compare(gt + 1, std::string::npos, "(deleted)") == 0;
  }
  return f;
}

// A string argument (as far as strace wrote it: a longer one ends in "...").
std::string text_arg(const std::string& tok) {
  if (tok.empty() || tok[0] != '"') throw std::runtime_error("not a string: " + tok);
  std::size_t end = 1;
  while (end < tok.size() && tok[end] != '"') end += tok[end] == '\\' ? 2 : 1;
  // What follows the closing quote, such as the "..." of a shortened string, is left out, so the
  // result has fewer bytes than the call returned; the write case tests for that.
  return unescape(std::string_view(tok).substr(1, end - 1));
}

// A number, or an offset given by address ("[29]", "[0 => 29]").
long long number_arg(const std::string& tok) {
  // Base 0 matters: a mode comes as "0644" and must be read as octal. Of "[0 => 29]" the value
  // before the call, 0, is read.
  return std::strtoll(tok.c_str() + (tok.rfind('[', 0) == 0 ? 1 : 0), nullptr, 0);
}

// An open file description: the node it reads and writes (-1 outside the
// tree) and its offset; descriptors made by dup share one.
struct Open {
  Id node = -1;
  long long at = 0;
  bool append = false;
};

class Reader {
 public:
  // Links in both paths are resolved because in_tree compares text, and the paths strace prints
  // for descriptors come from the kernel, already resolved.
  Reader(Recorder& r, const fs::path& root, const fs::path& cwd)
      : r_(r), root_(fs::canonical(root).string()), cwd_(fs::canonical(cwd).string()) {
    // The umask can be read only by setting it, so it is put back at once. New nodes get the mode
    // asked for less these bits.
    umask_ = ::umask(0);
    ::umask(umask_);
  }

  void call(const Call& c);

 private:
  [[noreturn]] void refuse(const Call& c, const std::string& why) const {
    throw std::runtime_error(why + ": " + c.line.substr(0, 300));
  }

  // The path relative to the test directory, or nothing outside it.
  std::optional<std::string> in_tree(const std::string& abs) const {
    // Works on the text alone. With the root /t/a, /t/a/x/../y gives "y", /t/ab is outside thanks
    // to the added slash, and the root itself gives an empty string, which still counts as inside.
    std::string p = fs::path(abs).lexically_normal().string();
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == root_) return std::string();
    if (p.rfind(root_ + "/", 0) == 0) return p.substr(root_.size() + 1);
    return std::nullopt;
  }

  // The path a name means, relative to the directory descriptor `dir` or
  // (without one) to the working directory.
  std::string path_at(const std::string* dir, const std::string& name) const {
    if (!name.empty() && name[0] == '/') return name;
    if (dir == nullptr) return cwd_ + "/" + name;
    const Fd d = fd_arg(*dir);
    if (d.path.empty()) throw std::runtime_error("a directory descriptor without its path");
    return d.path + "/" + name;
  }

  // The open description behind a descriptor argument; nullptr for one the
  // trace did not see opened, outside the tree.
  Open* open_of(const Call& c, const std::string& tok) {
    const Fd f = fd_arg(tok);
    // A deleted file's old path may by now name another node, so such a descriptor is known
    // through fds_ alone.
    const auto rel = f.deleted ? std::nullopt : in_tree(f.path);
    const auto it = fds_.find(f.number);
    if (it == fds_.end()) {
      if (rel) refuse(c, "a descriptor of the tree not seen opened");
      return nullptr;
    }
    // Holds the model against the kernel: the path strace shows must lead to the node noted when
    // the descriptor was opened.
    if (rel && r_.find(*rel) != it->second->node) refuse(c, "the model lost a descriptor's file");
    return it->second.get();
  }

  Id node_of(const Call& c, const std::string& tok) {
    const Open* o = open_of(c, tok);
    return o == nullptr ? -1 : o->node;
  }

  void opened(const Call& c, const std::string& flags, const std::string* mode);
  void renamed(const Call& c, const std::string& from, const std::string& to, Rename how,
               bool link);
  bool touches(const Call& c) const;

  Recorder& r_;
  std::string root_, cwd_;
  mode_t umask_ = 022;
  // Keyed by descriptor number. Entries made by dup point to the same Open, so an offset moved
  // through one is moved for both; files opened outside the tree are kept too, with node -1.
  std::map<int, std::shared_ptr<Open>> fds_;
};

// Goes by the path of the returned descriptor, not the name asked for, so links and relative names
// are already resolved. A path the model lacks means that the call created the file.
void Reader::opened(const Call& c, const std::string& flags, const std::string* mode) {
  auto o = std::make_shared<Open>();
  o->append = has(flags, "O_APPEND");
  if (has(flags, "O_TMPFILE")) {
    // A file without a name ("DIR/#INODE (deleted)"): no power cut shows it.
    if (in_tree(fs::path(c.ret_path).parent_path().string())) {
      o->node =
          r_.unnamed(static_cast<unsigned>(number_arg(mode != nullptr ? *mode : "0600")) & ~umask_);
    }
  } else if (const auto rel = in_tree(c.ret_path)) {
    o->node = r_.find(*rel);
    if (o->node < 0) {
      if (!has(flags, "O_CREAT") || mode == nullptr) refuse(c, "an open made a file unasked");
      o->node = r_.create(*rel, Node::kFile, static_cast<unsigned>(number_arg(*mode)) & ~umask_);
    } else if (has(flags, "O_TRUNC") && (has(flags, "O_WRONLY") || has(flags, "O_RDWR")) &&
               !r_.node(o->node).data.empty()) {
      // Cutting an already empty file is left out: it changes nothing and would only add states to
      // check.
      r_.truncate(o->node, 0);
    }
  }
  fds_[static_cast<int>(c.ret)] = o;
}

void Reader::renamed(const Call& c, const std::string& from, const std::string& to, Rename how,
                     bool link) {
  const auto a = in_tree(from), b = in_tree(to);
  if (!a && !b) return;
  if (!a || !b) refuse(c, "a name moved into or out of the tree");
  if (link) {
    r_.link(*a, *b);
  } else {
    r_.rename(*a, *b, how);
  }
}

// A string is tried against the working directory, whatever descriptor it goes with; a
// descriptor's path is tested on its own. So AT_FDCWD counts whenever the working directory lies
// in the tree.
bool Reader::touches(const Call& c) const {
  if (in_tree(c.ret_path)) return true;
  for (const std::string& a : c.args) {
    if (a.empty()) continue;
    if (a[0] == '"' && in_tree(path_at(nullptr, text_arg(a)))) return true;
    if ((std::isdigit(static_cast<unsigned char>(a[0])) || a.rfind("AT_FDCWD", 0) == 0) &&
        a.find('<') != std::string::npos && in_tree(fd_arg(a).path)) {
      return true;
    }
  }
  return false;
}

void Reader::call(const Call& c) {
  const std::string& n = c.name;
  const auto& a = c.args;
  if (!c.returned || c.ret < 0) {
    return;  // failed, or did not return (execve's own line, exit_group)
  }
  if (n == "open" || n == "openat" || n == "creat") {
    if (n == "creat") {
      opened(c, "O_CREAT|O_WRONLY|O_TRUNC", &a.at(1));
    } else {
      const std::size_t f = n == "open" ? 1 : 2;
      opened(c, a.at(f), a.size() > f + 1 ? &a[f + 1] : nullptr);
    }
  } else if (n == "mkdir" || n == "mkdirat") {
    // `at` doubles as an index: mkdir has its name at 0 and its mode at 1, mkdirat at 1 and 2,
    // behind the directory.
    const bool at = n == "mkdirat";
    if (const auto rel = in_tree(path_at(at ? &a.at(0) : nullptr, text_arg(a.at(at))))) {
      r_.create(*rel, Node::kDir, static_cast<unsigned>(number_arg(a.at(at + 1))) & ~umask_);
    }
  } else if (n == "unlink" || n == "rmdir" || n == "unlinkat") {
    const bool at = n == "unlinkat";
    if (const auto rel = in_tree(path_at(at ? &a.at(0) : nullptr, text_arg(a.at(at))))) {
      r_.remove(*rel);
    }
  } else if (n == "rename" || n == "link") {
    renamed(c, path_at(nullptr, text_arg(a.at(0))), path_at(nullptr, text_arg(a.at(1))),
            Rename::kReplace, n == "link");
  } else if (n == "renameat" || n == "renameat2" || n == "linkat") {
    // renameat has no flags argument. linkat's fifth holds flags of another kind, so `how` stays
    // kReplace, and renamed does not use it for a link.
    const std::string flags = n == "renameat" ? "0" : a.at(4);
    const Rename how = has(flags, "RENAME_EXCHANGE")    ? Rename::kExchange
                       : has(flags, "RENAME_NOREPLACE") ? Rename::kNoReplace
                                                        : Rename::kReplace;
    if (has(flags, "RENAME_WHITEOUT")) refuse(c, "a whiteout");
    renamed(c, path_at(&a.at(0), text_arg(a.at(1))), path_at(&a.at(2), text_arg(a.at(3))), how,
            n == "linkat");
  } else if (n == "read") {
    if (Open* o = open_of(c, a.at(0))) o->at += c.ret;
  } else if (n == "write" || n == "pwrite64") {
    Open* o = open_of(c, a.at(0));
    if (o == nullptr || o->node < 0) {
      if (o != nullptr && n == "write") o->at += c.ret;
      return;
    }
    const std::string bytes = text_arg(a.at(1));
    // c.ret counts the bytes written; fewer in the trace mean that strace's -s limit cut the
    // string.
    if (static_cast<long long>(bytes.size()) < c.ret) refuse(c, "strace cut a write short");
    // pwrite64 brings its own position and leaves the offset alone, an append goes to the file's
    // present end, a plain write to the shared offset.
    const long long at = n == "pwrite64" ? number_arg(a.at(3))
                         : o->append     ? static_cast<long long>(r_.node(o->node).data.size())
                                         : o->at;
    // A call may write less than it was given: "abcd" with a result of 2 records "ab".
    r_.write(o->node, at, std::string_view(bytes).substr(0, static_cast<std::size_t>(c.ret)));
    if (n == "write") o->at = at + c.ret;
  } else if (n == "lseek") {
    if (Open* o = open_of(c, a.at(0))) o->at = c.ret;
  } else if (n == "copy_file_range") {
    // The bytes of the source range, from the tree as it was before.
    Open* in = open_of(c, a.at(0));
    Open* out = open_of(c, a.at(2));
    // NULL means that the descriptor's own offset is used and moved on; a given offset leaves it
    // alone.
    const bool in_own = a.at(1) == "NULL", out_own = a.at(3) == "NULL";
    const long long from = in_own ? (in != nullptr ? in->at : 0) : number_arg(a.at(1));
    const long long to = out_own ? (out != nullptr ? out->at : 0) : number_arg(a.at(3));
    if (out != nullptr && out->node >= 0 && c.ret > 0) {
      if (in == nullptr || in->node < 0) refuse(c, "a copy into the tree from outside it");
      // Recorder::write copies the bytes before it changes the file, so source and target may be
      // one node.
      const std::string& data = r_.node(in->node).data;
      if (from + c.ret > static_cast<long long>(data.size())) refuse(c, "a copy past the end");
      r_.write(out->node, to,
               std::string_view(data).substr(static_cast<std::size_t>(from),
                                             static_cast<std::size_t>(c.ret)));
    }
    if (in_own && in != nullptr) in->at += c.ret;
    if (out_own && out != nullptr) out->at += c.ret;
  } else if (n == "ftruncate") {
    if (const Id id = node_of(c, a.at(0)); id >= 0) r_.truncate(id, number_arg(a.at(1)));
  } else if (n == "truncate") {
    if (const auto rel = in_tree(path_at(nullptr, text_arg(a.at(0))))) {
      r_.truncate(r_.find(*rel), number_arg(a.at(1)));
    }
  } else if (n == "fsync" || n == "fdatasync") {
    if (const Id id = node_of(c, a.at(0)); id >= 0) {
      r_.sync(id, n == "fsync" ? Sync::kFile : Sync::kData);
    }
  } else if (n == "syncfs") {
    // Only a descriptor inside the tree surely names its file system.
    if (node_of(c, a.at(0)) >= 0) r_.sync(-1, Sync::kAll);
  } else if (n == "sync") {
    r_.sync(-1, Sync::kAll);
  } else if (n == "fchmod") {
    if (const Id id = node_of(c, a.at(0)); id >= 0) {
      r_.chmod(id, static_cast<unsigned>(number_arg(a.at(1))));
    }
  } else if (n == "chmod" || n == "fchmodat") {
    const bool at = n == "fchmodat";
    if (const auto rel = in_tree(path_at(at ? &a.at(0) : nullptr, text_arg(a.at(at))))) {
      r_.chmod(r_.find(*rel), static_cast<unsigned>(number_arg(a.at(at + 1))));
    }
  } else if (n == "close") {
    fds_.erase(fd_arg(a.at(0)).number);
  } else if (n == "dup" || n == "dup2" || n == "dup3" ||
             (n == "fcntl" && (a.at(1) == "F_DUPFD" || a.at(1) == "F_DUPFD_CLOEXEC"))) {
    const int from = fd_arg(a.at(0)).number;
    const int to = static_cast<int>(c.ret);
    if (from == to) return;
    if (const auto it = fds_.find(from); it != fds_.end()) {
      fds_[to] = it->second;
    } else {
      // The source is not known, so the number now stands for something unknown as well, and a
      // stale entry would send later writes to the wrong node.
      fds_.erase(to);
    }
  } else if (n == "fcntl" && a.at(1) == "F_SETFL") {
    // Set on the shared Open, so it holds for duplicated descriptors too; flags without O_APPEND
    // clear it.
    if (Open* o = open_of(c, a.at(0))) o->append = has(a.at(2), "O_APPEND");
  } else if (n == "chdir") {
    cwd_ = fs::path(path_at(nullptr, text_arg(a.at(0)))).lexically_normal().string();
  } else if (n == "fchdir") {
    cwd_ = fd_arg(a.at(0)).path;
  } else if (n == "clone" || n == "clone3" || n == "fork" || n == "vfork") {
    // Threads share one table of descriptors; a child process has its own.
    if (c.ret > 0 && c.line.find("CLONE_FILES") == std::string::npos) {
      // The Reader keeps one descriptor table and one working directory and does not look at the
      // PID, so a child with its own could not be told apart.
      refuse(c, "a child process");
    }
  } else if (has(kRefused, n, ',')) {
    const bool mapped = n == "mmap";
    // A mapping matters only when writes to it reach the file, that is when it is both shared and
    // writable; a private or read-only one passes.
    if ((!mapped || (has(a.at(2), "PROT_WRITE") && has(a.at(3), "MAP_SHARED"))) && touches(c)) {
      refuse(c, "a call the model does not follow, on the tree");
    }
  }
}

}  // namespace

// Empty when strace can be used. It is tried on the command true, as an installed strace may still
// be barred from tracing; a status of 127 is read as a missing command.
std::string strace_missing() {
  const e2e::Outcome o = e2e::run({"strace", "-f", "-qq", "-o", "/dev/null", "true"}, "/", "");
  if (o.exited && o.status == 0) return "";
  if (o.exited && o.status == 127) return "strace is not installed (the package strace)";
  return "strace cannot trace a child here: " + o.err.substr(0, o.err.find('\n'));
}

// Feeds the trace to one Reader, line by line. A call split in two takes effect at the line where
// it resumes, and so in the order of its return.
void record(const std::string& text, Recorder& r, const fs::path& root, const fs::path& cwd) {
  Reader reader(r, root, cwd);
  // A call cut by another thread's comes in two lines: "PID NAME(ARGS
  // <unfinished ...>" and "PID <... NAME resumed>REST".
  std::map<std::string, std::string> unfinished;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string pid = line.substr(0, line.find(' '));
    constexpr std::string_view kCut = " <unfinished ...>";
    if (line.size() >= kCut.size() &&
        line.compare(line.size() - kCut.size(), kCut.size(), kCut) == 0) {
      // A thread waits in one call at a time, so one piece per PID is enough.
      unfinished[pid] = line.substr(0, line.size() - kCut.size());
      continue;
    }
    const std::size_t call = line.find_first_not_of(' ', pid.size());
    if (const std::size_t resumed = line.find(" resumed>"); call != std::string::npos &&
                                                            line.compare(call, 5, "<... ") == 0 &&
                                                            resumed != std::string::npos) {
      // The pieces 7 write(3</t/f>, "a", 1 and 7 <... write resumed>) = 1 join to 7 write(3</t/f>,
      // "a", 1) = 1; the 9 is the length of " resumed>".
      line = unfinished[pid] + line.substr(resumed + 9);
      unfinished.erase(pid);
    }
    Call c;
    if (split(line, c)) reader.call(c);
  }
}

// `r` must have been made from `root` before this call; the trace then adds the run's operations
// to it. The Outcome is that of the strace process.
e2e::Outcome traced_run(Recorder& r, const fs::path& root, const std::vector<std::string>& argv,
                        const fs::path& cwd, std::string_view input) {
  const e2e::TempDir t("vokcrash-trace");
  const fs::path trace = t / "trace";
  // The Reader depends on these: -f follows threads, -y adds the path to a descriptor, -xx writes
  // strings as hex so that no quote or bracket in them confuses split, and -s sets the longest
  // string kept; a longer write into the tree is refused.
  std::vector<std::string> args = {"strace",
                                   "-f",
                                   "-qq",
                                   "-y",
                                   "-xx",
                                   "-s",
                                   "1048576",
                                   "-e",
                                   "signal=none",
                                   "-e",
                                   std::string("trace=") + kFollowed + "," + kRefused,
                                   "-o",
                                   trace.string()};
  args.insert(args.end(), argv.begin(), argv.end());
  // LeakSanitizer cannot work under ptrace (the untraced runs of the other
  // tests look for leaks).
  const char* asan = std::getenv("ASAN_OPTIONS");
  // detect_leaks=0 is added behind options already set, so the others stay in force.
  const std::string no_leaks = std::string("ASAN_OPTIONS=") +
                               (asan != nullptr && *asan != '\0' ? asan + std::string(":") : "") +
                               "detect_leaks=0";
  const e2e::Outcome o = e2e::run(args, cwd, input, 60s, {no_leaks});
  record(e2e::read_file(trace), r, root, cwd);
  return o;
}

}  // namespace crash
