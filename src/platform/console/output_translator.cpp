// The output translator: PC-98 output into what a terminal understands.
#include "platform/console/output_translator.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/text/sjis.h"

namespace con {

namespace {

void append_number_sequence(std::string& out, int a, char final_byte) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "\x1b[%d%c", a, final_byte);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf)
    out.append(buf, static_cast<std::size_t>(n));
}

// The PC-98 colour attributes the program uses, in their ANSI numbers.
int terminal_attribute(int a) {
  switch (a) {
    case 19:
      return 35;  // magenta
    case 20:
      return 32;  // green
    case 22:
      return 36;  // cyan
    default:
      return a;
  }
}

}  // namespace

void append_move(std::string& out, int row, int col) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf)
    out.append(buf, static_cast<std::size_t>(n));
}

void OutputTranslator::translate(const char* s, std::size_t n, std::string& out) {
  // An ASCII character written outside a sequence over a cell that holds
  // no half of a double-byte character goes out as it is (then CR LF when
  // it filled column 80), as emit() would send it, without the parser's
  // event; the long listings are mostly such characters, taken here a run
  // at a time, up to the end of the row.
  const auto on_event = [this, &out](const OutputEvent& e) { emit(e, out); };
  const auto plain = [](char c) { return c >= 0x20 && c <= 0x7E; };
  for (std::size_t i = 0; i < n;) {
    int run = 0;
    if (!parser_.pending()) {
      const int room = Screen::kCols - model_.col();
      while (run < room && i + static_cast<std::size_t>(run) < n &&
             plain(s[i + static_cast<std::size_t>(run)]))
        ++run;
      run = model_.single_run(run);
    }
    if (run == 0) {
      parser_.feed(s + i, 1, on_event);
      ++i;
      continue;
    }
    out.append(s + i, static_cast<std::size_t>(run));
    model_.put_run(s + i, run);
    if (model_.col() == 0) out += "\r\n";
    i += static_cast<std::size_t>(run);
  }
}

bool OutputTranslator::prepare(const char* s, std::size_t n) const {
  const std::string_view text(s, n);
  std::string form;
  bool all = true;
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = sjis::char_length(text, i);
    form.clear();
    if (!sjis::char_from_sjis(text.substr(i, len), form, terminal_)) all = false;
    if (len == 2 && sjis::char_columns(text.substr(i, len)) < 0) all = false;
    i += len;
  }
  return all;
}

void OutputTranslator::append_char(const OutputEvent& e, std::string& out) const {
  using K = OutputEvent::Kind;
  if (e.kind == K::text) {
    if (!sjis::char_from_sjis(std::string_view(reinterpret_cast<const char*>(&e.b0), 1), out,
                              terminal_)) {
      out.push_back('?');
    }
    return;
  }
  if (e.kind != K::wide) {
    out += '?';
    return;
  }
  const char pair[2] = {static_cast<char>(e.b0), static_cast<char>(e.b1)};
  const std::string_view ch(pair, 2);
  if (terminal_ != sjis::codeset::utf8) {  // every double-byte character is two columns
    if (!sjis::char_from_sjis(ch, out, terminal_)) out += "??";
    return;
  }
  // No UTF-8 form, or a width other than one or two columns: "??".
  const int w = sjis::char_columns(ch);
  if ((w != 1 && w != 2) || !sjis::char_from_sjis(ch, out, terminal_)) {
    out += "??";
  } else if (w == 1) {
    out += ' ';
  }
}

void OutputTranslator::append_attr(int a, std::string& out) const {
  const int t = terminal_attribute(a);
  if (colour_ || t == 0) append_number_sequence(out, t, 'm');
}

