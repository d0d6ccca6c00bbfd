// Buffered binary file streams on host file descriptors, with DOS paths.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <cstddef>

namespace dos {

// The number of the signal that told the run to stop, 0 while none has.
// The program's signal handler sets it and does nothing else; a copy by
// fcopy then stops at its next piece and fails, its `out` marked.
extern volatile std::sig_atomic_t stop_signal;

// A buffered binary stream on a host file descriptor. fgetc works inline on
// the buffer and reaches the host only when it is empty; writes reach it
// when the buffer is full. A failed read or write marks the stream (ferror);
// once a write failed, every further write fails too.
struct stream {
  unsigned char* rpos = nullptr;  // next buffered byte to read
  unsigned char* rend = nullptr;  // end of the buffered bytes
  unsigned char* wpos = nullptr;  // next free byte of the write buffer
  unsigned char* wend = nullptr;  // end of the write buffer
  unsigned char* buf = nullptr;   // the buffer, cap bytes (none when unbuffered)
  std::size_t cap = 0;
  int fd = -1;
  bool writing = false;  // made by fdopen "wb"
  bool error = false;    // a read or write failed
  bool eof = false;      // a read found the end of the file
  long long pos = 0;     // host file offset
};

namespace detail {
int underflow(stream* s);  // fgetc with the buffer empty
}  // namespace detail

// Opens the regular file named by the DOS path for reading: mode "rb", the
// only one. nullptr on failure. A file is written only through fdopen, on a
// descriptor of a file the caller created itself (the copy of replace.h).
stream* fopen(const char* path, const char* mode);
// A stream on a host descriptor the caller opened ("rb" or "wb"); it owns
// the descriptor from then on. nullptr on failure (the descriptor is then
// still the caller's).
stream* fdopen(int fd, const char* mode);
// Gives the stream a full buffer of exactly `size` bytes (0: no buffer). On
// nonzero the memory could not be had and the stream works unbuffered, one
// system call per byte.
int setvbuf(stream* s, std::size_t size);

// A byte, or -1 at end of file or error.
inline int fgetc(stream* s) {
  if (s->rpos != s->rend) return *s->rpos++;
  return detail::underflow(s);
}

std::size_t fread(void* buf, std::size_t n, stream* s);         // bytes read
std::size_t fwrite(const void* buf, std::size_t n, stream* s);  // bytes written
// Copies the rest of `in`, from where it was read up to its end, to `out`
// after what was written to it, every byte in order. The rest is read from
// the file anew (what the stream read ahead is not used, unless the file
// cannot be read again from that place), so all of it is as the file is
// during the copy: a file changed since it was opened gives its new bytes,
// not a mix of old and new ones. The host copies the
// data from file to file itself where it can, and only the data: a hole of
// a sparse `in` stays a hole in `out`. Where it refuses (the files lie on
// different file systems, an old kernel), the bytes go through `buf` (`n`
// bytes) by fread and fwrite, holes written out as zeros. 0, or -1 when a
// read or a write failed (the failing stream is marked, see ferror) or a
// signal told the run to stop (stop_signal; `out` is marked).
int fcopy(stream* in, stream* out, void* buf, std::size_t n);
int fflush(stream* s);  // 0 or -1 (also when an earlier write failed)
int fsync(stream* s);   // flush, then make the data durable; 0 or -1
int ferror(stream* s);  // nonzero once any read or write failed
int fclose(stream* s);  // 0 or -1 (anything failed); the stream is gone either way

namespace detail {
// The steps a fault hook may make fail (kernel_copy: one piece of fcopy's
// copy inside the kernel, asked before each; seek_data: fcopy's look for
// the holes of a file; dir_sync: the sync of the picture's directory after
// its copy took its place; lease: the read lease on a picture; syncfs: the
// one sync of a batch's file system, see replace.h).
enum class step { open_read, setvbuf, kernel_copy, seek_data, dir_sync, lease, syncfs };
// Asked before each fopen and each setvbuf when set: true makes that one fail
// as if the host had refused it. Null in the program; the tests' hooks, in
// dos_testing, set it.
extern bool (*fault_hook)(step);
// Whether the fault hook makes this step fail.
inline bool refused(step st) {
  return fault_hook != nullptr && fault_hook(st);
}
// Opens a host file for reading, a regular file only (a FIFO or device is
// not waited on while it is looked at); the descriptor, or -1. Its status,
// as it was looked at, goes to `st` when given.
int open_regular(const char* host, struct stat* st = nullptr);
}  // namespace detail

}  // namespace dos
