// libFuzzer target over the console's output translation: whatever bytes
// the core writes (as raw output, or as field text through con::text), a
// UTF-8 terminal receives only the translation's own sequences, the alert,
// CR, LF and printable text, and the terminal, emulated here as xterm
// treats those bytes, shows the same cells as the screen model.
//
// Input: chunks, each a header byte and its bytes: bit 7 of the header
// sends the chunk through con::text, its low 6 bits + 1 give the length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/output_translator.h"
#include "platform/console/screen.h"
#include "platform/text/sjis.h"

namespace {

constexpr int kRows = 25;
constexpr int kCols = con::Screen::kCols;

[[noreturn]] void fail(const char* why, const std::string& out, std::size_t at) {
  std::fprintf(stderr, "fuzz_output: %s at byte %zu of the terminal output:\n", why, at);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    std::fprintf(stderr, b >= 0x20 && b < 0x7F ? "%c" : "\\x%02X", b);
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// An 80-column UTF-8 terminal as xterm behaves for the bytes it may get.
class Terminal {
 public:
  Terminal() : cells_(kRows * kCols, " "), wide_(kRows * kCols, 0) {}

  void feed(const std::string& out) {
    std::size_t i = 0;
    while (i < out.size()) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B) {
        i = sequence(out, i);
      } else if (b == '\r') {
        col_ = 0;
        pending_ = false;
        ++i;
      } else if (b == '\n') {
        line_feed();
        pending_ = false;
        ++i;
      } else if (b == '\a') {
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        fail("a control byte", out, i);
      } else {
        const int len = con::sjis::utf8_length(b);
        if (len == 0 || i + static_cast<std::size_t>(len) > out.size()) fail("no UTF-8", out, i);
        const std::string ch = out.substr(i, static_cast<std::size_t>(len));
        const long cp = con::sjis::utf8_decode(ch);
        if (cp < 0) fail("malformed UTF-8", out, i);
        if (cp >= 0x80 && cp < 0xA0) fail("a C1 control", out, i);
        const int w = con::sjis::terminal_width(ch);
        if (w != 1 && w != 2) fail("a character of no width", out, i);
        put(ch, w, out, i);
        i += static_cast<std::size_t>(len);
      }
    }
  }

