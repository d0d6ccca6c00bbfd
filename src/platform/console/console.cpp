// The calls the core makes of the console, passed to the installed backend.
#include "platform/console/console.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace con {

namespace {

Backend* g_backend = nullptr;
Key g_last;  // the key getch() returned last, with its key state

constexpr std::size_t kPrintMax = 2048;  // formatted output is cut at this size

// Formats fmt into buf as vsnprintf would (cut at cap - 1 bytes) when it
// holds no conversion but "%%", "%s", "%Ns" and "%-Ns" (N decimal, not
// starting with 0): the forms the listings print per entry. The formatted
// length, or -1 for any other format or a null string (left to vsnprintf).
// It serves the listing figures of bench/speed.sh (at most 1.2 times
// ls -1), which print a line for each entry through it.
int format_strings(char* buf, std::size_t cap, const char* fmt, va_list ap) {
  std::size_t n = 0;
  const auto put_byte = [&](char c) {
    if (n + 1 < cap) buf[n] = c;
    ++n;
  };
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') {
      put_byte(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      put_byte('%');
      continue;
    }
    bool left = false;
    if (*p == '-') {
      left = true;
      ++p;
    }
    if (*p == '0') return -1;
    std::size_t width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      width = width * 10 + static_cast<std::size_t>(*p - '0');
      if (width > cap) return -1;
    }
    if (*p != 's') return -1;
    const char* s = va_arg(ap, const char*);
    if (s == nullptr) return -1;
    const std::size_t len = std::strlen(s);
    const std::size_t pad = width > len ? width - len : 0;
    if (!left)
      for (std::size_t k = 0; k < pad; ++k) put_byte(' ');
    if (n + 1 < cap) std::memcpy(buf + n, s, std::min(len, cap - 1 - n));
    n += len;
    if (left)
      for (std::size_t k = 0; k < pad; ++k) put_byte(' ');
  }
  buf[n < cap ? n : cap - 1] = '\0';
  return n > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

}  // namespace

void install(Backend* b) {
  g_backend = b;
  g_last = Key{};
}

void write(const char* s, std::size_t n) {
  if (g_backend != nullptr && n > 0) g_backend->write(s, n);
}

void put(const char* s) {
  write(s, std::strlen(s));
}

bool prepare(const char* s) {
  return g_backend == nullptr || g_backend->prepare(s, std::strlen(s));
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
  int n = format_strings(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_start(ap, fmt);
    n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
  }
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
