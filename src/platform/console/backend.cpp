// The console backend over file descriptors.
//
// What it sends a terminal, besides the translated output (see
// output_translator.h):
//   ESC [ 6 n               the cursor position question
//   ESC [ ? 25 h / l        cursor shown (when leaving and suspending) / hidden
//   ESC [ 0 m ESC [ H ESC [ 2 J, then ESC [ r ; 1 H and each row's text with
//                           its colours, the cursor position and visibility:
//                           a new painting from the model (SIGCONT, SIGWINCH)
//   ESC [ r ; 1 H CR LF     when leaving and suspending: the line below the
//                           lowest row written
//   ESC [ rows ; 1 H, LF n times, ESC [ H
//                           at the start, when the output is a terminal: the
//                           n rows down to the cursor's (all rows when the
//                           cursor is not known) scroll up into the
//                           scrollback, and the run starts at the top left
// What it reads besides keys: the cursor report ESC [ row ; col R, in its
// own routine over the type-ahead buffer, never through the key decoder.
#include "platform/console/backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/console/escape.h"
#include "platform/text/locale.h"

namespace con {

namespace {

// The signal that came last (0: none), whether the screen must be painted
// anew (SIGWINCH, SIGCONT), and whether a stop was asked for from outside
// (SIGTSTP). Set by the handlers, read by the backend between system calls.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;
volatile sig_atomic_t g_tstp = 0;

extern "C" void note_signal(int sig) {
  g_signal = sig;
}
extern "C" void note_screen(int sig) {
  if (sig == SIGWINCH) g_winch = 1;
  if (sig == SIGCONT) g_cont = 1;
  if (sig == SIGTSTP) g_tstp = 1;
}

// The terminal whose settings are changed, and what they were. One terminal
// backend at a time owns it.
struct Tty {
  int fd = -1;
  int out = -1;
  termios saved = {};
  bool raw = false;
  bool at_exit = false;
};
Tty g_tty;

constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kAskCursor = "\x1b[6n";
constexpr char kNoKeys[] = "vokhead: key input ended; no file was changed\n";

// A name from the environment as a note shows it: escaped, so that none of
// its bytes reaches the terminal as a control.
std::string shown(std::string_view name) {
  std::string s;
  put_host(name, shown_as::table, s);
  return s;
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR && g_signal == 0) {
      continue;
    } else {
      return;  // output is best effort
    }
  }
}

// Sets the terminal's modes once its output has drained; a signal that
// comes meanwhile does not leave the old modes in force.
int set_modes(int fd, const termios& t) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSADRAIN, &t);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Puts the terminal's own settings back and shows the cursor; does nothing
// when raw mode is not in force. Safe to call more than once.
void restore_terminal() {
  if (!g_tty.raw) return;
  g_tty.raw = false;
  set_modes(g_tty.fd, g_tty.saved);
  write_all(g_tty.out, kShowCursor.data(), kShowCursor.size());
}

extern "C" void restore_at_exit() {
  restore_terminal();
}

