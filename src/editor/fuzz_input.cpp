// libFuzzer target: the edit field under random texts, capacities, option
// bits and keys.
//
// Input layout: leng, fl, cx, cy, text length T, T text bytes, then the
// keys, two bytes each (the key byte, and a byte whose low nibble 1 means
// the ESC key is held and whose high nibble 1 means the left-arrow key is).
//
// Checked at every key read and on return:
//  - the text is NUL-terminated inside the buffer, and no byte behind both
//    str[leng + 1] and the initial text's NUL has changed (guard bytes
//    behind the buffer are also poisoned, so AddressSanitizer stops any
//    access to them);
//  - the text grows past leng only by starting longer, and never grows then;
//  - the cursor stands inside the text or at its end;
//  - the text never holds more bytes below 0x20 or 0x7F than it came in
//    with: no key puts one in;
//  - a text that started well formed (the walk with the lead-byte test ends
//    exactly at its NUL) is still well formed, and the cursor stands where
//    one of its characters starts or at its end;
//  - the result is one of 1, -1, -100.
// Each input runs twice, with different bytes behind the initial NUL; the
// output and the result must agree, and no byte may have been copied from
// behind the NUL, so nothing past it is read to any effect.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/console/console.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef FUZZ_POISON
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t kGuard = 16;
constexpr std::size_t kMaxKeys = 4096;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_input: %s\n", what);
  std::abort();
}

bool lead(unsigned char c) {
  return (c >= 0x80 && c <= 0x9F) || c >= 0xE0;
}

// The walk with the lead-byte test ends exactly at the NUL.
bool well_formed(const unsigned char* s, int len) {
  int i = 0;
  while (i < len) i += lead(s[i]) ? 2 : 1;
  return i == len;
}

// Bytes below 0x20 and 0x7F in the text.
int controls(const unsigned char* s, int len) {
  return static_cast<int>(
      std::count_if(s, s + len, [](unsigned char c) { return c < 0x20 || c == 0x7F; }));
}

// `pos` is where a character starts (a first byte standing last counts as a
// character of its own) or the text's end.
bool at_character(const unsigned char* s, int len, int pos) {
  if (pos < 0 || pos > len) return false;
  int i = 0;
  while (i < pos) i += lead(s[i]) && i + 1 < len ? 2 : 1;
  return i == pos;
}

struct Field {
  unsigned char* buf;  // buf[0 .. size) is the buffer, then kGuard guard bytes
  std::size_t size;
  std::size_t keep;                    // bytes from here on may not change
  std::vector<unsigned char> outside;  // buf[keep .. size) as it came in
  int leng;
  int cx, cy;
  bool formed;   // the text started well formed
  int last_len;  // the text's length at the previous check
  int controls;  // its control bytes at the start
};

class Console : public con::Backend {
 public:
  Console(Field& f, const std::vector<con::Key>& keys) : f_(f), keys_(keys) {}

  void write(const char* s, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i)
      hash_ = (hash_ ^ static_cast<unsigned char>(s[i])) * 0x100000001B3ull;
    written_ += n;
    tail_.append(s, n);
    if (tail_.size() > 64) tail_.erase(0, tail_.size() - 64);
  }

  con::Read read(con::Key& k) override {
    const int len = check();
    // The last thing written before a key is read places the cursor.
    const std::size_t at = tail_.rfind("\x1b[");
    int row = 0, col = 0, used = 0;
    if (at == std::string::npos ||
        std::sscanf(tail_.c_str() + at, "\x1b[%d;%dH%n", &row, &col, &used) != 2 ||
        at + static_cast<std::size_t>(used) != tail_.size() || row != f_.cy)
      fail("a key is read without the cursor placed in the field");
    const int mx = col - f_.cx;
    if (mx < 0 || mx > len) fail("cursor outside the text");
    // A lone first byte at the end of a text that came in torn joins a
    // character typed behind it, so the cursor rule holds for sound texts.
    if (f_.formed && !at_character(f_.buf, len, mx)) {
      std::fprintf(stderr, "fuzz_input: cursor %d in", mx);
      for (int i = 0; i < len; ++i) std::fprintf(stderr, " %02X", f_.buf[i]);
      std::fprintf(stderr, " after %zu keys\n", next_);
      fail("cursor not at a character");
    }
    if (next_ >= keys_.size()) return con::Read::end;
    k = keys_[next_++];
    return con::Read::key;
  }

  void cursor(int& row, int& col) override { row = col = 0; }

  // Checks the buffer; returns the text's length.
  int check() {
    const void* nul = std::memchr(f_.buf, 0, f_.size);
    if (nul == nullptr) fail("text not NUL-terminated inside the buffer");
    const int len = static_cast<int>(static_cast<const unsigned char*>(nul) - f_.buf);
    if (!f_.outside.empty() &&
        std::memcmp(f_.buf + f_.keep, f_.outside.data(), f_.outside.size()) != 0)
      fail("a byte after str[leng + 1] and the text changed");
    if (len > f_.last_len && len > f_.leng) fail("the text grew past leng");
    f_.last_len = len;
    if (controls(f_.buf, len) > f_.controls) fail("a key put a control byte into the text");
    if (f_.formed && !well_formed(f_.buf, len)) fail("a well-formed text was torn");
    return len;
  }

  std::uint64_t hash() const { return hash_; }
  std::size_t written() const { return written_; }
  std::size_t used() const { return next_; }

 private:
  Field& f_;
  const std::vector<con::Key>& keys_;
  std::size_t next_ = 0;
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
  std::size_t written_ = 0;
  std::string tail_;
};

