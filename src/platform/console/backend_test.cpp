// The backend over a pipe and over a pseudo-terminal, and its locale note.
#include "platform/console/backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using con::FdBackend;
using con::Key;
using con::Read;
using namespace std::string_view_literals;

// --- pipe mode ---

// A pipe whose read end is the backend's input; the keys are written and
// the pipe closed before the backend reads.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  Pipes(std::string_view keys) {
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(in[1]);
    in[1] = -1;
  }
  ~Pipes() {
    for (const int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  // Everything written to the output, once the writer is done.
  std::string output() {
    close(out[1]);
    out[1] = -1;
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
};

void put(con::Backend& b, std::string_view s) {
  b.write(s.data(), s.size());
}

struct Expected {
  unsigned char byte;
  bool esc, left;
};

// The signals that end input, and what the read then reports.
const struct {
  int sig;
  Read result;
} kEndingSignals[] = {{SIGINT, Read::interrupt}, {SIGTERM, Read::end}, {SIGHUP, Read::end}};

void expect_keys(FdBackend& b, std::initializer_list<Expected> want) {
  for (const auto& w : want) {
    Key k;
    ASSERT_EQ(b.read(k), Read::key);
    EXPECT_EQ(k.byte, w.byte);
    EXPECT_EQ(k.esc, w.esc);
    EXPECT_EQ(k.left, w.left);
  }
}

TEST(PipeMode, KeysAreDecodedUntilTheEndOfInput) {
  Pipes p("ab\r\n\e[D\x7f\e[A\ex\x1a\e");
  FdBackend b(p.in[0], p.out[1], {FdBackend::Mode::pipe});
  expect_keys(b, {
                     {'a', false, false},
                     {'b', false, false},
                     {0x0D, false, false},
                     {0x0D, false, false},
                     {0x08, false, true},
                     {0x08, false, false},
                     {0x1B, false, false},
                     {'^', false, false},
                     {0x1B, false, false},
                     {'x', false, false},
                     {0x1A, false, false},
                     {0x1B, true, false},
                 });
  Key k;
  EXPECT_EQ(b.read(k), Read::end);
  EXPECT_EQ(b.read(k), Read::end);
}

TEST(PipeMode, CtrlCInterrupts) {
  Pipes p(
      "a\x03"
      "b");
  FdBackend b(p.in[0], p.out[1], {FdBackend::Mode::pipe});
  Key k;
  EXPECT_EQ(b.read(k), Read::key);
  EXPECT_EQ(b.read(k), Read::interrupt);
}

TEST(PipeMode, OutputIsTranslatedAndTheModelAnswersTheCursor) {
  Pipes p("\U0001F600\xe3\x81\x82");
  {
    FdBackend b(p.in[0], p.out[1], {FdBackend::Mode::pipe});
    put(b, "\e[>5h\x82\xa0\n\e[22mx");
    int r = -1, c = -1;
    b.cursor(r, c);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 1);
    Key k;
    ASSERT_EQ(b.read(k), Read::key);  // the emoji beeps, あ comes as two bytes
    EXPECT_EQ(k.byte, 0x82);
  }
  EXPECT_EQ(p.output(), "\e[?25lあ\r\n\e[36mx\a\e[?25h");
}

TEST(PipeMode, ATerminatingSignalEndsInput) {
  for (const auto& c : kEndingSignals) {
    Pipes p("abc");
    FdBackend b(p.in[0], p.out[1], {FdBackend::Mode::pipe});
    raise(c.sig);
    Key k;
    EXPECT_EQ(b.read(k), c.result) << c.sig;
  }
}

// The C locale counts as UTF-8 without a word; a locale that is not
// installed gets UTF-8 and a note. The process locale stays as it was.
TEST(Locale, CLocaleCountsAsUtf8AndIsLeftAsItWas) {
  const std::string before = setlocale(LC_CTYPE, nullptr);
  const struct {
    const char* lc_all;
    bool noted;
  } cases[] = {{"C", false}, {"C.UTF-8", false}, {"xx_YY.NOWHERE", true}};
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    std::string note;
    EXPECT_EQ(con::locale_codeset(note), con::sjis::codeset::utf8) << c.lc_all;
    EXPECT_EQ(!note.empty(), c.noted) << c.lc_all << ": " << note;
    if (c.noted) {
      EXPECT_EQ(note, "vokhead: the locale xx_YY.NOWHERE is not installed; the screen is UTF-8\n");
    }
    EXPECT_EQ(before, setlocale(LC_CTYPE, nullptr));
  }
  unsetenv("LC_ALL");
}

