// The console the program talks to: an emulation of the PC-98 text console
// over whatever this process has (a real terminal, a pipe, or a test script).
//
// The core writes raw Shift-JIS bytes and the PC-98 escape sequences:
//   "\e[%i;%iH"   cursor to row, column (1-based)
//   "\e[%iA"      cursor up n rows
//   "\e[0m" "\e[19m" "\e[20m" "\e[22m" "\e[33m" "\e[36m"   attributes
//   "\e[>5h"      cursor hidden          "\e[>5l"   cursor shown
//   "\n"          new line (CR LF)       "\a"       beep
// and reads one key byte per call, with the two key-state questions the
// BIOS table answers on the real machine (ESC held, left arrow held), and
// the cursor position of the DOS work area (0-based row and column).
#pragma once

#include <cstddef>

namespace platform {

// Thrown by the platform when the run must end at once: key input ended
// (status 1), Ctrl-C (status 130), or a terminating signal. The driver
// catches it, cleans up and leaves through its exit path.
struct Abort {
  int status;
};

}  // namespace platform

namespace con {

// One key as the PC-98 keyboard delivers it: the byte, and the state of the
// ESC and left-arrow keys right after that byte was read.
struct Key {
  unsigned char byte = 0;
  bool esc = false;   // ESC key held
  bool left = false;  // left-arrow key held
};

enum class Read { key, end, interrupt };

// A console backend: the screen model, the terminal, a pipe.
class Backend {
 public:
  virtual ~Backend() = default;
  // Program output, exactly as the core wrote it.
  virtual void write(const char* s, std::size_t n) = 0;
  // Waits for the next key. Read::end when key input is over,
  // Read::interrupt for Ctrl-C.
  virtual Read read(Key& k) = 0;
  // The cursor position, 0-based.
  virtual void cursor(int& row, int& col) = 0;
  // Makes ready now what writing `s` will take (the forms of its
  // characters), so that it can be written once memory is short. False
  // when that could not be had.
  virtual bool prepare(const char* s, std::size_t n) {
    (void)s;
    (void)n;
    return true;
  }
};

// The backend the core's calls go to; the caller keeps ownership.
void install(Backend* b);

// --- what the core calls ---

void write(const char* s, std::size_t n);
void put(const char* s);  // a NUL-terminated string
// Makes ready what putting `s` will take, for a text that must still be
// said when memory is refused; false when even that could not be had.
bool prepare(const char* s);
// Text that came from a file or was typed, as characters only: each byte
// below 0x20 and 0x7F goes out as "?", so no byte of it is ever taken as a
// console control. The text itself is not changed.
void text(const char* s);
// printf-style output; the formatted text is bounded (longer output is cut).
void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The next key byte; throws platform::Abort when input ends or on Ctrl-C.
unsigned char getch();
bool esc_held();   // ESC key held, for the byte getch() returned last
bool left_held();  // left-arrow key held, likewise
// The cursor row and column of the work area, 0-based.
void cursor(int& row, int& col);

}  // namespace con
