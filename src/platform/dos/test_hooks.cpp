// The drive's hooks for tests: the root of A:, the arena's size, the faults.
#include "platform/dos/test_hooks.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos/drive.h"
#include "platform/dos/memory.h"
#include "platform/dos/names.h"
#include "platform/dos/stream.h"
#include "platform/dos/tables.h"

namespace dos::test {

namespace {

// The steps still to fail, each counted down as it is asked.
struct faults {
  int read_opens = 0;
  int buffers = 0;
  int kernel_pieces = -1;  // pieces the kernel copies before it refuses (-1: all)
  int stop_piece = 0;      // the piece the stop signal comes during (0: none comes)
  // Unlike the counts, these flags are not used up: once set, the step fails each time until
  // reset().
  bool seek_data = false;
  bool dir_sync = false;
  bool lease = false;
  bool syncfs = false;
};

faults& fault() {
  static faults f;
  return f;
}

// Spends one from a count: with 2, two calls give true and later ones false.
bool take(int& count) {
  if (count <= 0) return false;
  --count;
  return true;
}

bool fail(detail::step st) {
  switch (st) {
    case detail::step::open_read:
      return take(fault().read_opens);
    case detail::step::setvbuf:
      return take(fault().buffers);
    case detail::step::kernel_copy:
      // Counts down to the chosen piece: from 2, the first piece leaves 1, the second reaches 0
      // and sets the signal. The test for more than 0 keeps it from firing again.
      if (fault().stop_piece > 0 && --fault().stop_piece == 0) dos::stop_signal = SIGTERM;
      // This counts the pieces let through, so take() is negated: with 2, two pieces pass and the
      // third is refused. As take() stops at 0, the count never slips to -1, which would let all
      // through.
      return fault().kernel_pieces >= 0 && !take(fault().kernel_pieces);
    case detail::step::seek_data:
      return fault().seek_data;
    case detail::step::dir_sync:
      return fault().dir_sync;
    case detail::step::lease:
      return fault().lease;
    case detail::step::syncfs:
      return fault().syncfs;
  }
  return false;
}

std::map<std::string, int>& reads() {
  static std::map<std::string, int> r;
  return r;
}

void count_read(const std::string& host_dir) {
  ++reads()[host_dir];
}

}  // namespace

void reset() {
  dos::stop_signal = 0;
  detail::set_base("/");
  detail::forget_tables();
  names::detail::read_hook = nullptr;
  reads().clear();
  fault() = faults{};
  detail::fault_hook = nullptr;
  detail::set_arena(detail::kArenaParagraphs);
}

void set_root(const char* host_dir) {
  char* real = ::realpath(host_dir, nullptr);
  // realpath gives null when the path cannot be resolved; the path as given then serves, and free
  // accepts the null.
  detail::set_base(real != nullptr ? real : host_dir);
  std::free(real);
}

void set_arena(unsigned paragraphs) {
  detail::set_arena(paragraphs);
}

void fail_opens(int count) {
  fault().read_opens = count;
  detail::fault_hook = fail;
}

void fail_setvbuf(int count) {
  fault().buffers = count;
  detail::fault_hook = fail;
}

void refuse_kernel_copy(int after) {
  fault().kernel_pieces = after;
  detail::fault_hook = fail;
}

void stop_during_piece(int piece) {
  fault().stop_piece = piece;
  detail::fault_hook = fail;
}

void refuse_seek_data() {
  fault().seek_data = true;
  detail::fault_hook = fail;
}

void fail_dir_sync() {
  fault().dir_sync = true;
  detail::fault_hook = fail;
}

void refuse_syncfs() {
  fault().syncfs = true;
  detail::fault_hook = fail;
}

void refuse_leases() {
  fault().lease = true;
  detail::fault_hook = fail;
}

void count_dir_reads() {
  // The 30 ms outlast the 20 ms that trusted() in tables.cpp asks of a directory with sub-second
  // times. Tables kept before this call stay kept, so using them adds no count.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  reads().clear();
  names::detail::read_hook = count_read;
}

const std::map<std::string, int>& dir_reads() {
  return reads();
}

}  // namespace dos::test
