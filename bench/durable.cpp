// durable: the command line's rewrite of many pictures done as directly as
// a program can while keeping each one durable on its own, for the batch
// benchmark to measure `vokhead -a` against. In one process, for each FILE:
// open it, write a new copy beside it holding LINE and CR LF in the place of
// its first line and the rest of its bytes (moved by copy_file_range), fsync
// the copy, rename it over the file, fsync the directory.
//
//   durable LINE FILE...
//
// Exit status: 0 when every file was rewritten, 1 when one was not.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The directory part of `path` ("." for a bare name).
std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool rewrite(const std::string& path, const std::string& line, int dir) {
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
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  ::close(in);
  return ok && ::fsync(dir) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: durable LINE FILE...\n", stderr);
    return 2;
  }
  const std::string line = argv[1];
  // The directory is opened once for the files that share it.
  std::string dir_path;
  int dir = -1;
  int failed = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string d = dir_of(path);
    if (dir < 0 || d != dir_path) {
      if (dir >= 0) ::close(dir);
      dir_path = d;
      dir = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir < 0 || !rewrite(path, line, dir)) {
      std::fprintf(stderr, "durable: %s: %s\n", path.c_str(), std::strerror(errno));
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