void OutputTranslator::emit(const OutputEvent& e, std::string& out) {
  using K = OutputEvent::Kind;
  const bool prints = e.kind == K::text || e.kind == K::wide || e.kind == K::standin;
  // A character written over one half of a double-byte character blanks
  // the other half on the screen. A terminal does that by itself only for
  // a two-column character; the cells beside the new character are checked
  // before and after, and a half the screen blanked is blanked here too.
  // The cell the character lands on: a double-byte character in column 80
  // goes to the start of the next row first (on the bottom row the screen
  // scrolls, and the new row holds nothing to blank).
  int row = model_.row(), col = model_.col();
  const int width = e.kind == K::wide ? 2 : 1;
  bool lands = prints;
  if (e.kind == K::wide && col == Screen::kCols - 1) {
    lands = row < model_.rows() - 1;
    ++row;
    col = 0;
  }
  // Only a character written over a half of a double-byte one can blank a
  // cell beside it.
  bool halves = false;
  if (lands) {
    for (int c = col; c < col + width; ++c) {
      const Screen::Cell k = model_.kind(row, c);
      if (k == Screen::Cell::lead || k == Screen::Cell::trail) halves = true;
    }
  }
  bool blank_left = false, blank_right = false;
  if (halves) {
    blank_left = model_.blank(row, col - 1);
    blank_right = model_.blank(row, col + width);
  }
  switch (e.kind) {
    case K::text:
    case K::standin:
      append_char(e, out);
      break;
    case K::wide:
      if (model_.col() == Screen::kCols - 1) out += "\r\n";  // the model wraps before it
      append_char(e, out);
      break;
    case K::newline:
      out += "\r\n";
      break;
    case K::cr:
      out += '\r';
      break;
    case K::beep:
      out += '\a';
      break;
    case K::move: {
      model_.apply(e);
      append_move(out, model_.row() + 1, model_.col() + 1);
      return;
    }
    case K::up:
      append_number_sequence(out, e.a, 'A');
      break;
    case K::attr:
      append_attr(e.a, out);
      break;
    case K::hide:
      out += "\x1b[?25l";
      break;
    case K::show:
      out += "\x1b[?25h";
      break;
  }
  model_.apply(e);
  bool repaired = false;
  // The event's row as the model now has it: one up when the character
  // filled the bottom row and the screen scrolled.
  const bool wrapped = prints && model_.col() == 0;
  const int now = wrapped && row == model_.rows() - 1 ? row - 1 : row;
  if (halves && now >= 0) {
    for (const int c : {col - 1, col + width}) {
      const bool was_blank = c < col ? blank_left : blank_right;
      if (c < 0 || c >= Screen::kCols || was_blank || !model_.blank(now, c)) continue;
      append_move(out, row + 1, c + 1);
      out += ' ';
      repaired = true;
    }
  }
  // A character that filled column 80 sent the model to the next row; the
  // terminal goes there too, however wide it is.
  if (prints && model_.col() == 0) {
    out += "\r\n";
  } else if (repaired) {
    append_move(out, model_.row() + 1, model_.col() + 1);
  }
}

void OutputTranslator::repaint(int width, std::string& out) const {
  using K = OutputEvent::Kind;
  using Cell = Screen::Cell;
  const Screen& m = model_;
  const int cols = std::min(width, Screen::kCols);
  out += "\x1b[0m\x1b[H\x1b[2J";
  int attr = 0;
  for (int r = 0; r < m.rows(); ++r) {
    int end = cols;  // trailing blanks stay as the clearing left them
    while (end > 0 && m.kind(r, end - 1) == Cell::single && m.byte(r, end - 1) == ' ') --end;
    if (end == 0) continue;
    append_move(out, r + 1, 1);
    for (int c = 0; c < end; ++c) {
      const Cell kind = m.kind(r, c);
      const bool pair =
          kind == Cell::lead && c + 1 < Screen::kCols && m.kind(r, c + 1) == Cell::trail;
      if (pair && c + 1 >= cols) break;  // half a character does not fit
      if (m.attr(r, c) != attr) {
        attr = m.attr(r, c);
        append_attr(attr, out);
      }
      OutputEvent e;
      e.b0 = m.byte(r, c);
      if (pair) {
        e.kind = K::wide;
        e.b1 = m.byte(r, c + 1);
        ++c;
      } else {
        e.kind = kind == Cell::single ? K::text : K::standin;
      }
      append_char(e, out);
    }
  }
  if (m.attr_in_force() != attr) append_attr(m.attr_in_force(), out);
  append_move(out, m.row() + 1, std::min(m.col(), std::max(cols, 1) - 1) + 1);
  out += m.cursor_visible() ? "\x1b[?25h" : "\x1b[?25l";
}

}  // namespace con
