// The two console backends over file descriptors: a terminal in raw mode,
// and a pipe (or file) of keys. Both decode keys with KeyDecoder and send
// the output through OutputTranslator; con::open_stdio() picks one for the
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

// A terminal: raw mode without echo on `in_fd`, keys with the ESC wait,
// Ctrl-Z suspending, the cursor position asked of the terminal (when
// `out_fd` is a terminal too). The settings `in_fd` had are put back by the
// destructor, at exit, and while suspended.
class TerminalBackend : public Backend {
 public:
  static constexpr int kEscWaitMs = 50;     // a lone ESC is the ESC key after this
  static constexpr int kReplyWaitMs = 500;  // the terminal's cursor report
  static constexpr std::size_t kMaxTypeAhead = 65536;

  TerminalBackend(int in_fd, int out_fd, bool utf8);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void write(const char* s, std::size_t n) override;
  Read read(Key& k) override;
  void cursor(int& row, int& col) override;

  const Screen& model() const { return out_.model(); }

 private:
  void enter_raw();
  void suspend();
  bool ask_cursor(int& row, int& col);
  void send(const std::string& bytes);

  int in_, out_fd_;
  bool raw_ = false;  // raw mode could be set (`in_fd` is a terminal)
  bool ask_;          // the terminal answers cursor reports (until one goes unanswered)
  KeyDecoder keys_;
  OutputTranslator out_;
  std::string type_ahead_;  // bytes read while waiting for a report, not yet decoded
  SignalHandlers signals_;
};

// Keys from a pipe or file, decoded without any waiting (an ESC at the very
// end of the input is the ESC key); the cursor position from the screen
// model the output feeds.
class PipeBackend : public Backend {
 public:
  PipeBackend(int in_fd, int out_fd, bool utf8);
  ~PipeBackend() override;
  PipeBackend(const PipeBackend&) = delete;
  PipeBackend& operator=(const PipeBackend&) = delete;

  void write(const char* s, std::size_t n) override;
  Read read(Key& k) override;
  void cursor(int& row, int& col) override;

  const Screen& model() const { return out_.model(); }

 private:
  void send(const std::string& bytes);

  int in_, out_fd_;
  bool eof_ = false;
  KeyDecoder keys_;
  OutputTranslator out_;
  SignalHandlers signals_;
};

// The terminal backend when standard input is a terminal (raw mode, keys
// decoded, translated output; the cursor position is asked of the terminal
// when standard output is one too), else the pipe backend (keys decoded
// from standard input, translated output on standard output, the cursor
// position answered by a screen model). Output is UTF-8 unless the locale's
// codeset is Shift-JIS. Destroying it restores the terminal and shows the
// cursor.
std::unique_ptr<Backend> open_stdio();

}  // namespace con