// The locale's name comes from the environment: its controls go into the
// note escaped, never to the terminal as they are.
TEST(Locale, TheNoteEscapesTheLocalesName) {
  const struct {
    const char* lc_all;
    const char* shown;
  } kNames[] = {
      {"xx_XX.\x1B[41mBAD", "xx_XX.\\x1B[41mBAD"},
      {"xx_XX.\x1B]0;T\x07", "xx_XX.\\x1B]0;T\\x07"},
      {"xx_XX.\xC2\x9B"
       "41m",
       "xx_XX.\\xC2\\x9B41m"},
      {"xx_XX.\xE2\x80\xAE"
       "8FTU",
       "xx_XX.\\xE2\\x80\\xAE8FTU"},
      {"xx_XX.\xFF", "xx_XX.\\xFF"},
  };
  for (const auto& c : kNames) {
    setenv("LC_ALL", c.lc_all, 1);
    std::string note;
    EXPECT_EQ(con::locale_codeset(note), con::sjis::codeset::utf8);
    EXPECT_EQ(note, std::string("vokhead: the locale ") + c.shown +
                        " is not installed; the screen is UTF-8\n");
  }
  unsetenv("LC_ALL");
}

// --- terminal mode, over a pseudo-terminal ---

// The other side of a pseudo-terminal: records what the backend writes, and
// answers each cursor question ESC [ 6 n with the next of `answers` (which
// may hold typed keys around the report); once they are used up it answers
// nothing, but types `unanswered` at the first question left without one.
class FakeTerminal {
 public:
  explicit FakeTerminal(std::vector<std::string> answers, std::string unanswered = "")
      : answers_(std::move(answers)), unanswered_(std::move(unanswered)) {
    winsize ws = {};
    ws.ws_row = 30;
    ws.ws_col = 120;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    EXPECT_EQ(pipe(stop_), 0);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeTerminal() {
    stop();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  int slave() const { return slave_; }

  void type(std::string_view keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The terminal goes away.
  void hang_up() {
    stop();
    close(master_);
    master_ = -1;
  }

  std::string output() {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
  }
  int questions() {
    std::lock_guard<std::mutex> lock(m_);
    return questions_;
  }
  // Waits until the backend has written `s` (a guard against hanging, not a
  // time limit of the behaviour).
  bool wait_for(std::string_view s) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20),
                        [&] { return log_.find(s) != std::string::npos; });
  }

 private:
  void stop() {
    if (!thread_.joinable()) return;
    EXPECT_EQ(::write(stop_[1], "x", 1), 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
  }

  void run() {
    sigset_t all;  // signals sent to the test go to the backend's thread
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      if (p[0].revents == 0) continue;
      char buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) {
        // The backend's side is closed; wait for the stop.
        pollfd s = {stop_[0], POLLIN, 0};
        poll(&s, 1, -1);
        return;
      }
      std::string reply;
      {
        std::lock_guard<std::mutex> lock(m_);
        log_.append(buf, static_cast<std::size_t>(n));
        for (std::size_t at; (at = log_.find("\e[6n", scanned_)) != std::string::npos;) {
          scanned_ = at + 4;
          ++questions_;
          if (next_ < answers_.size()) {
            reply += answers_[next_++];
          } else if (!unanswered_.empty()) {
            reply += unanswered_;
            unanswered_.clear();
          }
        }
        if (log_.size() > 3) scanned_ = std::max(scanned_, log_.size() - 3);
      }
      cv_.notify_all();
      if (!reply.empty()) type(reply);
    }
  }

  int master_ = -1, slave_ = -1;
  int stop_[2] = {-1, -1};
  std::vector<std::string> answers_;
  std::string unanswered_;
  std::size_t next_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::string log_;
  std::size_t scanned_ = 0;
  int questions_ = 0;
  std::thread thread_;
};

