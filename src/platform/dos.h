// MS-DOS services over the host file system: one drive, A:, rooted at the
// host's root directory (or at the highest ancestor of the working directory
// whose DOS path fits in 63 bytes), with 8.3 names and ~N aliases for host
// names, directory searches, a conventional-memory arena and buffered binary
// file streams.
//
// DOS paths are Shift-JIS, "A:\DIR\NAME.EXT" or relative to the current
// directory; components are matched against DOS names without regard to
// ASCII case. Error results are MS-DOS error codes: 2 file not found,
// 3 path not found, 5 access denied, 8 not enough memory, 9 bad memory block,
// 15 invalid drive, 17 not the same device, 18 no more files, 29 write fault.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// The directory-search record, laid out as MS-DOS has it.
struct find_t {
  char reserved[21];      // search state between findfirst and findnext
  unsigned char attrib;   // 0x01 read-only, 0x02 hidden, 0x10 directory, 0x20 archive
  std::uint16_t wr_time;  // time of last write, DOS form
  std::uint16_t wr_date;  // date of last write, DOS form
  std::int32_t size;      // file size, at most 0x7FFFFFFF
  char name[13];          // 8.3 name, NUL-terminated
};

// --- drive and directory ---
unsigned getdrive();                       // current drive, 1 = A
int getcurdir(unsigned drive, char* dir);  // drive 0 = current, 1 = A; dir: 64 bytes; 0 or 15
// Searches the directory named by the path for entries matching its last
// component (wildcards "*" and "?"). 0 when found, else 2 (no entry), 3 (no
// such directory). With the mask 0xFFFF every entry is returned; otherwise
// hidden (0x02), system (0x04) and directory (0x10) entries only when their
// bits are in the mask.
int findfirst(const char* path, unsigned attrib, find_t* f);
int findnext(find_t* f);  // 0 while more, then 18

// --- memory ---
// Allocates paragraphs (16 bytes each) from the conventional-memory arena.
// 0 and *seg set on success, else 8 (and *seg the largest block free).
unsigned allocmem(unsigned paragraphs, unsigned* seg);
unsigned freemem(unsigned seg);                    // 0, or 9 when seg is no block
unsigned char* mk_fp(unsigned seg, unsigned off);  // into the arena; nullptr outside it

// --- file streams ---
// A buffered binary stream on a host file descriptor. The per-byte calls
// work inline on the buffer and reach the host only when it is empty (reads)
// or full (writes). A failed read or write marks the stream (ferror); once a
// write failed, every further write fails too.
struct stream {
  unsigned char* rpos = nullptr;  // next buffered byte to read
  unsigned char* rend = nullptr;  // end of the buffered bytes
  unsigned char* wpos = nullptr;  // next free byte of the write buffer
  unsigned char* wend = nullptr;  // end of the write buffer
  unsigned char* buf = nullptr;   // the buffer, cap bytes (none when unbuffered)
  std::size_t cap = 0;
  int fd = -1;
  bool writing = false;  // opened "wb"
  bool error = false;    // a read or write failed
  bool eof = false;      // a read found the end of the file
  long long pos = 0;     // host file offset
};

namespace detail {
int underflow(stream* s);        // fgetc with the buffer empty
int overflow(int c, stream* s);  // fputc with the buffer full
}  // namespace detail

stream* fopen(const char* path, const char* mode);  // "rb" or "wb"; nullptr on failure
// Gives the stream a full buffer of exactly `size` bytes (0: no buffer). On
// nonzero the memory could not be had and the stream works unbuffered, one
// system call per byte.
int setvbuf(stream* s, std::size_t size);
// Reads at most n - 1 bytes, up to and including a line feed, and a NUL.
// nullptr at end of file with nothing read, or on a read error. *got, when
// given, receives the number of bytes read (which may hold NUL bytes).
char* fgets(char* buf, int n, stream* s, int* got = nullptr);

// A byte, or -1 at end of file or error.
inline int fgetc(stream* s) {
  if (s->rpos != s->rend) return *s->rpos++;
  return detail::underflow(s);
}

// Writes the byte c as unsigned char and returns it, or -1 on error.
inline int fputc(int c, stream* s) {
  if (s->wpos != s->wend) {
    *s->wpos++ = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(c);
  }
  return detail::overflow(c, s);
}

std::size_t fread(void* buf, std::size_t n, stream* s);         // bytes read
std::size_t fwrite(const void* buf, std::size_t n, stream* s);  // bytes written
// Bytes written, or -1 when formatting or writing failed.
int fprintf(stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int fflush(stream* s);  // 0 or -1 (also when an earlier write failed)
int fsync(stream* s);   // flush, then make the data durable; 0 or -1
int ferror(stream* s);  // nonzero once any read or write failed
int fclose(stream* s);  // 0 or -1 (anything failed); the stream is gone either way

// 0 or an error code: 2, 3, and 5 for a directory or a read-only file.
int remove(const char* path);
// 0 or an error code: 2/3 for a missing `from`, 5 when `to` exists or is no
// valid 8.3 name, 17 across host file systems. A new name is created as
// given, upper-cased.
int rename(const char* from, const char* to);
// Puts the file `from` in the place of the existing file `to` in one atomic
// step: the new contents take the old file's name, its permission bits (and
// owner and group when running as root) and its place behind a symbolic
// link; across file systems the copy is made next to the old file first.
// Refuses (5) a read-only `to`. 0 on success, and `from` is then gone;
// 2/3/5 on failure, and `to` is then unchanged. 29: the new contents are in
// place, but a last step failed (syncing the directory, or removing `from`
// after a copy).
int replace(const char* from, const char* to);

// --- for tests ---
namespace test {
void reset();                                 // default drive root, arena and faults
void set_root(const char* host_dir);          // root A: at this host directory
void set_arena(unsigned paragraphs);          // size of the memory arena
void fail_open(const char* mode, int count);  // the next `count` opens with `mode` fail
void fail_setvbuf(int count);                 // the next `count` setvbuf calls fail
}  // namespace test

}  // namespace dos
