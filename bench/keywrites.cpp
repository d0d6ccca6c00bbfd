// vokkeys: counts the write(2) calls vokhead makes for each key. vokhead
// runs in pipe mode in a fresh directory holding one picture; its standard
// output is a SOCK_SEQPACKET socket, so each write arrives as a packet of
// its own and the packets can be counted exactly. Keys go in one at a time,
// each after the output of the one before has come to rest.
//
// Exit status: 0 when the goal was met (one write per key read in an edit
// field), 1 when not, 2 when the benchmark could not be run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"

namespace {

using bench::fail;

constexpr int kQuietMs = 150;  // no packet for this long: the output has come to rest
constexpr double kGoal = 1.0;  // writes per key in an edit field

// Reads packets until none came for kQuietMs; returns how many came.
int drain(int fd) {
  int packets = 0;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, kQuietMs);
    if (r < 0) fail("poll");
    if (r == 0) return packets;
    char buf[1 << 17];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return packets;  // the program ended
    ++packets;
  }
}

struct Key {
  const char* bytes;
  const char* what;
  bool in_field;  // read by an edit field and handled there
};

}  // namespace

int main(int argc, char** argv) {
  const char* vokhead = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--vokhead") == 0) vokhead = argv[++i];
  }
  if (vokhead == nullptr) fail("usage: vokkeys --vokhead PATH");
  char* program = realpath(vokhead, nullptr);  // the child runs in another directory
  if (program == nullptr) fail("no such vokhead");

  char dir[] = "/tmp/vokkeys.XXXXXX";
  if (mkdtemp(dir) == nullptr) fail("mkdtemp");
  const std::string pic = std::string(dir) + "/CAT.VOK";
  {
    FILE* f = std::fopen(pic.c_str(), "wb");
    if (f == nullptr) fail("cannot make CAT.VOK");
    std::fputs("VOKCG1 Drawn by BENCH\r\nwrites per key\r\nDATA", f);
    std::fclose(f);
  }

  int out[2], in[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0 || pipe(in) != 0) fail("socketpair");
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || chdir(dir) != 0) _exit(125);
    // Standard error stays: a run that ends early says why there.
    close(in[1]);
    close(out[0]);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);

  // The name field: a name typed, the cursor moved, a character deleted
  // and typed again, insert mode switched; Enter opens the file; then the
  // author field likewise, with Japanese; Enter on the comment ends the run.
  std::vector<Key> keys;
  for (const char* k : {"C", "A", "T", ".", "V", "O", "K", "X"}) keys.push_back({k, "type", true});
  keys.push_back({"\x7f", "backspace", true});
  for (int i = 0; i < 4; ++i) keys.push_back({"\x1b[D", "left", true});
  for (int i = 0; i < 4; ++i) keys.push_back({"\x1b[C", "right", true});
  keys.push_back({"\x1b[2~", "insert", true});
  keys.push_back({"\x1b[2~", "insert", true});
  keys.push_back({"\r", "enter (opens the file)", false});
  for (const char* k : {"a", "b", "\xe5\xb1\xb1", "\xe7\x94\xb0"})
    keys.push_back({k, "type", true});
  keys.push_back({"\x1b[3~", "delete", true});
  keys.push_back({"\x1b[D", "left", true});
  keys.push_back({"\r", "enter (to the comment)", false});
  keys.push_back({"\r", "enter (the rewrite, the end)", false});

  const int start = drain(out[0]);
  std::vector<int> field;  // writes of each key read in an edit field
  int total = start, most = 0;
  for (const Key& k : keys) {
    if (write(in[1], k.bytes, std::strlen(k.bytes)) < 0) fail("vokhead ended before its keys");
    const int n = drain(out[0]);
    total += n;
    if (k.in_field) {
      field.push_back(n);
      most = std::max(most, n);
    }
  }
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  unlink(pic.c_str());
  const std::string tmp = std::string(dir) + "/DAXOTEMP.TMP";
  unlink(tmp.c_str());
  rmdir(dir);
  std::free(program);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the run did not end with status 0");

  double sum = 0;
  for (const int n : field) sum += n;
  const double per_key = field.empty() ? 0 : sum / static_cast<double>(field.size());
  std::printf("writes before the first key:         %d\n", start);
  std::printf("keys read in an edit field:          %zu\n", field.size());
  std::printf("writes per key in an edit field:     %.2f (most %d)   goal: %.0f\n", per_key, most,
              kGoal);
  std::printf("writes in the whole session:         %d for %zu keys\n", total, keys.size());
  const bool met = most <= 1 && per_key <= kGoal;
  std::printf("%s\n", met ? "goal met" : "GOAL NOT MET");
  return met ? 0 : 1;
}
