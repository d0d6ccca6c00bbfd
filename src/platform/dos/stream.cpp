// Buffered binary file streams on host file descriptors.
#include "platform/dos/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/dos/drive.h"

namespace dos {

volatile std::sig_atomic_t stop_signal = 0;

namespace {

constexpr std::size_t kDefaultBuffer = 4096;
// A buffer larger than this is not had: the stream then works unbuffered.
constexpr std::size_t kMaxBuffer = std::size_t{256} << 20;

// Points the stream's windows at its buffer: empty for reading, all free
// for writing. A stream whose writes failed keeps no write window.
void reset_windows(stream* s) {
  s->rpos = s->rend = s->buf;
  s->wpos = s->wend = s->buf;
  if (s->writing && !s->error) s->wend = s->buf + s->cap;
}

// Marks the stream failed and closes its windows: whatever was buffered is
// lost, and every later call reaches the slow path and fails.
void fail(stream* s) {
  s->error = true;
  reset_windows(s);
}

bool write_all(stream* s, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(s->fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail(s);
      return false;
    }
    s->pos += w;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Writes out the buffered bytes. false (and the stream marked) on failure.
bool drain(stream* s) {
  if (!s->writing || s->buf == nullptr) return !s->error;
  const std::size_t n = static_cast<std::size_t>(s->wpos - s->buf);
  const bool ok = write_all(s, s->buf, n);
  reset_windows(s);
  return ok && !s->error;
}

// Writes the full buffer up to a page boundary of the file, keeping the rest.
bool drain_aligned(stream* s) {
  const std::size_t full = static_cast<std::size_t>(s->wpos - s->buf);
  const long long end = (s->pos + static_cast<long long>(full)) & ~4095LL;
  if (end <= s->pos) return drain(s);
  const std::size_t n = static_cast<std::size_t>(end - s->pos);
  if (!write_all(s, s->buf, n)) return false;
  std::memmove(s->buf, s->buf + n, full - n);
  s->wpos = s->buf + (full - n);
  return true;
}

// Reads up to n bytes from the descriptor: the count, 0 at end of file,
// -1 on error (the stream marked).
ssize_t read_some(stream* s, unsigned char* p, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(s->fd, p, n);
    if (r > 0) s->pos += r;
    if (r >= 0) {
      if (r == 0) s->eof = true;
      return r;
    }
    if (errno != EINTR) {
      fail(s);
      return -1;
    }
  }
}

std::size_t refill_size(stream* s) {
  const long long end = (s->pos + static_cast<long long>(s->cap)) & ~4095LL;
  return end > s->pos ? static_cast<std::size_t>(end - s->pos) : s->cap;
}

bool can_read(stream* s) {
  if (s->writing) fail(s);
  return !s->writing && !s->error && !s->eof;
}

int open_for_reading(const char* path) {
  detail::found f;
  if (detail::lookup(path, f) != 0 || f.name.empty()) return -1;
  return detail::open_regular(f.path.c_str());
}

}  // namespace

namespace detail {

bool (*fault_hook)(step) = nullptr;

int open_regular(const char* host, struct stat* seen) {
  const int fd = ::open(host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return -1;
  }
  if (seen != nullptr) *seen = st;
  return fd;
}

int underflow(stream* s) {
  if (!can_read(s)) return -1;
  if (s->buf == nullptr) {
    unsigned char c;
    return read_some(s, &c, 1) == 1 ? c : -1;
  }
  const ssize_t r = read_some(s, s->buf, refill_size(s));
  if (r <= 0) {
    reset_windows(s);
    return -1;
  }
  s->rpos = s->buf;
  s->rend = s->buf + r;
  return *s->rpos++;
}

}  // namespace detail

stream* fopen(const char* path, const char* mode) {
  if (mode == nullptr || std::strcmp(mode, "rb") != 0) return nullptr;
  if (detail::refused(detail::step::open_read)) return nullptr;
  const int fd = open_for_reading(path);
  if (fd < 0) return nullptr;
  stream* s = fdopen(fd, mode);
  if (s == nullptr) ::close(fd);
  return s;
}

stream* fdopen(int fd, const char* mode) {
  if (fd < 0 || mode == nullptr) return nullptr;
  const bool writing = std::strcmp(mode, "wb") == 0;
  if (!writing && std::strcmp(mode, "rb") != 0) return nullptr;
  auto* s = new stream;
  s->fd = fd;
  s->writing = writing;
  s->buf = static_cast<unsigned char*>(std::malloc(kDefaultBuffer));
  s->cap = s->buf != nullptr ? kDefaultBuffer : 0;
  reset_windows(s);
  return s;
}

int setvbuf(stream* s, std::size_t size) {
  if (s == nullptr) return -1;
  if (s->writing) {
    drain(s);
  } else if (s->rend != s->rpos) {
    // Bytes read ahead go back to the file, to be read again through the
    // new buffer.
    if (::lseek(s->fd, s->rpos - s->rend, SEEK_CUR) < 0) return -1;
    s->pos += s->rpos - s->rend;
  }
  std::free(s->buf);
  s->buf = nullptr;
  s->cap = 0;
  int rc = 0;
  if (size > 0) {
    if (!detail::refused(detail::step::setvbuf) && size <= kMaxBuffer) {
      s->buf = static_cast<unsigned char*>(std::malloc(size));
    }
    if (s->buf != nullptr) {
      s->cap = size;
    } else {
      rc = -1;
    }
  }
  reset_windows(s);
  return rc;
}

std::size_t fread(void* buf, std::size_t n, stream* s) {
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t have = static_cast<std::size_t>(s->rend - s->rpos);
    if (have > 0) {
      const std::size_t take_n = std::min(have, n - done);
      std::memcpy(out + done, s->rpos, take_n);
      s->rpos += take_n;
      done += take_n;
      continue;
    }
    if (!can_read(s)) break;
    if (n - done >= s->cap) {
      // A request as large as the buffer goes straight to the file.
      const ssize_t r = read_some(s, out + done, n - done);
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    } else {
      const ssize_t r = read_some(s, s->buf, refill_size(s));
      if (r <= 0) break;
      s->rpos = s->buf;
      s->rend = s->buf + r;
    }
  }
  return done;
}

