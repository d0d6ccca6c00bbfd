// The header lines read from a stream and from a file's first bytes in
// memory come out the same: the interactive rewrite reads the one, the
// command line the other.
#include "header/lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

struct got {
  header::taken how;
  long used, line1;
  std::string format, drawner, comment;
};

got split_all(header::source src) {
  char h1[header::kLine], h2[header::kLine], format[header::kFormat], drawner[header::kDrawner];
  got g{};
  g.used = 0;
  g.how = header::read_lines(src, h1, h2, g.used, g.line1);
  if (g.how == header::taken::whole) {
    header::split(h1, h2, format, drawner);
    g.format = format;
    g.drawner = drawner;
    g.comment = h2;
  }
  return g;
}

got from_memory(const std::string& file) {
  const int n = static_cast<int>(std::min<std::size_t>(file.size(), header::kMostRead));
  header::bytes b{reinterpret_cast<const unsigned char*>(file.data()), n};
  return split_all(header::over(b));
}

got from_stream(const std::string& file) {
  char name[] = "/tmp/vokhlXXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ::lseek(fd, 0, SEEK_SET);
  ::unlink(name);
  dos::stream* s = dos::fdopen(fd, "rb");
  const got g = split_all(header::over(s));
  dos::fclose(s);
  return g;
}

TEST(Lines, StreamAndFirstBytesAreReadAlike) {
  using header::taken;
  const std::string data(5000, '\x5A');
  const struct {
    std::string file;
    taken how;
    long used, line1;  // the bytes taken, and of them line 1's
    const char* format;
    std::string drawner;
    std::string comment;
  } kCases[] = {
      {"ABCDEF Drawn by TARO\r\nhello\r\n" + data, taken::whole, 29, 22, "ABCDEF", "TARO", "hello"},
      {"ABCDEF Drawn by ME\nbare\n", taken::whole, 24, 19, "ABCDEF", "ME", "bare"},
      {"ABC", taken::whole, 3, 3, "ABC", "", ""},
      {"", taken::whole, 0, 0, "", "", ""},
      {"ABCDEFGHIJKLMNOP\r\n", taken::whole, 18, 18, "ABCDEF", "", ""},
      // 98 bytes and CR LF: the LF just past the first read is taken whole.
      {std::string(98, 'A') + "\r\n" + "c\r\n" + data, taken::whole, 103, 100, "AAAAAA",
       std::string(79, 'A'), "c"},
      // 99 bytes and the end of the file.
      {std::string(99, 'B'), taken::whole, 99, 99, "BBBBBB", std::string(79, 'B'), ""},
      // Line 2 of 98 bytes and CR LF, the most the two reads take.
      {"T\r\n" + std::string(98, 'c') + "\r\n" + data, taken::whole, 103, 3, "T", "",
       std::string(98, 'c')},
      {"T\r\n" + std::string(97, 'c') + "\r\n" + data, taken::whole, 102, 3, "T", "",
       std::string(97, 'c')},
      {std::string(100, 'L') + "\r\n", taken::refused, 0, 0, "", "", ""},
      {"T\r\n" + std::string(120, 'c') + "\r\n", taken::refused, 0, 0, "", "", ""},
      {std::string("AB\0CD\r\nx\r\n", 10), taken::refused, 0, 0, "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    for (const got& g : {from_memory(c.file), from_stream(c.file)}) {
      EXPECT_EQ(g.how, c.how);
      if (c.how != taken::whole) continue;
      EXPECT_EQ(g.used, c.used);
      EXPECT_EQ(g.line1, c.line1);
      EXPECT_EQ(g.format, c.format);
      EXPECT_EQ(g.drawner, c.drawner);
      EXPECT_EQ(g.comment, c.comment);
    }
  }
}

TEST(Lines, ComposedLinesEndInCrLf) {
  char out[header::kComposed];
  const std::size_t n = header::compose("ABCDEF", "TARO", "hello", out);
  EXPECT_EQ(std::string(out, n), "ABCDEF Drawn by TARO\r\nhello\r\n");
  // The longest texts the buffers hold fit.
  const std::string tag(header::kFormat - 1, 'T'), author(header::kDrawner - 1, 'A'),
      comment(header::kLine - 1, 'C');
  const std::size_t m = header::compose(tag.c_str(), author.c_str(), comment.c_str(), out);
  EXPECT_EQ(std::string(out, m), tag + " Drawn by " + author + "\r\n" + comment + "\r\n");
  EXPECT_LT(m, sizeof out);
}

// A line left as it is keeps its bytes, line end and all; a line given is
// composed anew as compose() composes both.
TEST(Lines, AKeptLineKeepsItsBytes) {
  const std::string line1 = "ABCDEF Drawn by " + std::string(82, 'W') + "\r\n";
  const std::string line2 = "visible\rhidden\n";
  const struct {
    const char* drawner;
    const char* comment;
    std::string lines;
  } kCases[] = {
      {"TARO", "hello", "ABCDEF Drawn by TARO\r\nhello\r\n"},
      {"TARO", nullptr, "ABCDEF Drawn by TARO\r\n" + line2},
      {nullptr, "hello", line1 + "hello\r\n"},
      {nullptr, nullptr, line1 + line2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines);
    char out[header::kComposed];
    const header::composed n = header::compose("ABCDEF", c.drawner, line1, c.comment, line2, out);
    EXPECT_EQ(std::string(out, n.end), c.lines);
    EXPECT_EQ(std::string(out + n.line1, n.end - n.line1), c.lines.substr(c.lines.find('\n') + 1));
    EXPECT_EQ(out[n.end], '\0');
  }
  // The longest lines the reads keep fit.
  const std::string most(header::kLine, 'K');
  char out[header::kComposed];
  EXPECT_EQ(header::compose("T", nullptr, most, nullptr, most, out).end, 2u * header::kLine);
}

// Line 1 is a VOK picture header when " Drawn by " stands after its
// six-byte tag, whatever the tag and the author hold.
TEST(Lines, AVokPictureHeaderHasDrawnByAfterItsTag) {
  const struct {
    const char* line;
    bool vok;
  } kCases[] = {
      {"ABCDEF Drawn by TARO", true},
      {"ABCDEF Drawn by ", true},
      {"\x81\x40\x81\x40\r\t Drawn by x", true},
      {"ABCDEF Drawn by", false},
      {"ABCDE Drawn by TARO", false},
      {"ABCDEFG Drawn by TARO", false},
      {"ABCDEF drawn by TARO", false},
      {"root:x:0:0:root:/root:/bin/bash", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(header::vok_header(c.line), c.vok) << c.line;
  }
}

}  // namespace