int terminal_rows(int in_fd, int out_fd) {
  winsize ws = {};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  if (ioctl(in_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 25;
}

long now_ms() {
  timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Looks for a cursor report ESC [ row ; col R in `s` from `from` on. On
// success `at` and `len` give its place.
bool find_report(const std::string& s, std::size_t from, std::size_t& at, std::size_t& len,
                 int& row, int& col) {
  for (std::size_t i = from; i + 1 < s.size(); ++i) {
    if (s[i] != '\x1b' || s[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int v[2] = {0, 0};
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      const std::size_t start = j;
      while (j < s.size() && j - start < 5 && std::isdigit(static_cast<unsigned char>(s[j]))) {
        v[k] = v[k] * 10 + (s[j] - '0');
        ++j;
      }
      ok = j > start && j < s.size() && s[j] == (k == 0 ? ';' : 'R');
      ++j;
    }
    if (!ok) continue;
    at = i;
    len = j - i;
    row = v[0];
    col = v[1];
    return true;
  }
  return false;
}

Read report_signal() {
  return g_signal == SIGINT ? Read::interrupt : Read::end;
}

// Waits until `fd` has input, for at most `timeout_ms` (-1: no limit).
// 1: input (or hang-up) to read; 0: the time ran out; -1: a signal came
// (checked with the signals blocked, so one arriving just before the wait
// still ends it; with `screen` also SIGWINCH and SIGCONT); -2: the wait
// failed.
int wait_input(int fd, int timeout_ms, bool screen) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGWINCH);
  sigaddset(&block, SIGCONT);
  sigaddset(&block, SIGTSTP);
  sigprocmask(SIG_BLOCK, &block, &old);
  int result = -1;
  if (g_signal == 0 && !(screen && (g_winch != 0 || g_cont != 0 || g_tstp != 0))) {
    pollfd p = {fd, POLLIN, 0};
    timespec ts = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const int r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &ts, &old);
    result = r > 0 ? 1 : r == 0 ? 0 : errno == EINTR ? -1 : -2;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

sjis::codeset locale_codeset(std::string& note) {
  const sjis::locale_reading r = sjis::read_locale();
  switch (r.why) {
    case sjis::locale_reading::fault::none:
      break;
    case sjis::locale_reading::fault::not_installed:
      note = "vokhead: the locale " + shown(r.name) + " is not installed; the screen is UTF-8\n";
      break;
    case sjis::locale_reading::fault::unknown:
      note = "vokhead: the locale's codeset " + shown(r.name) + " is not one of " +
             sjis::kCodesetNames + "; the screen is UTF-8\n";
      break;
  }
  return r.cs;
}

void SignalHandlers::install(bool screen) {
  if (installed_) return;
  g_signal = 0;
  g_winch = 0;
  g_cont = 0;
  g_tstp = 0;
  struct sigaction sa = {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
  sigaction(SIGINT, &sa, &old_[0]);
  sigaction(SIGTERM, &sa, &old_[1]);
  sigaction(SIGHUP, &sa, &old_[2]);
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &old_[3]);
  screen_ = screen;
  if (screen_) {
    struct sigaction scr = {};
    scr.sa_handler = note_screen;
    sigemptyset(&scr.sa_mask);
    scr.sa_flags = SA_RESTART;  // only the wait for a key needs to wake up
    sigaction(SIGWINCH, &scr, &old_[4]);
    sigaction(SIGCONT, &scr, &old_[5]);
    sigaction(SIGTSTP, &scr, &old_[6]);
  }
  installed_ = true;
}

void SignalHandlers::restore() {
  if (!installed_) return;
  sigaction(SIGINT, &old_[0], nullptr);
  sigaction(SIGTERM, &old_[1], nullptr);
  sigaction(SIGHUP, &old_[2], nullptr);
  sigaction(SIGPIPE, &old_[3], nullptr);
  if (screen_) {
    sigaction(SIGWINCH, &old_[4], nullptr);
    sigaction(SIGCONT, &old_[5], nullptr);
    sigaction(SIGTSTP, &old_[6], nullptr);
  }
  installed_ = false;
}

int terminal_columns(int fd) {
  winsize ws = {};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0) return ws.ws_col;
  return 0;
}

// --- the backend ---

FdBackend::FdBackend(int in_fd, int out_fd, Options o)
    : in_(in_fd),
      out_fd_(out_fd),
      opt_(o),
      tty_out_(isatty(out_fd) != 0),
      ask_(o.mode == Mode::terminal && tty_out_),
      keys_(KeyDecoder::Options{o.codeset, o.mode == Mode::terminal}),
      out_(o.codeset, o.mode == Mode::terminal || tty_out_ ? terminal_rows(in_fd, out_fd) : 25,
           o.colour) {
  signals_.install(terminal());
  if (!terminal()) {
    if (tty_out_) own_screen(out_.model().rows());  // where its cursor is, is not known
    return;
  }
  const int cols = terminal_columns(out_fd_);
  if (cols > 0) width_ = cols;
  restore_terminal();  // a backend before this one left it raw
  if (tcgetattr(in_, &g_tty.saved) == 0) {
    g_tty.fd = in_;
    g_tty.out = out_fd_;
    raw_ = true;
    if (!g_tty.at_exit) g_tty.at_exit = std::atexit(restore_at_exit) == 0;
    enter_raw();
  }
  int row = 0, col = 0;
  const bool known = ask_cursor(row, col);
  if (tty_out_) {
    own_screen(known ? row + (col > 0 ? 1 : 0) : out_.model().rows());
  } else if (known) {
    out_.model().set_cursor(row, col);
  }
}

FdBackend::~FdBackend() {
  flush();
  if (tty_out_) leave();
  if (raw_ && g_tty.raw && g_tty.fd == in_) {
    restore_terminal();
  } else {
    write_all(out_fd_, kShowCursor.data(), kShowCursor.size());
  }
  // Below the screen, where the cursor now is, when both go to a terminal.
  if (keys_ended_) write_all(STDERR_FILENO, kNoKeys, sizeof kNoKeys - 1);
  signals_.restore();
  if (opt_.close_out) close(out_fd_);
}

void FdBackend::enter_raw() {
  if (!raw_) return;
  termios t = g_tty.saved;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (set_modes(in_, t) == 0) g_tty.raw = true;
}

void FdBackend::write(const char* s, std::size_t n) {
  out_.translate(s, n, pending_);
  if (pending_.size() >= kMaxPending) flush();
}

// Sends the collected output in one write. On a narrow terminal the model
// is painted anew instead, with the beeps the output held.
void FdBackend::flush() {
  if (terminal() && narrow() && !pending_.empty()) {
    pending_.clear();
    out_.repaint(width_, pending_);
    for (; beeps_ < model().beeps(); ++beeps_) pending_ += '\a';
  }
  beeps_ = model().beeps();
  if (pending_.empty()) return;
  write_all(out_fd_, pending_.data(), pending_.size());
  pending_.clear();
}

void FdBackend::repaint() {
  pending_.clear();
  beeps_ = model().beeps();
  out_.repaint(width_, pending_);
  write_all(out_fd_, pending_.data(), pending_.size());
  pending_.clear();
}

// The terminal's size changed: the model takes its rows, and the screen is
// painted anew (cut to the columns while it is narrower than 80).
void FdBackend::resize() {
  flush();
  const int cols = terminal_columns(out_fd_);
  if (cols > 0) width_ = cols;
  out_.model().resize(terminal_rows(in_, out_fd_));
  repaint();
}

// The run gets a screen of its own, so that it covers nothing the terminal
// showed before: `lines` rows from the top, those that hold something,
// scroll up into the terminal's scrollback by line feeds on its bottom row,
// and the model, blank, starts at the top left, where the terminal's cursor
// goes. It goes out with the program's first output.
void FdBackend::own_screen(int lines) {
  out_.model().set_cursor(0, 0);
  if (lines <= 0) return;
  append_move(pending_, out_.model().rows(), 1);
  pending_.append(static_cast<std::size_t>(lines), '\n');
  pending_ += "\x1b[H";
}

// The cursor to the start of the line below the lowest row written, sent
// as it is (after the last painting on a narrow terminal too).
void FdBackend::leave() {
  const int low = model().lowest();
  if (low < 0) return;
  std::string bytes;
  append_move(bytes, low + 1, 1);
  bytes += "\r\n";
  write_all(out_fd_, bytes.data(), bytes.size());
}

bool FdBackend::ask_cursor(int& row, int& col) {
  if (!ask_ || narrow()) return false;  // a narrow terminal's cursor is not the model's
  pending_ += kAskCursor;               // goes out with what was collected
  flush();
  const std::size_t from = type_ahead_.size();
  const long deadline = now_ms() + kReplyWaitMs;
  for (;;) {
    std::size_t at = 0, len = 0;
    int r = 0, c = 0;
    if (find_report(type_ahead_, from, at, len, r, c)) {
      type_ahead_.erase(at, len);
      row = r - 1;
      col = c - 1;
      return true;
    }
    const long left = deadline - now_ms();
    if (g_signal != 0 || left <= 0 || type_ahead_.size() >= kMaxTypeAhead) break;
    const int ready = wait_input(in_, static_cast<int>(left), false);
    if (ready == -2) break;
    if (ready <= 0) continue;
    char buf[256];
    const ssize_t got = ::read(in_, buf, sizeof buf);
    if (got > 0) {
      type_ahead_.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      return false;  // the terminal is gone; read() reports it
    }
  }
  // No report: from now on the model answers, and a report that still comes
  // is swallowed by the key decoder as an unknown sequence.
  ask_ = false;
  return false;
}

bool FdBackend::prepare(const char* s, std::size_t n) {
  return out_.prepare(s, n);
}

void FdBackend::cursor(int& row, int& col) {
  int r = 0, c = 0;
  if (ask_cursor(r, c)) out_.model().set_cursor(r, c);
  row = out_.model().row();
  col = out_.model().col();
}

// Stops the program as Ctrl-Z does, the shell's lines going below the
// screen as when leaving; SIGCONT paints it anew.
void FdBackend::suspend() {
  flush();
  leave();
  if (g_tty.raw) {
    restore_terminal();
  } else {
    write_all(out_fd_, kShowCursor.data(), kShowCursor.size());
  }
  struct sigaction dfl = {}, old = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &old);
  g_tstp = 0;
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &old, nullptr);
  g_cont = 1;  // painted anew by the key loop, as after any SIGCONT
}

Read FdBackend::read(Key& k) {
  for (;;) {
    if (g_signal != 0) return report_signal();
    if (terminal() && g_cont != 0) {
      g_cont = 0;
      g_winch = 0;
      enter_raw();  // the shell may have changed the settings while stopped
      resize();
      continue;
    }
    if (terminal() && g_tstp != 0) {  // kill -TSTP: as Ctrl-Z
      suspend();
      continue;
    }
    if (terminal() && g_winch != 0) {
      g_winch = 0;
      resize();
      continue;
    }
    KeyDecoder::Item it;
    if (keys_.pop(it)) {
      switch (it.kind) {
        case KeyDecoder::Kind::key:
          k = it.key;
          return Read::key;
        case KeyDecoder::Kind::interrupt:
          return Read::interrupt;
        case KeyDecoder::Kind::suspend:  // decoded only from a terminal
          suspend();
          continue;
        case KeyDecoder::Kind::beep:
          write("\a", 1);
          continue;
      }
    }
    if (!type_ahead_.empty()) {
      keys_.push(type_ahead_.data(), type_ahead_.size());
      type_ahead_.clear();
      continue;
    }
    if (eof_) {
      keys_ended_ = true;  // said at the end
      return Read::end;
    }
    flush();
    const int ready =
        wait_input(in_, terminal() && keys_.in_sequence() ? kEscWaitMs : -1, terminal());
    if (ready == -1) continue;  // the signal is handled at the top
    if (ready == -2) return Read::end;
    if (ready == 0) {  // nothing followed the ESC in time
      keys_.flush();
      continue;
    }
    char buf[4096];
    const ssize_t got = ::read(in_, buf, sizeof buf);
    if (got > 0) {
      keys_.push(buf, static_cast<std::size_t>(got));
    } else if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else if (terminal()) {
      return Read::end;  // EIO or end of input from a terminal that was closed
    } else {
      keys_.flush();  // an ESC at the very end is the ESC key
      eof_ = true;
    }
  }
}

std::unique_ptr<Backend> open_stdio() {
  FdBackend::Options o;
  std::string note;
  o.codeset = locale_codeset(note);
  if (!note.empty()) write_all(STDERR_FILENO, note.data(), note.size());
  const char* no_colour = std::getenv("NO_COLOR");
  o.colour = no_colour == nullptr || no_colour[0] == '\0';
  if (!isatty(STDIN_FILENO)) {
    o.mode = FdBackend::Mode::pipe;
    return std::make_unique<FdBackend>(STDIN_FILENO, STDOUT_FILENO, o);
  }
  o.mode = FdBackend::Mode::terminal;
  int out = STDOUT_FILENO;
  if (!isatty(STDOUT_FILENO)) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      out = tty;
      o.close_out = true;
    }
  }
  const int cols = terminal_columns(isatty(out) ? out : STDIN_FILENO);
  if (cols > 0 && cols < FdBackend::kCols) {
    char line[96];
    const int n =
        std::snprintf(line, sizeof line, "vokhead: the terminal is %d columns wide; it needs %d\n",
                      cols, FdBackend::kCols);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line)
      write_all(STDERR_FILENO, line, static_cast<std::size_t>(n));
    if (o.close_out) close(out);
    return nullptr;
  }
  return std::make_unique<FdBackend>(STDIN_FILENO, out, o);
}

}  // namespace con
