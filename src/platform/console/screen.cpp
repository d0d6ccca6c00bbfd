// The screen model: the PC-98 text screen the output is written on.
#include "platform/console/screen.h"

#include <algorithm>

#include "platform/text/sjis.h"

namespace con {

namespace {
// Turns terminal output into a grid of cells and reads that grid back as UTF-8 text. Bytes enter
// through feed(), whose parser hands events to apply(); a caller with its own parser can call
// apply() directly. Three parallel vectors hold a cell's byte, attribute and kind under one index
// from at(), so they have to be filled, scrolled and resized together. Rows form a ring starting
// at top_, which makes a scroll cheap but means a screen row must go through at() to be found.
constexpr int kMaxRows = 500;
}

// A row count outside 1 to 500 is clamped, so there is at least one row and the cursor at 0,0 has
// a cell.
Screen::Screen(int rows) : rows_(std::clamp(rows, 1, kMaxRows)) {
  const auto n = static_cast<std::size_t>(rows_) * kCols;
  cells_.assign(n, ' ');
  attrs_.assign(n, 0);
  kinds_.assign(n, Cell::single);
}

void Screen::feed(const char* s, std::size_t n) {
  // parser_ outlives the call, so an escape sequence or double-byte character split between two
  // feeds is completed by the second.
  parser_.feed(s, n, [this](const OutputEvent& e) { apply(e); });
}

void Screen::apply(const OutputEvent& e) {
  using K = OutputEvent::Kind;
  switch (e.kind) {
    case K::text:
      put_text(e.b0);
      break;
    case K::standin:
      put_cell(col_, e.b0, Cell::standin);
      advance(1);
      break;
    case K::wide:
      if (col_ == kCols - 1) {  // no room for both halves: wrap first
        col_ = 0;
        line_feed();
      }
      // put_cell blanks the other half of an older pair it cuts: a wide character written at
      // column 1 over pairs in 0-1 and 2-3 leaves columns 0 and 3 blank.
      put_cell(col_, e.b0, Cell::lead);
      put_cell(col_ + 1, e.b1, Cell::trail);
      advance(2);
      break;
    case K::newline:
      col_ = 0;
      line_feed();
      break;
    case K::cr:
      col_ = 0;
      break;
    case K::beep:
      ++beeps_;
      break;
    case K::move:
      // The event counts from 1 and the cursor from 0: row 99 on a 25-row screen becomes 24, and
      // row 0 becomes 0.
      row_ = std::clamp(e.a, 1, rows_) - 1;
      col_ = std::clamp(e.b, 1, kCols) - 1;
      break;
    case K::up:
      // Stops at the top row without scrolling and keeps the column.
      row_ = std::max(0, row_ - e.a);
      break;
    case K::attr:
      attr_ = e.a;
      break;
    case K::hide:
      visible_ = false;
      break;
    case K::show:
      visible_ = true;
      break;
  }
}

// Scrolling blanks the top row, which becomes the bottom one: the rows are
// a ring starting at `top_`.
void Screen::line_feed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // The text moves up one row, so its lowest row does too; 0 stays 0 and -1 still means nothing
  // written.
  if (lowest_ > 0) --lowest_;
  // Taken before top_ moves, while at(0, 0) is still the row that scrolls away.
  const std::size_t first = at(0, 0);
  std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(first), kCols, ' ');
  std::fill_n(attrs_.begin() + static_cast<std::ptrdiff_t>(first), kCols, 0);
  std::fill_n(kinds_.begin() + static_cast<std::ptrdiff_t>(first), kCols, Cell::single);
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
}

void Screen::set_cursor(int row, int col) {
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::clamp(col, 0, kCols - 1);
}

