// The console backend over file descriptors: a terminal in raw mode, or a
// pipe (or file) of keys. It decodes keys with KeyDecoder and sends the
// output through OutputTranslator; con::open_stdio() opens it on the
// standard input and output.
#pragma once

#include <signal.h>

#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/console/output_translator.h"

namespace con {

// The terminal's codeset: the user's locale's (sjis::read_locale). When
// the locale is not there or its codeset is none the console knows, UTF-8,
// and `note` gets a line for standard error that says so.
sjis::codeset locale_codeset(std::string& note);

// SIGINT, SIGTERM and SIGHUP only mark that they came (so that a blocked
// read returns and the backend reports it); SIGPIPE is ignored. With
// `screen`, SIGWINCH and SIGCONT mark that the screen must be painted anew,
// and SIGTSTP from outside that the terminal must be restored before the
// program stops (it does, the next time it waits for a key).
// The old dispositions come back with restore().
class SignalHandlers {
 public:
  void install(bool screen);
  void restore();

 private:
  bool installed_ = false;
  bool screen_ = false;
  struct sigaction old_[7] = {};
};

// The console over two file descriptors: keys decoded from `in_fd`, the
// program's output translated onto `out_fd`. Output is collected and sent
// in one write just before the backend waits for a key, before a cursor
// question, before a suspend and at the end. Whether `in_fd` is a terminal
// or a pipe (or file) changes these things only:
//   raw mode   a terminal is put in raw mode without echo, its settings put
//              back by the destructor, at exit and while suspended;
//   keys       a terminal's lone ESC is the ESC key after kEscWaitMs and
//              Ctrl-Z suspends; in a pipe an ESC at the very end of the input
//              is the ESC key and Ctrl-Z is a byte;
//   cursor     a terminal is asked for the cursor position (when `out_fd` is a
//              terminal too, until a question goes unanswered); otherwise the
//              screen model the output feeds answers;
//   own screen when `out_fd` is a terminal (in either mode), the rows it
//              shows, down to the cursor's (or all of them, when the cursor
//              is not known, as in a pipe), first scroll up into its
//              scrollback, and the model starts at the top left: the run
//              covers nothing that was on the screen, and its rows stay
//              where the program put them; the model takes the terminal's
//              rows (in terminal mode those of `in_fd` when `out_fd` is no
//              terminal);
//   screen     a terminal is painted anew from the model after SIGCONT and
//              SIGWINCH, and while it is narrower than 80 columns it gets a
//              new painting of what fits in place of each write;
//   leaving    when `out_fd` is a terminal (in either mode), at the end and
//              before a suspend the cursor goes to the start of the line
//              below the lowest row written, so that what follows starts on a
//              line of its own;
//   the end    when a pipe's keys ran out, one line on standard error says
//              so at the end, after the leaving (below the screen, when both
//              go to the terminal).
class FdBackend : public Backend {
 public:
  enum class Mode { terminal, pipe };
  struct Options {
    Mode mode = Mode::pipe;
    sjis::codeset codeset = sjis::codeset::utf8;  // the terminal's
    bool colour = true;      // colour attributes are sent (NO_COLOR is not set)
    bool close_out = false;  // `out_fd` was opened for the backend; it closes it
  };
  static constexpr int kEscWaitMs = 50;     // a lone ESC is the ESC key after this
  static constexpr int kReplyWaitMs = 500;  // the terminal's cursor report
  static constexpr std::size_t kMaxTypeAhead = 65536;
  static constexpr std::size_t kMaxPending = 65536;  // collected output sent at this size
  static constexpr int kCols = Screen::kCols;        // the columns the screen needs

  FdBackend(int in_fd, int out_fd, Options o);
  ~FdBackend() override;
  FdBackend(const FdBackend&) = delete;
  FdBackend& operator=(const FdBackend&) = delete;

  void write(const char* s, std::size_t n) override;
  Read read(Key& k) override;
  void cursor(int& row, int& col) override;
  bool prepare(const char* s, std::size_t n) override;

  const Screen& model() const { return out_.model(); }

 private:
  bool terminal() const { return opt_.mode == Mode::terminal; }
  bool narrow() const { return width_ < kCols; }
  void enter_raw();
  void suspend();
  void resize();
  void repaint();
  void flush();
  bool ask_cursor(int& row, int& col);
  void own_screen(int lines);
  void leave();

  int in_, out_fd_;
  Options opt_;
  bool raw_ = false;         // raw mode could be set (`in_fd` is a terminal)
  bool tty_out_;             // `out_fd` is a terminal
  bool ask_;                 // the terminal answers cursor reports (until one goes unanswered)
  bool eof_ = false;         // a pipe's input has ended; the decoded keys still count
  bool keys_ended_ = false;  // a read found a pipe's keys used up: said at the end
  int width_ = kCols;        // the terminal's columns (kCols when not known)
  int beeps_ = 0;            // the model's beeps already sent
  KeyDecoder keys_;
  OutputTranslator out_;
  std::string pending_;     // translated output not sent yet
  std::string type_ahead_;  // bytes read while waiting for a report, not yet decoded
  SignalHandlers signals_;
};

// The columns of the terminal `fd`, 0 when it tells none.
int terminal_columns(int fd);

// The backend over standard input and output: in terminal mode when
// standard input is a terminal, else in pipe mode. When standard output is
// not a terminal but standard input is, the screen goes to the controlling
// terminal (/dev/tty) and standard output gets nothing. The terminal's
// codeset is the locale's (see locale_codeset); with NO_COLOR set (non-empty)
// no colour is sent. A terminal narrower than 80 columns gets no backend:
// one line on standard error says so, and the result is null. Destroying
// the backend restores the terminal and shows the cursor.
std::unique_ptr<Backend> open_stdio();

}  // namespace con
