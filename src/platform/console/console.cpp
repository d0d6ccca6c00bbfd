#include "platform/console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace con {

namespace {

Backend* g_backend = nullptr;
Key g_last;  // the key getch() returned last, with its key state

constexpr std::size_t kPrintMax = 2048;  // formatted output is cut at this size

}  // namespace

void install(Backend* b) {
  g_backend = b;
  g_last = Key{};
}

Backend* installed() {
  return g_backend;
}

void write(const char* s, std::size_t n) {
  if (g_backend != nullptr && n > 0) g_backend->write(s, n);
}

void put(const char* s) {
  write(s, std::strlen(s));
}

void text(const char* s) {
  char buf[256];
  std::size_t n = 0;
  for (; *s != '\0'; ++s) {
    const auto b = static_cast<unsigned char>(*s);
    buf[n++] = b < 0x20 || b == 0x7F ? '?' : *s;
    if (n == sizeof buf) {
      write(buf, n);
      n = 0;
    }
  }
  write(buf, n);
}

void print(const char* fmt, ...) {
  char buf[kPrintMax];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  const auto len =
      static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
  write(buf, len);
}

unsigned char getch() {
  if (g_backend == nullptr) throw platform::Abort{1};
  Key k;
  switch (g_backend->read(k)) {
    case Read::key:
      break;
    case Read::end:
      g_last = Key{};
      throw platform::Abort{1};
    case Read::interrupt:
      g_last = Key{};
      throw platform::Abort{130};
  }
  g_last = k;
  return k.byte;
}

bool esc_held() {
  return g_last.esc;
}
bool left_held() {
  return g_last.left;
}

void cursor(int& row, int& col) {
  row = 0;
  col = 0;
  if (g_backend != nullptr) g_backend->cursor(row, col);
}

}  // namespace con
