// The signals that end a command-line rewrite early: SIGINT, SIGTERM, SIGHUP
// and SIGQUIT.
#pragma once

#include <signal.h>

namespace cli {

// While it lives, each of the four signals only notes that it came, in
// dos::stop_signal: the copy in flight stops and is removed, its picture is
// left as it was, no further picture is started, and the run ends with its
// summary and the status stop_status(). The old dispositions come back
// when it goes.
class stop_signals {
 public:
  static constexpr int kCount = 4;  // the signals

  stop_signals();
  ~stop_signals();
  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;

 private:
  struct sigaction old_[kCount] = {};
};

// The number of the signal that told the run to stop, 0 while none has.
int stopped();

// The exit status of a run a signal stopped: 128 and the signal's number.
int stop_status();

}  // namespace cli
