// The names of a run's copies as the user sees them on the disk, spelled
// once for the tests. The drive's replace test ("CopyNames") pins these
// spellings against the names the drive gives; every other test names the
// copies through here.
#pragma once

#include <string>

namespace copy_names {

// A run's private directory beside the picture: this and six letters or
// digits. Everything the run makes there (its copy, and the picture held
// aside as ".DAXOTEMP.OLD" where the file system makes no unnamed file)
// lies in it.
inline constexpr char kPrivatePrefix[] = ".DAXOTEMP.";

// The first name a copy that stays takes (the picture could not be
// replaced); kept(1) ... kept(9) are the ones after it.
inline constexpr char kKept[] = "DAXOTEMP.TMP";

// The n-th name a copy that stays may take, 0 <= n <= 9: kKept, then
// "DAXOTEM1.TMP" ... "DAXOTEM9.TMP".
inline std::string kept(int n) {
  if (n == 0) return kKept;
  std::string name = kKept;
  name[7] = static_cast<char>('0' + n);
  return name;
}

}  // namespace copy_names
