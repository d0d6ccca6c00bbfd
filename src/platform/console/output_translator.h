// Maps the program's PC-98 output onto what an ANSI/xterm terminal
// understands, and wraps after column 80 itself so that a wider terminal
// wraps in the same place. What the program writes, and what the terminal
// gets for it:
//   ESC [ r ; c H       ESC [ r ; c H, held inside the screen
//   ESC [ n A           ESC [ n A
//   ESC [ n m           ESC [ n m, with 19 -> 35 (magenta), 20 -> 32 (green),
//                       22 -> 36 (cyan); without colour only ESC [ 0 m
//   ESC [ > 5 h / l     ESC [ ? 25 l / h (cursor hidden / shown)
//   "\n"                CR LF
//   "\r", "\a"          as they are
//   a Shift-JIS char    its UTF-8 or EUC-JP form (Shift-JIS unchanged), a
//                       double-byte one two columns wide (one the terminal
//                       shows one column wide gets a space after it); "?"
//                       (or "??") for one that has no such form
//   any other byte      "?" (a stand-in: nothing a terminal acts on gets
//                       through)
//   column 80 filled    CR LF after the character
//   a character over    ESC [ r ; c H and a space over the other half of
//   half of a double-   the double-byte character it broke, then
//   byte one            ESC [ r ; c H back to the cursor
#pragma once

#include <cstddef>
#include <string>

#include "platform/console/output_parser.h"
#include "platform/console/screen.h"
#include "platform/text/sjis.h"

namespace con {

// Appends ESC [ row ; col H (1-based).
void append_move(std::string& out, int row, int col);

class OutputTranslator {
 public:
  // `terminal`: the terminal's codeset (Shift-JIS passes unchanged).
  // Without `colour` no colour attribute is sent (the model keeps them).
  explicit OutputTranslator(sjis::codeset terminal, int rows = 25, bool colour = true)
      : terminal_(terminal), colour_(colour), model_(rows) {}

  // Appends the terminal's bytes for one write of the program to `out`.
  void translate(const char* s, std::size_t n, std::string& out);

  // Finds now the terminal's forms of the characters of `s`, which are
  // kept, so that translating it later asks for no memory; false when a
  // form could not be found.
  bool prepare(const char* s, std::size_t n) const;

  // Appends what paints the model anew on a terminal `width` columns wide:
  // the screen cleared, every row with its colours (cut at `width`), the
  // attribute in force, the cursor where the model has it, shown or hidden.
  void repaint(int width, std::string& out) const;

  // The screen as the output left it.
  Screen& model() { return model_; }
  const Screen& model() const { return model_; }

 private:
  void emit(const OutputEvent& e, std::string& out);
  // A character event (text, wide, standin) in the terminal's bytes.
  void append_char(const OutputEvent& e, std::string& out) const;
  void append_attr(int a, std::string& out) const;

  sjis::codeset terminal_;
  bool colour_;
  Screen model_;
  OutputParser parser_;
};

}  // namespace con