// The run gets a screen of its own: the terminal's rows down to the
// cursor's (all of them when the cursor is not known: no answer, or keys
// from a pipe) scroll up into its scrollback, with the first output, and
// the model starts, blank, at the top left.
TEST(TerminalMode, TheRunGetsAScreenOfItsOwn) {
  const std::string all(30, '\n');
  std::string crlf;
  for (int i = 0; i < 30; ++i) crlf += "\r\n";
  const struct {
    FdBackend::Mode mode;
    std::vector<std::string> answers;
    std::string scroll;  // what comes before the first output
  } cases[] = {
      {FdBackend::Mode::terminal, {"\e[3;5R"}, "\e[30;1H\n\n\n\e[H"},
      {FdBackend::Mode::terminal, {"\e[3;1R"}, "\e[30;1H\n\n\e[H"},
      {FdBackend::Mode::terminal, {"\e[30;1R"}, "\e[30;1H" + std::string(29, '\n') + "\e[H"},
      {FdBackend::Mode::terminal, {"\e[1;1R"}, ""},
      {FdBackend::Mode::terminal, {}, "\e[30;1H" + all + "\e[H"},
      // Not in raw mode, the terminal sends each line feed as CR LF.
      {FdBackend::Mode::pipe, {}, "\e[30;1H" + crlf + "\e[H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.empty() ? "no answer" : testing::PrintToString(c.answers[0]));
    FakeTerminal t(c.answers);
    Pipes keys("");
    const bool terminal = c.mode == FdBackend::Mode::terminal;
    {
      FdBackend b(terminal ? t.slave() : keys.in[0], t.slave(), {c.mode});
      EXPECT_EQ(b.model().row(), 0);
      EXPECT_EQ(b.model().col(), 0);
      EXPECT_EQ(b.model().rows(), 30);  // the terminal's rows; always 80 columns
      put(b, "\e[>5hfirst");
    }
    const std::string first = c.scroll + "\e[?25lfirst";
    EXPECT_TRUE(t.wait_for(first));
    const std::string out = t.output();
    const std::size_t at = out.find(first);
    // Nothing but the cursor question before it.
    EXPECT_EQ(out.substr(0, at), terminal ? "\e[6n" : "") << testing::PrintToString(out);
  }
}

TEST(TerminalMode, KeysTypedWhileTheReportComesAreKept) {
  FakeTerminal t({"\e[1;1R", "a\e[Cb\e[10;20Rc\e"});
  FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
  int r = -1, c = -1;
  b.cursor(r, c);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(c, 19);
  EXPECT_EQ(b.model().row(), 9);
  expect_keys(b, {{'a', false, false},
                  {0x0C, false, false},
                  {'b', false, false},
                  {'c', false, false},
                  {0x1B, true, false}});
  EXPECT_EQ(t.questions(), 2);
}

TEST(TerminalMode, ATerminalThatDoesNotAnswerIsAnsweredByTheModel) {
  FakeTerminal t({}, "k");
  // The first question goes unanswered.
  FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
  put(b, "\e[5;7Hxy");
  int r = -1, c = -1;
  b.cursor(r, c);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(c, 8);
  expect_keys(b, {{'k', false, false}});
  EXPECT_EQ(t.questions(), 1);  // not asked again
  // A report that comes late is swallowed, not taken for keys.
  t.type("\e[2;2Rz");
  expect_keys(b, {{'z', false, false}});
}

TEST(TerminalMode, RawModeWhileOpenAndTheSettingsBackAfter) {
  FakeTerminal t({"\e[1;1R"});
  termios before = {};
  ASSERT_EQ(tcgetattr(t.slave(), &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
    termios raw = {};
    ASSERT_EQ(tcgetattr(t.slave(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    put(b, "\e[>5h");
  }
  termios after = {};
  ASSERT_EQ(tcgetattr(t.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_TRUE(t.wait_for("\e[?25l\e[?25h"));
}

TEST(TerminalMode, OutputIsTranslated) {
  FakeTerminal t({"\e[1;1R"});
  {
    FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
    put(b, "\e[20m\x82\xa0\n\x01");
  }
  EXPECT_TRUE(t.wait_for("\e[6n\e[32mあ\r\n?"));
}

TEST(TerminalMode, OutputWrapsAtColumnEightyOnAWiderTerminal) {
  FakeTerminal t({"\e[1;1R"});
  const std::string row(80, '-');
  {
    FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
    put(b, row + "x");
  }
  EXPECT_TRUE(t.wait_for(row + "\r\nx"));
}

// Leaving, the cursor goes to the start of the line below the lowest row
// written (rows count from the top of the run's own screen), so that a
// shell's prompt starts on a line of its own; a run that wrote nothing
// leaves the cursor where it is.
TEST(TerminalMode, LeavingPutsTheCursorBelowTheLowestRowWritten) {
  const struct {
    const char* report;
    const char* program;
    const char* end;
  } cases[] = {
      {"\e[3;1R", "\e[10;5Hxx\e[5;1Hy\e[>5l", "y\e[?25h\e[10;1H\r\n\e[?25h"},
      {"\e[3;1R", "ab\n\n", "ab\r\n\r\n\e[1;1H\r\n\e[?25h"},
      {"\e[1;1R", "\e[30;1Ha\nb\n", "a\r\nb\r\n\e[29;1H\r\n\e[?25h"},  // scrolled at the bottom
      {"\e[3;1R", "\e[>5h\e[9;1H", "\e[?25l\e[9;1H\e[?25h"},
  };
  for (const auto& c : cases) {
    FakeTerminal t({c.report});
    {
      FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
      put(b, c.program);
    }
    const std::string end(c.end);
    EXPECT_TRUE(t.wait_for(end));
    const std::string out = t.output();
    EXPECT_TRUE(out.size() >= end.size() &&
                out.compare(out.size() - end.size(), end.size(), end) == 0)
        << testing::PrintToString(c.program) << " gave " << testing::PrintToString(out);
  }
}

// Keys from a pipe, the output on a terminal: leaving is as from a
// terminal, and the line about the keys running out comes after it, on the
// line below the lowest row written (standard error on the terminal too).
TEST(PipeMode, ATerminalOutputIsLeftBelowTheLowestRowWritten) {
  FakeTerminal t({});
  Pipes keys("a");
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(t.slave(), STDERR_FILENO), STDERR_FILENO);
  {
    FdBackend b(keys.in[0], t.slave(), {FdBackend::Mode::pipe});
    put(b, "\e[5;1Hxy\e[3;4H");
    Key k;
    EXPECT_EQ(b.read(k), Read::key);
    EXPECT_EQ(b.read(k), Read::end);
    EXPECT_EQ(b.read(k), Read::end);
  }
  dup2(saved, STDERR_FILENO);
  close(saved);
  // Not in raw mode, the terminal sends each line feed as CR LF.
  const std::string end =
      "xy\e[3;4H\e[5;1H\r\r\n\e[?25hvokhead: key input ended; no file was changed\r\n";
  EXPECT_TRUE(t.wait_for(end));
  const std::string out = t.output();
  EXPECT_TRUE(out.ends_with(end)) << testing::PrintToString(out);
}

TEST(TerminalMode, KeysAreDecoded) {
  FakeTerminal t({"\e[1;1R", "\e[1;1R"});
  int r = 0, c = 0;
  FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
  t.type("\r\e[D\x7f\eOA\e[3~\e[15~\xe3\x81\x82");
  expect_keys(b, {{0x0D, false, false},
                  {0x08, false, true},
                  {0x08, false, false},
                  {0x1B, false, false},
                  {'^', false, false},
                  {0x1B, false, false},
                  {'D', false, false},
                  {0x82, false, false},
                  {0xA0, false, false}});
  t.type("\U0001F600\x03");
  Key k;
  EXPECT_EQ(b.read(k), Read::interrupt);
  b.cursor(r, c);                 // sends what was collected
  EXPECT_TRUE(t.wait_for("\a"));  // the emoji has no Shift-JIS form
}

TEST(TerminalMode, ASignalEndsABlockedRead) {
  for (const auto& c : kEndingSignals) {
    FakeTerminal t({"\e[1;1R"});
    FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
    const pthread_t reader = pthread_self();
    std::thread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pthread_kill(reader, c.sig);
    });
    Key k;
    EXPECT_EQ(b.read(k), c.result) << c.sig;
    sender.join();
  }
}

TEST(TerminalMode, AClosedTerminalEndsInput) {
  FakeTerminal t({"\e[1;1R"});
  FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
  t.type("q");
  expect_keys(b, {{'q', false, false}});
  t.hang_up();
  Key k;
  EXPECT_EQ(b.read(k), Read::end);
}

// Ctrl-Z, and a SIGTSTP sent from outside: the cursor below the lowest row
// written and the terminal's own settings while stopped, and after SIGCONT
// raw mode again and the screen painted anew.
TEST(TerminalMode, CtrlZSuspendsAndResumes) {
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "Ctrl-Z" : "kill -TSTP");
    FakeTerminal t({"\e[4;2R"});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);  // a job of its own, stopped by SIGTSTP
      bool ok = false;
      {
        FdBackend b(t.slave(), t.slave(), {FdBackend::Mode::terminal});
        put(b, "\e[>5h\e[5;1Hab\e[4;2H");
        Key k;
        ok = b.read(k) == Read::key && k.byte == 'x';
      }
      _exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(t.wait_for("\e[?25l"));
    if (typed) {
      t.type("\x1a");
    } else {
      kill(pid, SIGTSTP);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    termios stopped = {};
    ASSERT_EQ(tcgetattr(t.slave(), &stopped), 0);
    EXPECT_NE(stopped.c_lflag & ECHO, 0u);  // the terminal's own settings while suspended
    EXPECT_TRUE(t.wait_for("\e[4;2H\e[5;1H\r\n\e[?25h"));

    kill(pid, SIGCONT);
    // Painted anew from the model: cleared, the cursor where it was, hidden.
    EXPECT_TRUE(t.wait_for("\e[?25h\e[0m\e[H\e[2J\e[5;1Hab\e[4;2H\e[?25l"));
    termios resumed = {};
    ASSERT_EQ(tcgetattr(t.slave(), &resumed), 0);
    EXPECT_EQ(resumed.c_lflag & ECHO, 0u);
    t.type("x");
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// --- one write per key ---

// The far end of a SOCK_SEQPACKET socket gets each write(2) as a packet of
// its own, so the writes can be counted.
struct WriteCounter {
  int fd[2] = {-1, -1};
  WriteCounter() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fd), 0); }
  ~WriteCounter() {
    close(fd[0]);
    close(fd[1]);
  }
  // The writes that came since the last call.
  std::vector<std::string> writes() {
    std::vector<std::string> w;
    char buf[70000];
    ssize_t n;
    while ((n = recv(fd[0], buf, sizeof buf, MSG_DONTWAIT)) > 0)
      w.emplace_back(buf, static_cast<std::size_t>(n));
    return w;
  }
};

// What the program writes for one key goes out in one write, sent when the
// backend waits for the next key, with the bytes as they are translated.
TEST(OneWritePerKey, TheOutputOfAKeyCycleGoesInOneWrite) {
  for (const auto mode : {FdBackend::Mode::pipe, FdBackend::Mode::terminal}) {
    SCOPED_TRACE(mode == FdBackend::Mode::pipe ? "pipe" : "terminal");
    WriteCounter out;
    int keys[2] = {-1, -1};
    std::unique_ptr<FakeTerminal> term;
    if (mode == FdBackend::Mode::pipe) {
      ASSERT_EQ(pipe(keys), 0);
    } else {
      term = std::make_unique<FakeTerminal>(std::vector<std::string>{});
    }
    const auto type = [&](std::string_view k) {
      if (term) {
        term->type(k);
      } else {
        ASSERT_EQ(::write(keys[1], k.data(), k.size()), static_cast<ssize_t>(k.size()));
      }
    };
    {
      FdBackend b(term ? term->slave() : keys[0], out.fd[1], {mode});
      Key k;
      for (const char key : std::string_view("abc")) {
        type(std::string_view(&key, 1));
        ASSERT_EQ(b.read(k), Read::key);
        EXPECT_EQ(k.byte, key);
        const std::vector<std::string> before = out.writes();
        EXPECT_LE(before.size(), 1u);  // the previous cycle's output
        // One cycle of the line editor: the field, the mode indicator, the
        // cursor; a beep from the backend itself.
        put(b, "\e[36m\e[5;1H");
        put(b, std::string(1, key));
        put(b, "  \e[0m");
        put(b, "\e[1;41H");
        put(b, "\x81\x79\x91\x7d\x93\xfc\x81\x7a");
        put(b, "\e[5;2H");
      }
      type("\xf0\x9f\x98\x80z");  // no Shift-JIS form: a beep, then a key
      ASSERT_EQ(b.read(k), Read::key);
      EXPECT_EQ(out.writes(),
                std::vector<std::string>{"\e[36m\e[5;1Hc  \e[0m\e[1;41H【挿入】\e[5;2H"});
      put(b, "\e[>5l");
    }
    // The end: the beep and the last output, then what leaving adds.
    const std::vector<std::string> last = out.writes();
    ASSERT_GE(last.size(), 1u);
    EXPECT_EQ(last[0].substr(0, 7), "\a\e[?25h");
    if (keys[0] >= 0) close(keys[0]);
    if (keys[1] >= 0) close(keys[1]);
  }
}

}  // namespace
