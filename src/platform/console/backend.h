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

// The codeset of the user's locale (LC_CTYPE from the environment) is
// Shift-JIS or CP932. An unset or C locale is not.
bool locale_is_sjis();
// The test on a codeset name as nl_langinfo(CODESET) gives it.
bool codeset_is_sjis(const char* codeset);

// SIGINT, SIGTERM and SIGHUP only mark that they came (so that a blocked
// read returns and the backend reports it); SIGPIPE is ignored. The old
// dispositions come back with restore().
class SignalHandlers {
 public:
  void install();
  void restore();

 private:
  bool installed_ = false;
  struct sigaction old_[4] = {};
};

// The console over two file descriptors: keys decoded from `in_fd`, the
// program's output translated onto `out_fd`. Whether `in_fd` is a terminal
// or a pipe (or file) changes three things only:
//   raw mode   a terminal is put in raw mode without echo, its settings put
//              back by the destructor, at exit and while suspended;
//   keys       a terminal's lone ESC is the ESC key after kEscWaitMs and
//              Ctrl-Z suspends; in a pipe an ESC at the very end of the input
//              is the ESC key and Ctrl-Z is a byte;
//   cursor     a terminal is asked for the cursor position (when `out_fd` is a
//              terminal too, until a question goes unanswered); otherwise the
//              screen model the output feeds answers.
class FdBackend : public Backend {
 public:
  enum class Mode { terminal, pipe };
  static constexpr int kEscWaitMs = 50;     // a lone ESC is the ESC key after this
  static constexpr int kReplyWaitMs = 500;  // the terminal's cursor report
  static constexpr std::size_t kMaxTypeAhead = 65536;

  FdBackend(int in_fd, int out_fd, Mode mode, bool utf8);
  ~FdBackend() override;
  FdBackend(const FdBackend&) = delete;
  FdBackend& operator=(const FdBackend&) = delete;

  void write(const char* s, std::size_t n) override;
  Read read(Key& k) override;
  void cursor(int& row, int& col) override;

  const Screen& model() const { return out_.model(); }

 private:
  bool terminal() const { return mode_ == Mode::terminal; }
  void enter_raw();
  void suspend();
  bool ask_cursor(int& row, int& col);
  void send(const std::string& bytes);

  int in_, out_fd_;
  Mode mode_;
  bool raw_ = false;  // raw mode could be set (`in_fd` is a terminal)
  bool ask_;          // the terminal answers cursor reports (until one goes unanswered)
  bool eof_ = false;  // a pipe's input has ended; the decoded keys still count
  KeyDecoder keys_;
  OutputTranslator out_;
  std::string type_ahead_;  // bytes read while waiting for a report, not yet decoded
  SignalHandlers signals_;
};

// The backend over standard input and output: in terminal mode when
// standard input is a terminal, else in pipe mode. Output is UTF-8 unless the locale's
// codeset is Shift-JIS. Destroying it restores the terminal and shows the
// cursor.
std::unique_ptr<Backend> open_stdio();

}  // namespace con
