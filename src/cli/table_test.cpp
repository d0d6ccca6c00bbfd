// The bounds of an --apply table: a table at a bound is read, one byte or
// one row past it is refused at the line that crosses it, however the
// text comes in pieces.
#include "cli/table.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/messages.h"

namespace {

using cli::kLineMost;
using cli::kRowsMost;
using cli::kTableMost;

const std::string kHead = "path\tauthor\n";

// The rows of `n` lines of `bytes` bytes each (their line feeds not
// counted), after the header line.
std::string rows(int n, std::size_t bytes) {
  std::string line(bytes, 'x');
  line += '\n';
  std::string s = kHead;
  s.reserve(s.size() + line.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

TEST(Table, ATableIsReadWithinItsBoundsAndRefusedPastThem) {
  // Lines of 1023 bytes and their line feeds: the table's bytes in rows.
  const int kKibRows = static_cast<int>((kTableMost - kHead.size()) / 1024);
  const std::size_t kLeft = kTableMost - kHead.size() - static_cast<std::size_t>(kKibRows) * 1024;
  const struct {
    const char* what;
    std::string text;
    int line;  // 0: read; else the line refused
    const char* why;
  } kCases[] = {
      {"a short table", kHead + "a.vok\tA\n", 0, nullptr},
      {"a line at the bound", kHead + std::string(kLineMost, 'x'), 0, nullptr},
      {"a CR before the line feed counts", kHead + std::string(kLineMost, 'x') + "\r\n", 2,
       cli::msg::kLineTooLong},
      {"a line past it", kHead + std::string(kLineMost + 1, 'x') + "\n", 2, cli::msg::kLineTooLong},
      {"a first line past it", std::string(kLineMost + 1, '\0'), 1, cli::msg::kLineTooLong},
      {"the last row allowed", rows(kRowsMost, 3), 0, nullptr},
      {"empty lines count", rows(kRowsMost, 0), 0, nullptr},
      {"a row past it", rows(kRowsMost + 1, 3), kRowsMost + 2, cli::msg::kTooManyRows},
      {"an empty row past it", rows(kRowsMost, 3) + "\n", kRowsMost + 2, cli::msg::kTooManyRows},
      {"a table at the bound", rows(kKibRows, 1023) + std::string(kLeft, 'y'), 0, nullptr},
      {"a byte past it", rows(kKibRows, 1023) + std::string(kLeft + 1, 'y'), kKibRows + 2,
       cli::msg::kTableTooLarge},
      {"its line feed past it", rows(kKibRows, 1023) + std::string(kLeft, 'y') + "\n", kKibRows + 2,
       cli::msg::kTableTooLarge},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{4093}}) {
      if (piece < 4096 && c.text.size() > (1u << 20)) continue;  // the same cuts, many times over
      cli::bounded_text t;
      cli::fault bad{0, nullptr};
      bool ok = true;
      for (std::size_t at = 0; ok && at < c.text.size(); at += piece) {
        ok = t.append(std::string_view(c.text).substr(at, piece), bad);
      }
      EXPECT_EQ(ok, c.line == 0);
      if (c.line == 0) {
        EXPECT_EQ(t.text(), c.text);
      } else {
        EXPECT_EQ(bad.line, c.line);
        EXPECT_STREQ(bad.why, c.why);
        EXPECT_LE(t.text().size(), kTableMost);
      }
    }
  }
}

}  // namespace
