#include "platform/console/output_translator.h"

#include <cstdio>
#include <string_view>

#include "platform/console/sjis.h"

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

void OutputTranslator::translate(const char* s, std::size_t n, std::string& out) {
  parser_.feed(s, n, [this, &out](const OutputEvent& e) { emit(e, out); });
}

void OutputTranslator::emit(const OutputEvent& e, std::string& out) {
  using K = OutputEvent::Kind;
  const bool prints = e.kind == K::text || e.kind == K::wide || e.kind == K::standin;
  switch (e.kind) {
    case K::text:
      if (!utf8_ ||
          !sjis::char_from_sjis(std::string_view(reinterpret_cast<const char*>(&e.b0), 1), out)) {
        out.push_back(utf8_ ? '?' : static_cast<char>(e.b0));
      }
      break;
    case K::wide: {
      if (model_.col() == Screen::kCols - 1) out += "\r\n";  // the model wraps before it
      if (!utf8_) {
        out.push_back(static_cast<char>(e.b0));
        out.push_back(static_cast<char>(e.b1));
        break;
      }
      const char pair[2] = {static_cast<char>(e.b0), static_cast<char>(e.b1)};
      std::string ch;
      if (!sjis::char_from_sjis(std::string_view(pair, 2), ch)) {
        out += "??";
        break;
      }
      const int w = sjis::terminal_width(ch);
      if (w == 2) {
        out += ch;
      } else if (w == 1) {
        out += ch;
        out += ' ';
      } else {
        out += "??";
      }
      break;
    }
    case K::standin:
      out += '?';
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
      char buf[24];
      const int len =
          std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", model_.row() + 1, model_.col() + 1);
      if (len > 0 && static_cast<std::size_t>(len) < sizeof buf)
        out.append(buf, static_cast<std::size_t>(len));
      return;
    }
    case K::up:
      append_number_sequence(out, e.a, 'A');
      break;
    case K::attr:
      append_number_sequence(out, terminal_attribute(e.a), 'm');
      break;
    case K::hide:
      out += "\x1b[?25l";
      break;
    case K::show:
      out += "\x1b[?25h";
      break;
  }
  model_.apply(e);
  // A character that filled column 80 sent the model to the next row; the
  // terminal goes there too, however wide it is.
  if (prints && model_.col() == 0) out += "\r\n";
}

}  // namespace con
