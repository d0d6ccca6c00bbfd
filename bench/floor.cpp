// floor: the durable rewrite of a picture file done as directly as the
// kernel allows, for the speed benchmark to measure vokhead against. It
// writes the file's two header lines unchanged to a new file beside it,
// moves the rest with copy_file_range, syncs the new file, renames it over
// the old one and syncs the directory.
//
//   floor FILE      (FILE in the working directory)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: floor FILE\n", stderr);
    return 2;
  }
  const std::string name = argv[1];
  const std::string temp = ".floor.tmp";
  const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  // The two header lines: up to and including the second line feed.
  char head[512];
  const ssize_t got = ::read(in, head, sizeof head);
  if (got < 0) return 1;
  ssize_t end = 0;
  for (int lf = 0; end < got && lf < 2; ++end) {
    if (head[end] == '\n') ++lf;
  }
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || ::write(out, head, static_cast<std::size_t>(end)) != end) return 1;
  if (::lseek(in, end, SEEK_SET) != end) return 1;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n < 0) return 1;
    if (n == 0) break;
  }
  if (::fsync(out) != 0 || ::close(out) != 0 || ::close(in) != 0) return 1;
  if (::rename(temp.c_str(), name.c_str()) != 0) return 1;
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) return 1;
  ::close(dir);
  return 0;
}