std::string Screen::line(int r) const {
  std::string out;
  if (r < 0 || r >= rows_) return out;
  for (int c = 0; c < kCols; ++c) {
    const std::size_t i = at(r, c);
    const char b = static_cast<char>(cells_[i]);
    switch (kinds_[i]) {
      case Cell::single:
        if (!sjis::char_from_sjis(std::string_view(&b, 1), out)) out += '?';
        break;
      case Cell::standin:
        out += '?';
        break;
      case Cell::lead:
        if (c + 1 < kCols && kinds_[i + 1] == Cell::trail) {
          const char pair[2] = {b, static_cast<char>(cells_[i + 1])};
          if (!sjis::char_from_sjis(std::string_view(pair, 2), out)) out += "??";
          ++c;
        } else {
          out += '?';
        }
        break;
      case Cell::trail:  // a second half without its first
        out += '?';
        break;
    }
  }
  // On an all-blank row the search gives npos, and npos + 1 is 0, so the whole string is erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string Screen::cell(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= kCols) return std::string();
  const std::size_t i = at(r, c);
  const bool paired_lead = kinds_[i] == Cell::lead && c + 1 < kCols && kinds_[i + 1] == Cell::trail;
  const bool paired_trail = kinds_[i] == Cell::trail && c > 0 && kinds_[i - 1] == Cell::lead;
  std::string ch;
  if (kinds_[i] == Cell::single) {
    const char b = static_cast<char>(cells_[i]);
    if (sjis::char_from_sjis(std::string_view(&b, 1), ch)) return ch;
    return std::string(1, '?');
  }
  if (!paired_lead && !paired_trail) return std::string(1, '?');  // a stand-in, a lone half
  // Either half leads to the same pair, so both cells decide from the same character and width.
  const std::size_t lead = paired_lead ? i : i - 1;
  const char pair[2] = {static_cast<char>(cells_[lead]), static_cast<char>(cells_[lead + 1])};
  // A character with no UTF-8 form, or none a terminal gives one or two
  // columns, goes out as "??".
  const int w = sjis::char_from_sjis(std::string_view(pair, 2), ch)
                    ? sjis::char_columns(std::string_view(pair, 2))
                    : 0;
  if (w != 1 && w != 2) return std::string(1, '?');
  if (paired_lead) return ch;
  return w == 2 ? std::string() : std::string(1, ' ');
}

bool Screen::blank(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= kCols) return false;
  const std::size_t i = at(r, c);
  if (kinds_[i] == Cell::single) return cells_[i] == ' ';
  // The second half of a character a terminal gives one column.
  if (kinds_[i] != Cell::trail || c == 0 || kinds_[i - 1] != Cell::lead) return false;
  const char pair[2] = {static_cast<char>(cells_[i - 1]), static_cast<char>(cells_[i])};
  return sjis::char_columns(std::string_view(pair, 2)) == 1;
}

std::string Screen::text() const {
  std::string out;
  std::size_t kept = 0;  // length of `out` up to its last row that is not blank
  for (int r = 0; r < rows_; ++r) {
    if (r > 0) out += '\n';
    const std::string l = line(r);
    out += l;
    if (!l.empty()) kept = out.size();
  }
  // Cuts the newlines of trailing blank rows, while blank rows between written ones remain.
  out.resize(kept);
  return out;
}

unsigned char Screen::byte(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= kCols) return ' ';
  return cells_[at(r, c)];
}

int Screen::attr(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= kCols) return 0;
  return attrs_[at(r, c)];
}

int Screen::attr_in_force() const {
  return attr_;
}

int Screen::lowest() const {
  return lowest_;
}

void Screen::resize(int rows) {
  rows = std::clamp(rows, 1, kMaxRows);
  if (rows == rows_) return;
  // With the cursor on row 3 of 6, shrinking to 3 rows gives 3 - 2 = 1 row gone, and old rows 1 to
  // 3 are kept.
  const int gone = std::max(0, row_ - (rows - 1));  // rows that scroll away at the top
  const auto from = static_cast<std::ptrdiff_t>(gone) * kCols;
  const auto keep = static_cast<std::ptrdiff_t>(std::min(rows, rows_ - gone)) * kCols;
  const auto n = static_cast<std::size_t>(rows) * kCols;
  std::vector<unsigned char> cells(n, ' ');
  std::vector<int> attrs(n, 0);
  std::vector<Cell> kinds(n, Cell::single);
  for (std::ptrdiff_t k = 0; k < keep; k += kCols) {
    // at() still uses the old top_ and rows_ here, so both may change only after the copy, which
    // lays the rows out from index 0.
    const auto i = static_cast<std::ptrdiff_t>(at(static_cast<int>((from + k) / kCols), 0));
    std::copy_n(cells_.begin() + i, kCols, cells.begin() + k);
    std::copy_n(attrs_.begin() + i, kCols, attrs.begin() + k);
    std::copy_n(kinds_.begin() + i, kCols, kinds.begin() + k);
  }
  cells_.swap(cells);
  attrs_.swap(attrs);
  kinds_.swap(kinds);
  top_ = 0;
  rows_ = rows;
  row_ -= gone;
  // Text that was lower than the new bottom row counts as on it, and text that scrolled away
  // counts as row 0.
  if (lowest_ >= 0) lowest_ = std::clamp(lowest_ - gone, 0, rows_ - 1);
}

bool Screen::cursor_visible() const {
  return visible_;
}
int Screen::beeps() const {
  return beeps_;
}

}  // namespace con
