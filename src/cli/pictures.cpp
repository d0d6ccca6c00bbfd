// Finding pictures by host path and reading their headers.
#include "cli/pictures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/fields.h"
#include "cli/messages.h"

namespace cli {

namespace {

// Names ending in ".vok", in any case.
bool vok_name(const char* name) {
  const std::size_t n = std::strlen(name);
  // Without this, the pointer to the last four characters would lie before the name's start.
  // ".vok" itself, with exactly four, passes.
  if (n < 4) return false;
  const char* e = name + n - 4;
  return e[0] == '.' && (e[1] == 'v' || e[1] == 'V') && (e[2] == 'o' || e[2] == 'O') &&
         (e[3] == 'k' || e[3] == 'K');
}

// `dir` joined with `name` as printed: no doubled "/", nothing before a
// name found in the working directory.
std::string join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Adds the pictures of the directory `open_as` (printed as `shown`).
void scan(const std::string& open_as, const std::string& shown, bool recurse,
          std::vector<std::string>& out, int& failed) {
  DIR* d = ::opendir(open_as.c_str());
  if (d == nullptr && errno == ENOMEM) throw std::bad_alloc();  // said as memory refused
  if (d == nullptr) {
    report(shown.empty() ? "." : shown, std::strerror(errno));
    ++failed;
    return;
  }
  // Sub-directories wait until this directory is closed, so the recursion holds one directory
  // stream open at a time, however deep the tree.
  std::vector<std::string> subs;
  while (const dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = e->d_type;
    const bool vok = vok_name(name);
    // Some file systems leave d_type unset. The extra call is made only where the answer matters:
    // for a .vok name, or for a possible sub-directory when recursing.
    if (type == DT_UNKNOWN && (vok || recurse)) {
      struct stat st;
      if (::fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    // A directory is not taken as a picture even when it is named x.vok. A link to one arrives as
    // DT_LNK and is not entered, so links cannot make the recursion loop.
    if (type == DT_DIR) {
      if (recurse) subs.emplace_back(name);
      continue;
    }
    if (!vok) continue;
    if (type == DT_LNK) {
      // A link is taken when it leads to a file.
      struct stat st;
      // Flag 0 follows the link; a dangling one is dropped without a report.
      if (::fstatat(dirfd(d), name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) out.push_back(join(shown, name));
  }
  ::closedir(d);
  for (const auto& s : subs) {
    // Both paths grow together: from the working directory, "./sub" is opened while "sub" is
    // shown.
    scan(join(open_as, s.c_str()), join(shown, s.c_str()), recurse, out, failed);
  }
}

// A source that keeps each byte it gives in `bytes`.
struct recording {
  header::source src;
  unsigned char* bytes;  // kMostRead of them
  int n = 0;
};

int next_recorded(void* from) {
  auto* r = static_cast<recording*>(from);
  const int c = r->src.next(r->src.from);
  // Bytes past kMostRead are still passed on but not kept, which guards the buffer; a negative
  // value is no byte.
  if (c >= 0 && r->n < header::kMostRead) r->bytes[r->n++] = static_cast<unsigned char>(c);
  return c;
}

}  // namespace

// An operand that is no directory is taken whatever its name or kind; the .vok test applies to
// names that scan finds. Duplicates stay in the list.
std::vector<std::string> gather(const std::vector<std::string>& operands, bool recurse,
                                int& failed) {
  std::vector<std::string> out;
  if (operands.empty()) scan(".", "", recurse, out, failed);
  for (const auto& p : operands) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
      report(p, std::strerror(errno));
      ++failed;
    } else if (S_ISDIR(st.st_mode)) {
      scan(p, p, recurse, out, failed);
    } else {
      out.push_back(p);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A non-directory operand opened here reaches `each` with its descriptor and status. The
// descriptor is closed once `each` returns, so `each` must neither close nor keep it. Paths that
// came through gather have -1 and null instead.
void walk(const std::vector<std::string>& operands, bool recurse, int& failed,
          const std::function<void(const std::string&, int, const struct stat*)>& each,
          const std::function<void(const std::string&, const std::string&)>& fail) {
  if (operands.empty()) {
    for (const auto& p : gather(operands, recurse, failed)) each(p, -1, nullptr);
    return;
  }
  std::vector<std::string> ops = operands;
  std::sort(ops.begin(), ops.end());
  for (std::size_t i = 0; i < ops.size();) {
    const std::string& p = ops[i];
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      // Saved before close, which may change errno.
      const std::string why = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      ++failed;
      fail(p, why);
      ++i;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      each(p, fd, &st);
      ::close(fd);
      ++i;
      continue;
    }
    ::close(fd);
    // A directory's pictures sort as DIR/NAME among the operands: those
    // that can fall among them (the ones DIR begins with a character that
    // sorts before the "/", or DIR/ itself) are gathered with it.
    std::size_t j = i + 1;
    const bool slash = !p.empty() && p.back() == '/';
    // With the operands "pics", "pics-old.vok", "pics/z.vok" and "picsx", the first three form the
    // group: "-" sorts before "/" but "x" after it, so "picsx" gets a round of its own. An equal
    // size is the same operand given again.
    while (j < ops.size() && ops[j].compare(0, p.size(), p) == 0 &&
           (slash || ops[j].size() == p.size() ||
            static_cast<unsigned char>(ops[j][p.size()]) <= '/')) {
      ++j;
    }
    const std::vector<std::string> group(ops.begin() + static_cast<std::ptrdiff_t>(i),
                                         ops.begin() + static_cast<std::ptrdiff_t>(j));
    // Failures in here are said by report and counted, not passed to `fail`.
    for (const auto& q : gather(group, recurse, failed)) each(q, -1, nullptr);
    i = j;
  }
}

// read_lines pulls its bytes through next_recorded, so h.bytes ends up with the raw lines that
// line1 and line2 hand out. The header is split only when it was read whole.
bool take_head(header::source src, head& h) {
  h.used = 0;
  recording r{src, h.bytes};
  if (header::read_lines({next_recorded, &r}, h.header, h.header2, h.used, h.line1) !=
      header::taken::whole) {
    return false;
  }
  header::split(h.header, h.header2, h.format, h.drawner);
  return true;
}

// A view into `h`, valid only while `h` exists and is not filled again.
std::string_view line1(const head& h) {
  return {reinterpret_cast<const char*>(h.bytes), static_cast<std::size_t>(h.line1)};
}

std::string_view line2(const head& h) {
  return {reinterpret_cast<const char*>(h.bytes) + h.line1,
          static_cast<std::size_t>(h.used - h.line1)};
}

bool head_at(int fd, head& h, std::string& why) {
  unsigned char first[header::kMostRead];  // the file's first bytes
  int n = 0;                               // how many (fewer: the file ends there)
  while (n < header::kMostRead) {
    // pread leaves the descriptor's offset alone. It may give fewer bytes than asked, hence the
    // loop, which goes on from offset n.
    const ssize_t r = ::pread(fd, first + n, static_cast<std::size_t>(header::kMostRead - n), n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (r == 0) break;
    n += static_cast<int>(r);
  }
  header::bytes b{first, n};
  if (!take_head(header::over(b), h)) {
    why = msg::kBadHeader;
    return false;
  }
  return true;
}

bool head_of(int fd, const struct stat& st, head& h, std::string& why) {
  if (!S_ISREG(st.st_mode)) {
    why = msg::kNotRegular;
    return false;
  }
  // Set before the read, so both are filled even when head_at then fails.
  h.dev = st.st_dev;
  h.ino = st.st_ino;
  return head_at(fd, h, why);
}

bool read_head(const std::string& path, head& h, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  // The open descriptor is asked, not the path, so the kind tested is that of the file being read.
  // Each step runs only if those before it succeeded, so `why` keeps the first reason.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) why = std::strerror(errno);
  ok = ok && head_of(fd, st, h, why);
  ::close(fd);
  return ok;
}

void report(const std::string& path, const std::string& why) {
  std::string shown;
  put_path(path, format::table, shown);
  // Rows still buffered for standard output go out first, which keeps the message in its place
  // when both streams share a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "vokhead: %s: %s\n", shown.c_str(), why.c_str());
}

}  // namespace cli
