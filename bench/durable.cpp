// durable: the command line's rewrite of many pictures done as directly as
// a program can while keeping each one durable on its own, for the batch
// benchmark to measure `vokhead -a` against. In one process, for each FILE:
// open it, write a new copy beside it holding LINE and CR LF in the place of
// its first line and the rest of its bytes (moved by copy_file_range), fsync
// the copy, rename it over the file, fsync the directory.
//
// With --batch, the same rewrites in the batched order and with no check at
// all: every copy written, one syncfs, every copy renamed over its file, one
// fsync of each directory. The least a batch that replaces the files can
// cost, where cp into a new directory frees nothing.
//
//   durable [--batch] LINE FILE...
//
// Exit status: 0 when every file was rewritten, 1 when one was not.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The directory part of `path` ("." for a bare name).
std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the copy of `path` as `path`.durable.tmp: true when it is whole.
bool write_copy(const std::string& path, const std::string& line, bool sync) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char head[512];
  const ssize_t got = ::read(in, head, sizeof head);
  ssize_t end = 0;
  while (end < got && head[end] != '\n') ++end;
  if (end == got) {
    ::close(in);
    return false;
  }
  ++end;  // past the line feed
  const std::string temp = path + ".durable.tmp";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  if (ok) {
    const std::string first = line + "\r\n";
    ok = ::write(out, first.data(), first.size()) == static_cast<ssize_t>(first.size());
    off_t from = end;
    while (ok) {
      const ssize_t n = ::copy_file_range(in, &from, out, nullptr, std::size_t{1} << 30, 0);
      if (n <= 0) {
        ok = n == 0;
        break;
      }
    }
    if (sync) ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (!ok) ::unlink(temp.c_str());
  }
  ::close(in);
  return ok;
}

bool put_in_place(const std::string& path) {
  const std::string temp = path + ".durable.tmp";
  if (::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool rewrite(const std::string& path, const std::string& line, int dir) {
  return write_copy(path, line, true) && put_in_place(path) && ::fsync(dir) == 0;
}

// The directory of each path, each opened once for the paths that share it
// (given one after another, as a shell's glob gives them).
class dirs {
 public:
  int of(const std::string& path) {
    const std::string d = dir_of(path);
    if (fd_ < 0 || d != path_) {
      if (fd_ >= 0) ::close(fd_);
      path_ = d;
      fd_ = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd_;
  }
  ~dirs() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

void said(const std::string& path) {
  std::fprintf(stderr, "durable: %s: %s\n", path.c_str(), std::strerror(errno));
}

int batched(const std::string& line, const std::vector<std::string>& paths) {
  int failed = 0;
  std::vector<std::string> written;
  for (const auto& path : paths) {
    if (write_copy(path, line, false)) {
      written.push_back(path);
    } else {
      said(path);
      ++failed;
    }
  }
  if (written.empty()) return failed == 0 ? 0 : 1;
  {
    dirs d;
    const int fd = d.of(written.front());
    if (fd < 0 || ::syncfs(fd) != 0) {
      said(written.front());
      return 1;
    }
  }
  std::vector<std::string> synced;
  dirs d;
  for (const auto& path : written) {
    if (!put_in_place(path)) {
      said(path);
      ++failed;
      continue;
    }
    const std::string dir = dir_of(path);
    if (synced.empty() || synced.back() != dir) {
      const int fd = d.of(path);
      if (fd < 0 || ::fsync(fd) != 0) {
        said(path);
        ++failed;
      }
      synced.push_back(dir);
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool batch = argc > 1 && std::strcmp(argv[1], "--batch") == 0;
  if (batch) ++first;
  if (argc < first + 2) {
    std::fputs("usage: durable [--batch] LINE FILE...\n", stderr);
    return 2;
  }
  const std::string line = argv[first];
  std::vector<std::string> paths(argv + first + 1, argv + argc);
  if (batch) return batched(line, paths);
  dirs d;
  int failed = 0;
  for (const auto& path : paths) {
    const int dir = d.of(path);
    if (dir < 0 || !rewrite(path, line, dir)) {
      said(path);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
