// The drive A: over the host file system: where it is rooted, the current
// directory, and DOS paths resolved to host paths and back.
#include "platform/dos/drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/tables.h"
#include "platform/text/sjis.h"

namespace dos {

namespace {

constexpr std::size_t kMaxCurdir = 63;  // the current directory, without its NUL
constexpr std::size_t kMaxPath = 260;   // longest DOS path taken

// Where A: is rooted. `base` is the host directory the drive may be rooted
// at or below: "/" by default, or the one detail::set_base gave. `root` is computed
// from the working directory at first use and kept while the working
// directory stays below it.
struct drive_state {
  std::string base = "/";
  std::string root;
  bool have_root = false;
};

drive_state& drive() {
  static drive_state d;
  return d;
}

bool inside(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// The host components of `path` below `dir` (path inside dir).
std::vector<std::string> components_below(const std::string& path, const std::string& dir) {
  std::vector<std::string> out;
  std::size_t i = dir == "/" ? 1 : dir.size() + 1;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The DOS names of the components of `cwd` below `from`; an empty string
// for a component that has none.
std::vector<std::string> dos_components(const std::string& from,
                                        const std::vector<std::string>& comps) {
  std::vector<std::string> out;
  std::string dir = from;
  for (const auto& c : comps) {
    out.push_back(detail::dos_name_of(dir, c));
    dir = detail::join(dir, c);
  }
  return out;
}

// Roots the drive at the highest ancestor of the working directory (at or
// below the base) from which the working directory's DOS path fits.
void compute_root(const std::string& cwd) {
  drive_state& d = drive();
  d.have_root = true;
  d.root = d.base;
  if (cwd.empty() || !inside(cwd, d.base)) return;
  const std::vector<std::string> comps = components_below(cwd, d.base);
  const std::vector<std::string> dos = dos_components(d.base, comps);
  // From the deepest component up: the length of the DOS path below each
  // candidate root, which stops growing at a component without a DOS name.
  std::size_t top = comps.size();
  std::size_t len = 0;
  for (std::size_t i = comps.size(); i-- > 0;) {
    if (dos[i].empty()) break;
    const std::size_t next = len + dos[i].size() + (len > 0 ? 1 : 0);
    if (next > kMaxCurdir) break;
    len = next;
    top = i;
  }
  for (std::size_t i = 0; i < top; ++i) d.root = detail::join(d.root, comps[i]);
}

// The root, computed again when the working directory left it.
const std::string& root_for(const std::string& cwd) {
  drive_state& d = drive();
  if (!d.have_root || (!cwd.empty() && inside(cwd, d.base) && !inside(cwd, d.root))) {
    compute_root(cwd);
  }
  return d.root;
}

// The host components of the current directory below the root: the working
// directory when it lies inside the drive, else the root.
std::vector<std::string> current_components(const std::string& cwd, const std::string& root) {
  if (cwd.empty() || !inside(cwd, root)) return {};
  return components_below(cwd, root);
}

// Splits a DOS path at its backslashes; the second byte of a double-byte
// character is never a separator.
std::vector<std::string> split(std::string_view p) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < p.size();) {
    const std::size_t len = con::sjis::char_length(p, i);
    if (len == 1 && p[i] == '\\') {
      parts.emplace_back();
    } else {
      parts.back().append(p.substr(i, len));
    }
    i += len;
  }
  return parts;
}

}  // namespace

namespace detail {

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string host_cwd() {
  std::vector<char> buf(PATH_MAX);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int locate(const char* path, where& w) {
  if (path == nullptr) return 3;
  std::string_view p(path);
  if (p.size() > kMaxPath) return 3;
  if (p.size() >= 2 && p[1] == ':') {
    if (p[0] != 'A' && p[0] != 'a') return 15;
    p.remove_prefix(2);
  }
  const std::string cwd = detail::host_cwd();
  const std::string root = root_for(cwd);
  std::vector<std::string> comps;
  if (!p.empty() && p[0] == '\\') {
    p.remove_prefix(1);
  } else {
    comps = current_components(cwd, root);
  }
  std::vector<std::string> parts = split(p);
  std::string dir = root;
  for (const auto& c : comps) dir = join(dir, c);
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string& part = parts[k];
    if (part.empty()) return 3;
    if (part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
    } else {
      std::string host;
      if (!find_name(dir, part, host) || !is_dir(join(dir, host))) return 3;
      comps.push_back(host);
    }
    dir = root;
    for (const auto& c : comps) dir = join(dir, c);
  }
  w.dir = dir;
  w.last = parts.back();
  w.root = comps.empty();
  return 0;
}

int lookup(const char* path, found& f) {
  where w;
  if (const int rc = locate(path, w); rc != 0) return 3;
  f.dir = w.dir;
  f.name.clear();
  if (w.last.empty()) return 2;
  if (w.last == ".") {
    f.path = w.dir;
    return 0;
  }
  if (w.last == "..") {
    f.path = w.root ? w.dir : detail::parent_of(w.dir);
    return 0;
  }
  if (!find_name(w.dir, w.last, f.name)) return 2;
  f.path = join(w.dir, f.name);
  return 0;
}

}  // namespace detail

bool cwd_reachable() {
  return detail::host_cwd().size() < PATH_MAX;
}

unsigned getdrive() {
  return 1;
}

int getcurdir(unsigned drive_number, char* dir) {
  if (drive_number > 1) return 15;
  dir[0] = '\0';
  const std::string cwd = detail::host_cwd();
  std::string out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string root = root_for(cwd);
    const std::vector<std::string> comps = current_components(cwd, root);
    const std::vector<std::string> dos = dos_components(root, comps);
    out.clear();
    bool ok = true;
    for (const auto& d : dos) {
      if (d.empty()) ok = false;
      if (!out.empty()) out += '\\';
      out += d;
    }
    if (ok && out.size() <= kMaxCurdir) break;
    // The working directory went deeper (or a name changed) since the root
    // was fixed: root the drive anew.
    compute_root(cwd);
    out.clear();
  }
  const std::size_t n = std::min(out.size(), kMaxCurdir);
  std::memcpy(dir, out.data(), n);
  dir[n] = '\0';
  return 0;
}

int dos_path(const char* host, std::string& out) {
  out.clear();
  if (host == nullptr || host[0] == '\0') return 2;
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string cwd = detail::host_cwd();
  if (path[0] != '/') path = detail::join(cwd, path);
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  char* real = ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr);
  if (real == nullptr) return 3;
  const std::string dir = real;
  std::free(real);
  if (name.empty() || name == "." || name == "..") return 3;
  struct stat st;
  if (::lstat(detail::join(dir, name).c_str(), &st) != 0) return 2;
  const std::string& root = root_for(cwd);
  if (!inside(dir, root)) return 3;
  std::vector<std::string> comps = components_below(dir, root);
  comps.push_back(name);
  const std::vector<std::string> dos = dos_components(root, comps);
  out = "A:";
  for (const auto& d : dos) {
    if (d.empty()) {
      out.clear();
      return 3;
    }
    out += '\\';
    out += d;
  }
  return 0;
}

namespace detail {

void set_base(const std::string& host_dir) {
  drive_state& d = drive();
  d.base = host_dir;
  d.root.clear();
  d.have_root = false;
}

}  // namespace detail

}  // namespace dos
