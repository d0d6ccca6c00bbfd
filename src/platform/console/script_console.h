// The scripted console the tests drive the program with: output into a
// screen model, keys from a script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/screen.h"

namespace con {

// A backend for tests: output goes into a Screen, keys come from a script.
class ScriptConsole : public Backend {
 public:
  explicit ScriptConsole(std::vector<Key> keys, int rows = 25);
  void write(const char* s, std::size_t n) override;
  Read read(Key& k) override;
  void cursor(int& row, int& col) override;

  Screen screen;
  std::string out;                                          // every byte the program wrote
  std::vector<Key> keys;                                    // the script
  std::size_t next = 0;                                     // keys consumed so far
  std::size_t interrupt_at = static_cast<std::size_t>(-1);  // Ctrl-C after this many keys
};

// Key script helpers.
std::vector<Key> keys(std::string_view bytes);  // plain bytes, no key held
Key esc_key();                                  // the ESC key (0x1B with ESC held)
Key left_key();  // the left arrow (0x08 with the left-arrow key held)

}  // namespace con