  const std::string& cell(int r, int c) const { return cells_[at(r, c)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool pending() const { return pending_; }
  bool visible() const { return visible_; }

 private:
  static std::size_t at(int r, int c) { return static_cast<std::size_t>(r) * kCols + c; }

  // The sequences the translation sends, and nothing else.
  std::size_t sequence(const std::string& out, std::size_t i) {
    const std::size_t start = i;
    if (++i >= out.size() || out[i] != '[') fail("an ESC that is not CSI", out, start);
    ++i;
    if (out.compare(i, 4, "?25l") == 0 || out.compare(i, 4, "?25h") == 0) {
      visible_ = out[i + 3] == 'h';
      return i + 4;
    }
    int p[2] = {-1, -1};
    int n = 0;
    while (i < out.size()) {
      const char c = out[i];
      if (c >= '0' && c <= '9') {
        if (p[n] < 0) p[n] = 0;
        p[n] = p[n] * 10 + (c - '0');
        if (p[n] > 100000) fail("a huge parameter", out, start);
      } else if (c == ';' && n == 0) {
        n = 1;
      } else {
        break;
      }
      ++i;
    }
    if (i >= out.size()) fail("a cut sequence", out, start);
    const char final_byte = out[i];
    if (final_byte == 'H' && n == 1) {
      if (p[0] < 1 || p[0] > kRows || p[1] < 1 || p[1] > kCols) fail("a move off", out, start);
      row_ = p[0] - 1;
      col_ = p[1] - 1;
      pending_ = false;
    } else if (final_byte == 'A' && n == 0 && p[0] >= 1) {
      row_ = row_ - p[0] < 0 ? 0 : row_ - p[0];
      pending_ = false;
    } else if (final_byte == 'm' && n == 0 &&
               (p[0] == 0 || p[0] == 32 || p[0] == 33 || p[0] == 35 || p[0] == 36)) {
    } else {
      fail("a sequence not in the table", out, start);
    }
    return i + 1;
  }

  // Writing over either half of a two-column character blanks the other.
  void clear_at(int c) {
    const std::size_t k = at(row_, c);
    if (wide_[k] == 1 && c + 1 < kCols) {
      cells_[k + 1] = " ";
      wide_[k + 1] = 0;
    } else if (wide_[k] == 2 && c > 0) {
      cells_[k - 1] = " ";
      wide_[k - 1] = 0;
    }
    cells_[k] = " ";
    wide_[k] = 0;
  }

  void put(const std::string& ch, int w, const std::string& out, std::size_t i) {
    if (pending_) {
      col_ = 0;
      line_feed();
      pending_ = false;
    }
    if (w == 2 && col_ == kCols - 1) fail("a wide character in the last column", out, i);
    clear_at(col_);
    if (w == 2) clear_at(col_ + 1);
    cells_[at(row_, col_)] = ch;
    if (w == 2) {
      wide_[at(row_, col_)] = 1;
      cells_[at(row_, col_ + 1)] = "";
      wide_[at(row_, col_ + 1)] = 2;
    }
    col_ += w;
    if (col_ >= kCols) {
      col_ = kCols - 1;
      pending_ = true;
    }
  }

  void line_feed() {
    if (row_ < kRows - 1) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + kCols);
    wide_.erase(wide_.begin(), wide_.begin() + kCols);
    cells_.insert(cells_.end(), kCols, " ");
    wide_.insert(wide_.end(), kCols, 0);
  }

  std::vector<std::string> cells_;
  std::vector<unsigned char> wide_;  // 1 first, 2 second column of a wide character
  int row_ = 0, col_ = 0;
  bool pending_ = false;  // the last column was written: the next character wraps
  bool visible_ = true;
};

// The console backend of the run: every write goes through the translation
// to the emulated terminal.
class Translated final : public con::Backend {
 public:
  void write(const char* s, std::size_t n) override {
    std::string out;
    translator.translate(s, n, out);
    all += out;
    terminal.feed(out);
  }
  con::Read read(con::Key&) override { return con::Read::end; }
  void cursor(int& row, int& col) override {
    row = translator.model().row();
    col = translator.model().col();
  }

  con::OutputTranslator translator{con::sjis::codeset::utf8, kRows};
  Terminal terminal;
  std::string all;
};

void compare(const Translated& t) {
  const con::Screen& model = t.translator.model();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (model.cell(r, c) != t.terminal.cell(r, c)) {
        std::fprintf(stderr, "row %d column %d: the model shows [%s], the terminal [%s]\n", r, c,
                     model.cell(r, c).c_str(), t.terminal.cell(r, c).c_str());
        fail("the screens differ", t.all, t.all.size());
      }
    }
  }
  // The cursor stands where the model has it (a terminal in its pending
  // wrap stands in the last column).
  if (model.row() != t.terminal.row() || model.col() != t.terminal.col() || t.terminal.pending()) {
    std::fprintf(stderr, "cursor: the model at %d,%d, the terminal at %d,%d%s\n", model.row(),
                 model.col(), t.terminal.row(), t.terminal.col(),
                 t.terminal.pending() ? " (pending wrap)" : "");
    fail("the cursors differ", t.all, t.all.size());
  }
  if (model.cursor_visible() != t.terminal.visible()) fail("cursor shown", t.all, t.all.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Translated t;
  con::install(&t);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t h = data[i++];
    const std::size_t n = std::min<std::size_t>((h & 0x3F) + 1u, size - i);
    const std::string chunk(reinterpret_cast<const char*>(data + i), n);
    i += n;
    if ((h & 0x80) != 0) {
      con::text(chunk.c_str());
    } else {
      con::write(chunk.data(), chunk.size());
    }
    compare(t);
  }
  con::install(nullptr);
  return 0;
}
