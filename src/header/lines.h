// The two header lines of a picture file: how they are read, split into
// tag, author and comment, and composed anew. The interactive rewrite and
// the command line both go through these functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "header/format.h"
#include "platform/dos/stream.h"

namespace header {

// Where the header's bytes come from: `next` gives the next byte, -1 at the
// end of the file, or -2 when the read failed.
struct source {
  int (*next)(void* from);
  void* from;
};

// A source over the first bytes of a file held in memory (at most
// kMostRead of them): `n` less than kMostRead means the file ends there.
struct bytes {
  const unsigned char* p;
  int n;
  int at = 0;
};
source over(bytes& b);
// A source over a stream; a failed read gives -2.
source over(dos::stream* s);

enum class taken {
  whole,    // both lines read
  refused,  // a line cannot be taken whole: it holds a NUL, or it is too long
  fault,    // the read failed
};

// Reads line 1 into `header` and line 2 into `header2` (kLine bytes each),
// each up to and including its line feed, at most kLine - 1 bytes. A line
// that holds a NUL byte, or whose end (nor the file's end) does not come
// within kLine - 1 bytes, cannot be taken whole; a CR LF whose LF falls just
// past the read is taken whole. A line the file ends before is empty.
// `used` receives the bytes taken from the source.
taken read_lines(source src, char* header, char* header2, long& used);
// As above; `line1` also receives how many of the bytes taken are line 1's
// (its line end included): the rest are line 2's.
taken read_lines(source src, char* header, char* header2, long& used, long& line1);

// Cuts both lines before their line ends (line 1 at its last carriage
// return, line 2 at its first one, a line without one before a final line
// feed) and takes the tag (`format`, kFormat bytes) and the author
// (`drawner`, kDrawner bytes) from line 1: the first kTagLeng bytes, and
// from byte kAuthorAt to the end, at most kAuthorMax bytes.
void split(char* header, char* header2, char* format, char* drawner);

// Whether line 1, as split leaves it, is a VOK picture header: " Drawn by "
// from byte kTagLeng to byte kAuthorAt - 1, after the tag.
bool vok_header(const char* header);

// The two lines that take the old ones' place: the tag, " Drawn by ", the
// author, CR LF; the comment, CR LF. `out` holds kComposed bytes; returns
// the length written (the lines are NUL-terminated too).
std::size_t compose(const char* format, const char* drawner, const char* comment, char* out);
// Where the composed lines lie in `out`: line 1 before byte `line1`, line 2
// from there to `end`.
struct composed {
  std::size_t line1, end;
};
// The same where a line may stay as it is: line 1 is composed from the tag
// and `drawner`, or with `drawner` null it is `line1`, the line's bytes as
// read (its line end included), kept; line 2 likewise from `comment`, or
// `line2` kept. A kept line is at most kLine bytes.
composed compose(const char* format, const char* drawner, std::string_view line1,
                 const char* comment, std::string_view line2, char* out);

// What writing the private copy came to.
enum class copied { ok, read_fault, write_fault };

// Writes the `n` bytes of the composed lines to the copy `to`, then the rest
// of the picture `from` (inside the kernel where it can, else through the
// `size` bytes at `buf`), syncs the copy (unless `sync` is false: a batch
// syncs its copies together) and closes both streams (both null
// afterwards). The copy stops at the first fault; a read fault of the
// picture is told as such.
copied write_copy(dos::stream*& from, dos::stream*& to, const char* lines, std::size_t n, void* buf,
                  std::size_t size, bool sync = true);

}  // namespace header
