// The scripted console: the tests' keys in, the output onto a screen model.
#include "platform/console/script_console.h"

#include <utility>

namespace con {

// Answers reads from a prepared key list by way of the index next, and sends what is written both
// to the screen model, which then supplies the cursor position, and to a raw log.
ScriptConsole::ScriptConsole(std::vector<Key> script, int rows)
    : screen(rows), keys(std::move(script)) {}

void ScriptConsole::write(const char* s, std::size_t n) {
  screen.feed(s, n);
  out.append(s, n);
}

Read ScriptConsole::read(Key& k) {
  // Tested before the end of the script, and without advancing next, so an interrupt may follow
  // the last key and repeats on later reads.
  if (next == interrupt_at) return Read::interrupt;
  if (next >= keys.size()) return Read::end;
  k = keys[next++];
  return Read::key;
}

void ScriptConsole::cursor(int& row, int& col) {
  row = screen.row();
  col = screen.col();
}

std::vector<Key> keys(std::string_view bytes) {
  std::vector<Key> out;
  out.reserve(bytes.size());
  for (const char b : bytes) out.push_back(Key{static_cast<unsigned char>(b), false, false});
  return out;
}

Key esc_key() {
  return Key{0x1B, true, false};
}
Key left_key() {
  return Key{0x08, false, true};
}

}  // namespace con