struct Outcome {
  std::uint64_t hash;
  std::size_t written;
  std::size_t used;
  int result;                         // 0 when the keys ran out
  std::vector<unsigned char> buffer;  // the whole buffer on return
};

// What the bytes behind the initial NUL hold in the two runs: a value that
// tells its position, and never the same value in both runs.
unsigned char behind(std::size_t i, bool second) {
  const auto v = static_cast<unsigned char>(i * 37 + 11);
  return second ? static_cast<unsigned char>(v ^ 0x55) : v;
}

Outcome run(int leng, unsigned char fl, signed char cx, signed char cy, const std::string& text,
            const std::vector<con::Key>& keys, bool second) {
  Field f;
  f.leng = leng;
  f.cx = cx;
  f.cy = cy;
  f.size = std::max<std::size_t>(static_cast<std::size_t>(leng) + 2, text.size() + 1);
  f.buf = new unsigned char[f.size + kGuard];
  std::memcpy(f.buf, text.data(), text.size());
  f.buf[text.size()] = 0;
  for (std::size_t i = text.size() + 1; i < f.size; ++i) f.buf[i] = behind(i, second);
  std::memset(f.buf + f.size, 0xA5, kGuard);
  const int len = static_cast<int>(std::strlen(reinterpret_cast<char*>(f.buf)));
  // A deletion may move the rest of a text longer than leng + 1 left, within
  // the bytes it held; nothing behind both may change.
  f.keep = std::max<std::size_t>(static_cast<std::size_t>(leng) + 2, len + 1u);
  if (f.keep < f.size) f.outside.assign(f.buf + f.keep, f.buf + f.size);
  f.formed = well_formed(f.buf, len);
  f.last_len = len;
  f.controls = controls(f.buf, len);
  FUZZ_POISON(f.buf + f.size, kGuard);

  Console c(f, keys);
  con::install(&c);
  Outcome o{};
  try {
    o.result =
        editor::input(cx, cy, reinterpret_cast<char*>(f.buf), static_cast<unsigned char>(leng), fl);
    if (o.result != editor::kAccept && o.result != editor::kAcceptUp && o.result != editor::kCancel)
      fail("unknown result");
  } catch (const platform::Abort&) {
    o.result = 0;
  }
  con::install(nullptr);
  c.check();

  FUZZ_UNPOISON(f.buf + f.size, kGuard);
  for (std::size_t i = 0; i < kGuard; ++i)
    if (f.buf[f.size + i] != 0xA5) fail("guard byte changed");
  o.hash = c.hash();
  o.written = c.written();
  o.used = c.used();
  o.buffer.assign(f.buf, f.buf + f.size);
  delete[] f.buf;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int leng = data[0];
  const unsigned char fl = data[1];
  const auto cx = static_cast<signed char>(data[2]);
  const auto cy = static_cast<signed char>(data[3]);
  std::size_t t = data[4];
  std::size_t p = 5;
  if (t > size - p) t = size - p;
  std::string text(reinterpret_cast<const char*>(data + p), t);
  p += t;
  text.resize(std::strlen(text.c_str()));  // the text ends at its first NUL
  std::vector<con::Key> keys;
  for (; p + 1 < size && keys.size() < kMaxKeys; p += 2) {
    con::Key k;
    k.byte = data[p];
    k.esc = (data[p + 1] & 0x0F) == 1;
    k.left = (data[p + 1] >> 4) == 1;
    keys.push_back(k);
  }

  const Outcome a = run(leng, fl, cx, cy, text, keys, false);
  const Outcome b = run(leng, fl, cx, cy, text, keys, true);
  if (a.hash != b.hash || a.written != b.written || a.used != b.used || a.result != b.result)
    fail("bytes behind the NUL changed what the field did");
  // Every byte is the same in both runs, or still the one put there at the
  // start; anything else was copied from behind the NUL.
  for (std::size_t i = 0; i < a.buffer.size(); ++i)
    if (a.buffer[i] != b.buffer[i] &&
        (a.buffer[i] != behind(i, false) || b.buffer[i] != behind(i, true)))
      fail("a byte from behind the NUL was read into the buffer");
  return 0;
}