std::size_t fwrite(const void* buf, std::size_t n, stream* s) {
  if (!s->writing || s->error) {
    fail(s);
    return 0;
  }
  const auto* in = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    if (s->buf == nullptr || (s->wpos == s->buf && n - done >= s->cap)) {
      // Nothing buffered and at least a buffer's worth to go: straight to
      // the file.
      return write_all(s, in + done, n - done) ? n : 0;
    }
    const std::size_t k = std::min(static_cast<std::size_t>(s->wend - s->wpos), n - done);
    std::memcpy(s->wpos, in + done, k);
    s->wpos += k;
    done += k;
    if (s->wpos == s->wend && !drain_aligned(s)) return 0;
  }
  return n;
}

namespace {

// How the kernel's part of a copy ended.
enum class moved {
  all,      // up to the end of `in`
  by_hand,  // the kernel refused: the rest goes by hand from the streams' positions
  failed,   // a stream could not be put where the copy ended, or the run is to stop
            // (the stream is marked)
};

// The run is to stop: `out` is marked, so that what it holds is no copy.
bool stopping(stream* out) {
  if (stop_signal == 0) return false;
  fail(out);
  return true;
}

// Puts the descriptor, and the stream's note of it, at `at`.
bool place(stream* s, off_t at) {
  if (::lseek(s->fd, at, SEEK_SET) != at) {
    fail(s);
    return false;
  }
  s->pos = at;
  return true;
}

// Copies inside the kernel from the read offset of `in` to the write offset
// of `out` until the end of `in`: only the ranges that hold data (SEEK_DATA,
// SEEK_HOLE), each to its place in `out`; a hole between them is passed
// over, and one at the end is made by giving `out` its length (ftruncate),
// so that the holes of `in` stay holes in `out` (copy_file_range alone
// writes their zeros out on ext4 and tmpfs). Only a file that takes fewer
// blocks than its size is looked at so (on ext4 the look walks the page
// cache of a file just written): a fully written one has no holes, and one
// whose holes are smaller than its metadata blocks is copied whole, as is
// the rest where the file system does not tell holes from data. At the end
// both descriptors stand where a copy by hand would have left them.
// moved::by_hand when the kernel refuses before the end: the caller goes on
// from the streams' positions, which are then set to where the kernel
// stopped. A signal that tells the run to stop is seen between pieces of
// kChunk bytes, a few milliseconds each.
moved kernel_copy(stream* in, stream* out) {
  constexpr off_t kChunk = off_t{16} << 20;
  constexpr off_t kNoEnd = std::numeric_limits<off_t>::max();
  const off_t from = static_cast<off_t>(in->pos), to = static_cast<off_t>(out->pos);
  off_t at = from;  // [from, at) of `in` is done
  struct stat st;
  bool holes = !detail::refused(detail::step::seek_data) && ::fstat(in->fd, &st) == 0 &&
               st.st_blocks * 512 < st.st_size;
  bool ended = false;  // a copy found the end of `in` at `at`
  while (!ended) {
    off_t data = at, end = kNoEnd;
    if (holes) {
      data = ::lseek(in->fd, at, SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // no data from `at` on: a hole, or nothing
      if (data < 0) {
        holes = false;  // not told: all of it is data
        data = at;
      } else if ((end = ::lseek(in->fd, data, SEEK_HOLE)) < 0) {
        end = kNoEnd;
      }
    }
    loff_t src = data, dst = to + (data - from);
    while (src < end) {
      if (stopping(out)) return moved::failed;
      const bool refused = detail::refused(detail::step::kernel_copy);
      const ssize_t n =
          refused ? -1
                  : ::copy_file_range(in->fd, &src, out->fd, &dst, std::min(kChunk, end - src), 0);
      if (n > 0) continue;
      if (n == 0) {
        ended = true;  // the file ends here, before the hole it was told of
        break;
      }
      if (!refused && errno == EINTR) continue;
      // Refused (another file system, an old kernel, a file system without
      // it): the bytes go by hand. A real read or write error shows there
      // again.
      return place(in, src) && place(out, dst) ? moved::by_hand : moved::failed;
    }
    at = src;
  }
  // A hole up to the end of `in` is a hole in `out`, of the same length.
  off_t size = at;
  if (!ended && ::fstat(in->fd, &st) == 0 && st.st_size > at) size = st.st_size;
  if (size > at && ::ftruncate(out->fd, to + (size - from)) != 0) {
    fail(out);
    return moved::failed;
  }
  if (!place(in, size) || !place(out, to + (size - from))) return moved::failed;
  in->eof = true;
  return moved::all;
}

}  // namespace

int fcopy(stream* in, stream* out, void* buf, std::size_t n) {
  if (in == nullptr || out == nullptr || buf == nullptr || n == 0) return -1;
  if (stopping(out)) return -1;
  if (!can_read(in)) return in->error ? -1 : 0;
  // The file is read again from where its reader stands: the bytes `in`
  // read ahead are let go, so that the whole rest comes from the file as
  // it is while the copy runs (never some bytes as they were read ahead and
  // the others as they are later), and the kernel moves all of it. Only
  // where the file cannot be read again from there do they go first. Then
  // what `out` holds goes out, so the two descriptors stand where the copy
  // continues.
  const std::size_t ahead = static_cast<std::size_t>(in->rend - in->rpos);
  if (ahead > 0) {
    const long long at = in->pos - static_cast<long long>(ahead);
    if (::lseek(in->fd, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at)) {
      in->pos = at;
    } else if (fwrite(in->rpos, ahead, out) != ahead) {
      return -1;
    }
    in->rpos = in->rend;
  }
  if (!drain(out)) return -1;
  switch (kernel_copy(in, out)) {
    case moved::all:
      return 0;
    case moved::failed:
      return -1;
    case moved::by_hand:
      break;
  }
  for (;;) {
    if (stopping(out)) return -1;
    const std::size_t got = fread(buf, n, in);
    if (got > 0 && fwrite(buf, got, out) != got) return -1;
    if (got < n) break;
  }
  return in->error || out->error ? -1 : 0;
}

int fflush(stream* s) {
  if (s == nullptr) return -1;
  return drain(s) ? 0 : -1;
}

int fsync(stream* s) {
  if (fflush(s) != 0) return -1;
  if (::fsync(s->fd) != 0) {
    fail(s);
    return -1;
  }
  return 0;
}

int ferror(stream* s) {
  return s != nullptr && s->error ? 1 : 0;
}

int fclose(stream* s) {
  if (s == nullptr) return -1;
  bool ok = drain(s);
  if (::close(s->fd) != 0) ok = false;
  std::free(s->buf);
  delete s;
  return ok ? 0 : -1;
}

}  // namespace dos
