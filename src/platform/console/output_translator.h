// Maps the program's PC-98 output onto what an ANSI/xterm terminal
// understands: the cursor show/hide and colour sequences, CR LF for "\n",
// Shift-JIS text as UTF-8 (or EUC-JP) with every double-byte character two
// columns wide,
// stand-ins for bytes a terminal must not get, and the wrap after column 80
// done here so that a wider terminal wraps in the same place.
#pragma once

#include <cstddef>
#include <string>

#include "platform/console/output_parser.h"
#include "platform/console/screen.h"
#include "platform/console/sjis.h"

namespace con {

class OutputTranslator {
 public:
  // `terminal`: the terminal's codeset (Shift-JIS passes unchanged).
  // Without `colour` no colour attribute is sent (the model keeps them).
  explicit OutputTranslator(sjis::codeset terminal, int rows = 25, bool colour = true)
      : terminal_(terminal), colour_(colour), model_(rows) {}

  // Appends the terminal's bytes for one write of the program to `out`.
  void translate(const char* s, std::size_t n, std::string& out);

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
