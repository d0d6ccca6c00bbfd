/*
 * Runs the programs under test as separate processes and looks at them from outside. One start
 * function forks each child into its own process group, and one wait function polls for its end
 * and kills the group at the limit; `run`, `Child` and `Peer` differ in how they wire the standard
 * streams between those two steps. `Tmux` is built on `run`: each key press, capture or query is
 * one short tmux command sent to a server that outlives it. Waiting for something to appear is
 * done by polling against a steady-clock deadline.
 */
#include "support.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

SharedBinary::SharedBinary(const std::string& bin) : dir_("vke2e-bin-") {
  path_ = (dir_.path() / fs::path(bin).filename()).string();
  fs::copy_file(bin, path_);
  // Another user needs search permission on the directory as well as read and execute on the copy,
  // so both get 0755.
  if (::chmod(dir_.path().c_str(), 0755) != 0 || ::chmod(path_.c_str(), 0755) != 0) {
    throw std::runtime_error("cannot share " + path_);
  }
}

void make_read_only(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

Snapshot snapshot(const fs::path& root) {
  Snapshot s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // The link test has to come first: is_directory() follows links, so a link to a directory
    // would be recorded as "dir" and its target lost.
    if (it->is_symlink()) {
      s[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      s[rel] = "dir";
    } else {
      // The bits are written in decimal: a file of mode 0644 holding "x" becomes "420 x".
      const auto perms = static_cast<unsigned>(fs::status(it->path()).permissions());
      s[rel] = std::to_string(perms) + " " + read_file(it->path());
    }
  }
  return s;
}

std::string joined(const std::string& out) {
  std::string s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Only whole CR LF pairs are dropped, so "ab\r\ncd" gives "abcd" while a lone CR or LF stays.
    // At the last byte compare() sees a single character, which cannot match.
    if (out.compare(i, 2, "\r\n") == 0) {
      ++i;
    } else {
      s += out[i];
    }
  }
  return s;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    // ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters fall
    // outside the range and pass unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

bool convert(std::string_view utf8, const char* codeset, std::string& out) {
  iconv_t cd = ::iconv_open(codeset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(utf8);
  // Room for twice the input and a little more. A result that did not fit would make iconv fail,
  // and so return false, not overrun the buffer.
  out.assign(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  const bool ok = ::iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  // `ol` now counts the bytes left unused. One three-byte character gets a buffer of 10; if it
  // converts to two bytes, `ol` is 8 and the string shrinks to 2. After a failure `out` holds
  // whatever was converted up to that point.
  out.resize(out.size() - ol);
  return ok;
}

std::string sjis(std::string_view utf8) {
  std::string out;
  if (!convert(utf8, "CP932", out)) throw std::runtime_error("no CP932 form: " + std::string(utf8));
  return out;
}

std::string sh_quote(std::string_view s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new quote opened: it's becomes 'it'\''s'. An empty input still gives a word, ''.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

namespace {

// Waits for child `pid` (the leader of its own process group) for at most
// `limit`, then kills the group; how it ended, without its output.
Outcome wait_until(pid_t pid, std::chrono::milliseconds limit) {
  Outcome o;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // WNOHANG makes this return 0 while the child runs. It comes before the deadline check, so a
    // child that has already ended is reported by its own status even when the limit is zero.
    const pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) {
      // The negative pid addresses the whole group. The blocking waitpid then reaps the child, so
      // no zombie is left.
      o.timed_out = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  // A run that reached the limit never counts as exited, even if it ended by itself just before
  // the kill.
  if (!o.timed_out && WIFEXITED(wstatus)) {
    o.exited = true;
    o.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    o.signal = WTERMSIG(wstatus);
  }
  return o;
}

// The arguments as execvp takes them; they point into `argv`.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execvp finds the end of the list by this null pointer.
  args.push_back(nullptr);
  return args;
}

int open_or_throw(const std::string& path, int flags) {
  // Close-on-exec keeps these descriptors out of the started programs; the dup2 copies made in the
  // child do not carry the flag. The mode matters only when `flags` create the file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// Starts `args` (searched in PATH) in a process of its own: its own process
// group (a run killed at the limit takes its children with it), `who`'s
// identity when given, `in`, `out` and `err` as its standard input, output
// and error (-1: the test's own), `cwd` as its working directory, LANG and
// LC_ALL C.UTF-8 and then the variables of `env`. The parent closes the
// descriptors it passed.
pid_t start(const std::vector<char*>& args, const std::string& cwd, const Identity* who, int in,
            int out, int err, const std::vector<std::string>& env = {}) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    // The order matters: once setuid has given up root, setgroups and setgid would be refused.
    // Failures leave through _exit, so the forked copy of the test neither unwinds into the test
    // code nor flushes inherited stdio buffers. 124 means the identity failed, 125 the streams or
    // directory, 127 the exec.
    if (who != nullptr && (::setgroups(who->groups.size(), who->groups.data()) != 0 ||
                           ::setgid(who->gid) != 0 || ::setuid(who->uid) != 0)) {
      ::_exit(124);
    }
    if ((in >= 0 && ::dup2(in, 0) < 0) || (out >= 0 && ::dup2(out, 1) < 0) ||
        (err >= 0 && ::dup2(err, 2) < 0) || ::chdir(cwd.c_str()) != 0) {
      ::_exit(125);
    }
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("TMUX");
    // putenv keeps the pointer instead of copying, which is fine here as the child's copy of `env`
    // lasts until exec. Coming last, these can override LANG and LC_ALL.
    for (const auto& v : env) ::putenv(const_cast<char*>(v.c_str()));
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // The parent must let go of its copies: while it held the write end of a `Peer`'s output pipe,
  // reading there would never report the end.
  for (const int fd : {in, out, err}) {
    if (fd >= 0) ::close(fd);
  }
  return pid;
}

}  // namespace

Outcome run(const std::vector<std::string>& argv, const fs::path& cwd, std::string_view input,
            std::chrono::milliseconds limit, const std::vector<std::string>& env,
            const std::function<void(pid_t)>& during) {
  const TempDir io("vke2e-io-");
  const std::string in_path = io / "in", out_path = io / "out", err_path = io / "err";
  write_file(in_path, input);
  // Files instead of pipes mean that neither side can block on a full pipe, however much is
  // written, and nothing has to be read while the child runs.
  const pid_t pid = start(c_args(argv), cwd.string(), nullptr, open_or_throw(in_path, O_RDONLY),
                          open_or_throw(out_path, O_WRONLY | O_CREAT | O_TRUNC),
                          open_or_throw(err_path, O_WRONLY | O_CREAT | O_TRUNC), env);
  // The limit starts counting only after `during` returns. The callback must not reap the child,
  // or the wait below throws.
  if (during) during(pid);
  Outcome o = wait_until(pid, limit);
  o.out = read_file(out_path);
  o.err = read_file(err_path);
  return o;
}

Child::Child(const std::string& bin, const fs::path& cwd, const Identity* who)
    : io_(std::make_unique<TempDir>("vke2e-child-")) {
  const std::string out_path = *io_ / "out";
  int fds[2];
  // Without close-on-exec the child would inherit the write end of its own input and never see it
  // end.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The output file is there from the start, opened here: the identity the
  // child takes need not reach it.
  const int out = open_or_throw(out_path, O_WRONLY | O_CREAT | O_APPEND);
  // A duplicate, so that `start` can close both numbers. Standard output and error share one file
  // and appear in it in the order written.
  const int err = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
  pid_ = start(c_args({bin}), cwd.string(), who, fds[0], out, err);
  in_ = fds[1];
}

Child::~Child() {
  // `finish` sets both members to -1, so nothing is closed twice and no signal goes to a pid that
  // may have been reused.
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Child::send(std::string_view keys) const {
  if (in_ < 0) return;
  while (!keys.empty()) {
    // A pipe may take only part of the data, so the rest is sent in further rounds; on an error
    // the remainder is dropped silently.
    const ssize_t w = ::write(in_, keys.data(), keys.size());
    if (w <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(w));
  }
}

std::string Child::output() const {
  return read_file(*io_ / "out");
}

bool Child::wait_for_output(std::string_view text, int times,
                            std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string out = output();
    int n = 0;
    // Counts over the whole output since the start, overlaps included: "aaa" holds "aa" twice. To
    // wait for a second appearance, pass 2 for `times`.
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    if (n >= times) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

void Child::signal(int sig) const {
  // Reaches the process alone, not its group, unlike the kill at the limit.
  if (pid_ > 0) ::kill(pid_, sig);
}

Outcome Child::finish(std::chrono::milliseconds limit) {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  Outcome o = wait_until(pid_, limit);
  pid_ = -1;
  // Standard error is already mixed into this text, so `err` stays empty.
  o.out = output();
  return o;
}

Peer::Peer(const std::vector<std::string>& argv, const fs::path& cwd, const Identity* who) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // A constructor that throws gets no destructor call, so the first pipe is closed by hand.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  in_ = in[1];
  out_ = out[0];
  pid_ = start(c_args(argv), cwd.string(), who, in[0], out[1], -1);
}

Peer::~Peer() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Peer::say(std::string_view line) const {
  std::string s(line);
  s += '\n';
  std::string_view rest = s;
  while (in_ >= 0 && !rest.empty()) {
    const ssize_t w = ::write(in_, rest.data(), rest.size());
    if (w <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(w));
  }
}

std::string Peer::hear(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered text is served before the pipe is touched: if one read brings "a\nb\n", this call
    // returns "a" and the next returns "b" without reading. An empty line also comes back as "".
    if (const std::size_t nl = heard_.find('\n'); nl != std::string::npos) {
      std::string line = heard_.substr(0, nl);
      heard_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return "";
    struct pollfd p = {out_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    // An interrupted poll goes round again with the time left worked out anew, so signals do not
    // stretch the limit.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    char buf[256];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    // A partial line read so far stays in `heard_` and is not returned.
    if (n <= 0) return "";
    heard_.append(buf, static_cast<std::size_t>(n));
  }
}

Outcome Peer::finish(std::chrono::milliseconds limit) {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  // Output not yet heard is not collected into the Outcome.
  Outcome o = wait_until(pid_, limit);
  pid_ = -1;
  return o;
}

namespace {

// Together with the process id this gives every terminal its own server name, within one test
// program and between several running at once.
std::atomic<int> servers{0};

}  // namespace

Tmux::Tmux(int width, int height, const std::string& command)
    : server_("vokhead-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(servers++)) {
  int status = 0;
  tmux({"new-session", "-d", "-s", "e2e", "-x", std::to_string(width), "-y", std::to_string(height),
        "env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c " + sh_quote(command)},
       &status);
  if (status != 0) throw std::runtime_error("tmux new-session failed");
  // Asked for now, because after kill-server there is no server left to answer.
  socket_ = display("#{socket_path}");
}

Tmux::~Tmux() {
  int status = 0;
  tmux({"kill-server"}, &status);
  if (!socket_.empty()) ::unlink(socket_.c_str());
}

std::string Tmux::tmux(std::vector<std::string> args, int* status) const {
  // The private name keeps clear of the user's own tmux server, and /dev/null in place of a
  // configuration keeps personal settings from changing the results.
  args.insert(args.begin(), {"tmux", "-L", server_, "-f", "/dev/null"});
  const Outcome o = run(args, "/", "");
  // -1 stands for a tmux command that was killed or timed out. Callers that pass no `status` get
  // the output alone and are not told of a failure.
  if (status != nullptr) *status = o.exited ? o.status : -1;
  return o.out;
}

void Tmux::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

void Tmux::type(std::string_view text) const {
  // With -l the text is taken literally: "Enter" types five letters and does not press the key.
  tmux({"send-keys", "-t", "e2e", "-l", std::string(text)});
}

void Tmux::resize(int width, int height) const {
  tmux({"resize-window", "-t", "e2e", "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string Tmux::screen(bool attributes) const {
  if (attributes) return tmux({"capture-pane", "-p", "-e", "-t", "e2e"});
  return tmux({"capture-pane", "-p", "-t", "e2e"});
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream s(text);
  // A final line feed adds no empty line, while blank lines inside are kept: "a\n\nb\n" gives "a",
  // "", "b".
  for (std::string line; std::getline(s, line);) r.push_back(line);
  return r;
}

std::vector<std::string> Tmux::rows() const {
  return lines(screen());
}

std::vector<std::string> Tmux::scrollback() const {
  return lines(tmux({"capture-pane", "-p", "-S", "-", "-E", "-", "-t", "e2e"}));
}

std::string Tmux::display(const char* format) const {
  // tmux ends its answer with a line feed, which would spoil exact comparisons such as the one
  // with "1".
  std::string v = tmux({"display-message", "-p", "-t", "e2e", format});
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

int Tmux::cursor_row() const {
  // stoi throws when tmux gives no number, for example when the session is gone.
  return std::stoi(display("#{cursor_y}"));
}
int Tmux::cursor_col() const {
  return std::stoi(display("#{cursor_x}"));
}
bool Tmux::cursor_shown() const {
  return display("#{cursor_flag}") == "1";
}
std::string Tmux::tty() const {
  return display("#{pane_tty}");
}
std::string Tmux::title() const {
  return display("#{pane_title}");
}

bool Tmux::wait_for(const std::function<bool(const std::string&)>& ready,
                    std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The screen is looked at before the clock, so even a zero limit gets one try.
    if (ready(screen())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

bool Tmux::wait_for_text(std::string_view text, std::chrono::milliseconds limit) const {
  return wait_for([text](const std::string& s) { return s.find(text) != std::string::npos; },
                  limit);
}

bool Tmux::wait_for_cursor(int row, int col, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Row and column come from one query; two separate ones could straddle a cursor move and match
    // a position it never held.
    if (display("#{cursor_y} #{cursor_x}") == std::to_string(row) + " " + std::to_string(col)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace e2e
