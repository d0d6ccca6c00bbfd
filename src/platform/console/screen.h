// The emulated PC-98 text screen (80 columns, 25 rows by default).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/console/output_parser.h"

namespace con {

// Interprets the program's output the way the PC-98 console does: cursor
// moves, cursor up, attributes, cursor show/hide, "\n" as CR LF, wrap after
// column 80, scrolling at the bottom row, a double-byte character in two
// cells. Rows can be read back as UTF-8 text.
class Screen {
 public:
  static constexpr int kCols = 80;
  // What a cell holds: a single-byte character (or a blank), the first or
  // second half of a double-byte character, or the stand-in for a byte that
  // is not shown as it is.
  enum class Cell : unsigned char { single, lead, trail, standin };

  explicit Screen(int rows = 25);

  void feed(const char* s, std::size_t n);
  // One event of an output parser run by the caller (the terminal
  // translator follows its own output this way).
  void apply(const OutputEvent& e);
  // How many of the `n` cells from the cursor on, in its row, hold no half
  // of a double-byte character.
  int single_run(int n) const;
  // apply() of `n` text events (single-byte characters), all over such
  // cells of the cursor's row.
  void put_run(const char* s, int n);

  int rows() const;
  int row() const;  // cursor, 0-based
  int col() const;
  void set_cursor(int row, int col);

  std::string line(int r) const;  // row r as UTF-8, trailing blanks dropped
  // What a UTF-8 terminal shows in one cell: its character (a double-byte
  // character whole on its first cell; on its second nothing, or a blank
  // when the terminal gives the character one column), "?" for a stand-in.
  std::string cell(int r, int c) const;
  // cell(r, c) == " ", found without making the cell's text.
  bool blank(int r, int c) const;
  std::string text() const;                // all rows joined by '\n', trailing blank rows dropped
  unsigned char byte(int r, int c) const;  // the raw (Shift-JIS) byte of a cell, ' ' when blank
  int attr(int r, int c) const;  // the attribute in force when the cell was written (0 = normal)
  Cell kind(int r, int c) const;
  int attr_in_force() const;  // the attribute the next character is written in
  // The lowest row a character has been written to (rows that scrolled away
  // counted where they went), -1 while nothing has been written.
  int lowest() const;
  // A terminal of `rows` rows from now on: rows are added at the bottom, or
  // taken from the bottom and, as far as the cursor needs it, from the top
  // (the rows above it scroll away).
  void resize(int rows);
  bool cursor_visible() const;
  int beeps() const;  // "\a" bytes seen so far

 private:
  void put_text(unsigned char b);  // one single-byte character at the cursor
  void put_cell(int c, unsigned char b, Cell kind);
  void release(int c);  // blanks the other half of a double-byte character at c
  void advance(int n);
  void line_feed();
  std::size_t at(int r, int c) const {
    const int ring = r + top_ < rows_ ? r + top_ : r + top_ - rows_;
    return static_cast<std::size_t>(ring) * kCols + static_cast<std::size_t>(c);
  }

  std::vector<unsigned char> cells_;
  std::vector<int> attrs_;
  std::vector<Cell> kinds_;
  int rows_;
  int top_ = 0;  // the row of the vectors that is the screen's top row
  int row_ = 0, col_ = 0;
  int attr_ = 0;
  int lowest_ = -1;
  bool visible_ = true;
  int beeps_ = 0;
  OutputParser parser_;  // keeps a sequence or double-byte character cut by a write
};

// The per-character path, inline: the long listings go through it for
// every character.
inline int Screen::rows() const {
  return rows_;
}
inline int Screen::row() const {
  return row_;
}
inline int Screen::col() const {
  return col_;
}

inline Screen::Cell Screen::kind(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= kCols) return Cell::single;
  return kinds_[at(r, c)];
}

inline void Screen::release(int c) {
  const Cell k = kinds_[at(row_, c)];
  int other = -1;
  if (k == Cell::lead && c + 1 < kCols) other = c + 1;
  if (k == Cell::trail && c > 0) other = c - 1;
  if (other < 0) return;
  const std::size_t i = at(row_, other);
  cells_[i] = ' ';
  kinds_[i] = Cell::single;
}

inline void Screen::put_cell(int c, unsigned char b, Cell kind) {
  release(c);
  const std::size_t i = at(row_, c);
  cells_[i] = b;
  attrs_[i] = attr_;
  kinds_[i] = kind;
  if (row_ > lowest_) lowest_ = row_;
}

inline void Screen::advance(int n) {
  col_ += n;
  if (col_ >= kCols) {
    col_ = 0;
    line_feed();
  }
}

inline void Screen::put_text(unsigned char b) {
  put_cell(col_, b, Cell::single);
  advance(1);
}

inline int Screen::single_run(int n) const {
  const std::size_t i = at(row_, col_);
  int k = 0;
  while (k < n && col_ + k < kCols && kinds_[i + static_cast<std::size_t>(k)] == Cell::single) ++k;
  return k;
}

// The cells of a run are single already (single_run), so none has a
// half to release: put_cell without that check, one row index for all.
inline void Screen::put_run(const char* s, int n) {
  if (n <= 0) return;
  const std::size_t i = at(row_, col_);
  for (int k = 0; k < n; ++k) {
    cells_[i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(s[k]);
    attrs_[i + static_cast<std::size_t>(k)] = attr_;
  }
  if (row_ > lowest_) lowest_ = row_;
  advance(n);
}

}  // namespace con
