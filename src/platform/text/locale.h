// The user's locale as far as text goes: which of the codesets Shift-JIS
// is converted to and from its LC_CTYPE names. The console takes the
// terminal's codeset from it, the command line its texts'.
#pragma once

#include <string>

#include "platform/text/sjis.h"

namespace con::sjis {

// The codeset for a codeset name as nl_langinfo(CODESET) gives it: UTF-8
// (the C locale's ASCII counts as UTF-8), EUC-JP, Shift-JIS or CP932.
// False for any other name.
bool codeset_named(const char* name, codeset& c);
// The codesets codeset_named knows, one name each, as a note lists them.
extern const char kCodesetNames[];

// What the user's locale (LC_CTYPE from the environment) says of the
// codeset. The process locale is left as it was.
struct locale_reading {
  enum class fault {
    none,
    not_installed,  // the locale is not there; `name` is its name, as LC_ALL,
                    // LC_CTYPE or LANG gave it (empty when none is set)
    unknown,        // its codeset, `name`, is none of those codeset_named knows
  };
  codeset cs = codeset::utf8;  // UTF-8 when there is a fault
  fault why = fault::none;
  std::string name;  // the bytes as the environment gave them
};
locale_reading read_locale();

}  // namespace con::sjis
