// The command line's stop signals: handlers that only note the signal.
#include "cli/signals.h"

#include "platform/dos/stream.h"

namespace cli {

namespace {

constexpr int kSignals[stop_signals::kCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void note_stop(int sig) {
  dos::stop_signal = sig;
}

}  // namespace

stop_signals::stop_signals() {
  struct sigaction sa = {};
  sa.sa_handler = note_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a read of the table from a pipe or a terminal returns
  for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &old_[i]);
}

stop_signals::~stop_signals() {
  for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
}

int stopped() {
  return dos::stop_signal;
}

int stop_status() {
  return 128 + dos::stop_signal;
}

}  // namespace cli
