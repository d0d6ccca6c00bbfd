// MS-DOS services over the host file system: one drive, A:, rooted at the
// host's root directory (or at the highest ancestor of the working directory
// whose DOS path fits in 63 bytes), with 8.3 names and ~N aliases for host
// names, directory searches, a conventional-memory arena and buffered binary
// file streams.
//
// DOS paths are Shift-JIS, "A:\DIR\NAME.EXT" or relative to the current
// directory; components are matched against DOS names without regard to
// ASCII case. Error results are MS-DOS error codes: 2 file not found,
// 3 path not found, 5 access denied, 8 not enough memory, 18 no more files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// The directory-search record, laid out as MS-DOS has it.
struct find_t {
  char reserved[21];         // search state between findfirst and findnext
  unsigned char attrib;      // 0x01 read-only, 0x02 hidden, 0x10 directory, 0x20 archive
  std::uint16_t wr_time;     // time of last write, DOS form
  std::uint16_t wr_date;     // date of last write, DOS form
  std::int32_t size;         // file size, at most 0x7FFFFFFF
  char name[13];             // 8.3 name, NUL-terminated
};

// --- drive and directory ---
unsigned getdrive();                          // current drive, 1 = A
int getcurdir(unsigned drive, char* dir);     // dir: 64 bytes; 0 or an error code
int findfirst(const char* path, unsigned attrib, find_t* f);  // 0 when found
int findnext(find_t* f);                                      // 0 while more

// --- memory ---
// Allocates paragraphs (16 bytes each) from the conventional-memory arena.
// 0 and *seg set on success, else 8 (and *seg the largest block free).
unsigned allocmem(unsigned paragraphs, unsigned* seg);
unsigned freemem(unsigned seg);
unsigned char* mk_fp(unsigned seg, unsigned off);  // far pointer into the arena

// --- file streams ---
struct stream;
stream* fopen(const char* path, const char* mode);  // "rb" or "wb"; nullptr on failure
int setvbuf(stream* s, std::size_t size);           // full buffering of size bytes; 0 ok
// Reads at most n - 1 bytes, up to and including a line feed, and a NUL.
// nullptr at end of file with nothing read. *got, when given, receives the
// number of bytes read (which may hold NUL bytes).
char* fgets(char* buf, int n, stream* s, int* got = nullptr);
int fgetc(stream* s);                                // a byte, or -1 at end of file or error
int fputc(int c, stream* s);                         // c, or -1 on error
std::size_t fread(void* buf, std::size_t n, stream* s);         // bytes read
std::size_t fwrite(const void* buf, std::size_t n, stream* s);  // bytes written
int fprintf(stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int fflush(stream* s);  // 0 or -1
int fsync(stream* s);   // flush, then make the data durable; 0 or -1
int ferror(stream* s);  // nonzero once any read or write failed
int fclose(stream* s);  // 0 or -1 (a failed flush or close); the stream is gone either way

int remove(const char* path);                    // 0 or an error code; refuses read-only files
int rename(const char* from, const char* to);    // 0 or an error code; fails when `to` exists
// Puts the file `from` in the place of the existing file `to` in one atomic
// step: the new contents take the old file's name, its permission bits (and
// owner and group when running as root) and its place behind a symbolic
// link; across file systems the copy is made next to the old file first.
// Refuses (5) a read-only `to`. 0 on success, and `from` is then gone;
// on failure `to` is unchanged.
int replace(const char* from, const char* to);

// --- for tests ---
namespace test {
void reset();                         // default drive root, arena and faults
void set_root(const char* host_dir);  // root A: at this host directory
void set_arena(unsigned paragraphs);  // size of the memory arena
void fail_open(const char* mode, int count);  // the next `count` opens with `mode` fail
}  // namespace test

}  // namespace dos
