// The two header lines: read, split and composed.
#include "header/lines.h"

#include <algorithm>
#include <cstring>

namespace header {

namespace {

constexpr int kEnd = -1;
constexpr int kFault = -2;
constexpr char kDrawnBy[] = " Drawn by ";  // bytes kTagLeng to kAuthorAt - 1 of line 1
static_assert(kTagLeng + sizeof kDrawnBy - 1 == kAuthorAt);

int next_byte(void* from) {
  auto* b = static_cast<bytes*>(from);
  if (b->at >= b->n) return kEnd;
  return b->p[b->at++];
}

int next_from_stream(void* from) {
  auto* s = static_cast<dos::stream*>(from);
  const int c = dos::fgetc(s);
  if (c < 0 && dos::ferror(s) != 0) return kFault;
  return c;
}

// Reads one line into `buf` (at most kLine - 1 bytes, up to and including a
// line feed) and adds the bytes it took to `used`.
taken read_line(source src, char* buf, long& used) {
  int got = 0;
  int c = kEnd;
  while (got < kLine - 1) {
    c = src.next(src.from);
    if (c < 0) break;
    buf[got++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[got] = '\0';
  used += got;
  if (c == kFault) return taken::fault;
  if (std::memchr(buf, '\0', static_cast<std::size_t>(got)) != nullptr) return taken::refused;
  if (got < kLine - 1 || buf[got - 1] == '\n') return taken::whole;
  c = src.next(src.from);
  if (c == kFault) return taken::fault;
  if (c == kEnd) return taken::whole;
  if (buf[got - 1] == '\r' && c == '\n') {
    ++used;
    return taken::whole;
  }
  return taken::refused;
}

// Cuts a line before its line end: at a carriage return (the last one in
// line 1, the first one in line 2), or before a bare line feed.
void cut_line(char* line, bool at_last_cr) {
  char* cr = at_last_cr ? std::strrchr(line, '\r') : std::strchr(line, '\r');
  if (cr != nullptr) {
    *cr = '\0';
    return;
  }
  const std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

// Copies at most n bytes of the string `from` to `to`, and ends it there.
void copy_cut(char* to, const char* from, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && from[i] != '\0'; ++i) to[i] = from[i];
  to[i] = '\0';
}

// Appends at most n bytes of the string `from` at out[at]; returns the new end.
std::size_t append(char* out, std::size_t at, const char* from, std::size_t n) {
  for (std::size_t i = 0; i < n && from[i] != '\0'; ++i) out[at++] = from[i];
  return at;
}

// A kept line (at most kLine bytes) takes no more room than a composed one
// (line 2 composed is at most kLine - 1 bytes and CR LF), so kComposed holds
// any two.
static_assert(kLine <= (kFormat - 1) + 10 + (kDrawner - 1) + 2);

// Appends the bytes of a line as read (at most kLine) at out[at]; returns
// the new end.
std::size_t keep(char* out, std::size_t at, std::string_view line) {
  const std::size_t n = std::min(line.size(), static_cast<std::size_t>(kLine));
  std::memcpy(out + at, line.data(), n);
  return at + n;
}

}  // namespace

source over(bytes& b) {
  return {next_byte, &b};
}

source over(dos::stream* s) {
  return {next_from_stream, s};
}

taken read_lines(source src, char* header, char* header2, long& used) {
  long line1 = 0;
  return read_lines(src, header, header2, used, line1);
}

taken read_lines(source src, char* header, char* header2, long& used, long& line1) {
  header[0] = header2[0] = '\0';
  const long before = used;
  const taken first = read_line(src, header, used);
  line1 = used - before;
  if (first != taken::whole) return first;
  return read_line(src, header2, used);
}

void split(char* header, char* header2, char* format, char* drawner) {
  cut_line(header, true);
  cut_line(header2, false);
  copy_cut(format, header, kTagLeng);
  drawner[0] = '\0';
  if (std::strlen(header) > static_cast<std::size_t>(kAuthorAt)) {
    copy_cut(drawner, header + kAuthorAt, kAuthorMax);
  }
}

bool vok_header(const char* header) {
  return std::strlen(header) >= static_cast<std::size_t>(kAuthorAt) &&
         std::memcmp(header + kTagLeng, kDrawnBy, sizeof kDrawnBy - 1) == 0;
}

std::size_t compose(const char* format, const char* drawner, const char* comment, char* out) {
  return compose(format, drawner, {}, comment, {}, out).end;
}

composed compose(const char* format, const char* drawner, std::string_view line1,
                 const char* comment, std::string_view line2, char* out) {
  std::size_t n = 0;
  if (drawner != nullptr) {
    n = append(out, n, format, kFormat - 1);
    n = append(out, n, kDrawnBy, sizeof kDrawnBy - 1);
    n = append(out, n, drawner, kDrawner - 1);
    n = append(out, n, "\r\n", 2);
  } else {
    n = keep(out, n, line1);
  }
  const std::size_t first = n;
  if (comment != nullptr) {
    n = append(out, n, comment, kLine - 1);
    n = append(out, n, "\r\n", 2);
  } else {
    n = keep(out, n, line2);
  }
  out[n] = '\0';
  return {first, n};
}

copied write_copy(dos::stream*& from, dos::stream*& to, const char* lines, std::size_t n, void* buf,
                  std::size_t size, bool sync) {
  const bool written = dos::fwrite(lines, n, to) == n && dos::fcopy(from, to, buf, size) == 0;
  const bool read = dos::ferror(from) == 0;
  dos::fclose(from);
  from = nullptr;
  const bool synced = written && (sync ? dos::fsync(to) : dos::fflush(to)) == 0;
  const bool closed = dos::fclose(to) == 0;
  to = nullptr;
  if (!read) return copied::read_fault;
  return written && synced && closed ? copied::ok : copied::write_fault;
}

}  // namespace header
