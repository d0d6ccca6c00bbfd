// What the benchmark runners share: failing with a message (exit status
// 2, as a benchmark that could not be run), the clock, the median of a
// series, and writing a file whole.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// "\nRUNNER: FAILED: ..." on standard error, after what standard output
// holds so far.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char* fmt, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "\n%s: FAILED: ", program_invocation_short_name);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::exit(2);
}
[[noreturn]] inline void fail(const std::string& what) {
  fail("%s", what.c_str());
}

// The monotonic clock, in seconds.
inline double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The middle value (the mean of the two in the middle of an even count), 0
// for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Creates or empties `path` and writes `bytes` to it.
inline void write_file(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("create %s: %s", path.c_str(), std::strerror(errno));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fail("write %s: %s", path.c_str(), std::strerror(errno));
    done += static_cast<std::size_t>(w);
  }
  close(fd);
}

}  // namespace bench
