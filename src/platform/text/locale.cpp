// The user's locale: its codeset's name read and matched to a codeset.
#include "platform/text/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>

namespace con::sjis {

const char kCodesetNames[] = "UTF-8, EUC-JP, Shift-JIS";

// `c` is set only when the name is known; a null name gives false.
bool codeset_named(const char* codeset_name, codeset& c) {
  if (codeset_name == nullptr) return false;
  std::string name;
  // Drops hyphens and underscores and raises letters, so "Shift_JIS" becomes "SHIFTJIS". The cut
  // at 32 characters bounds the copy; no name compared below is that long.
  for (const char* p = codeset_name; *p != '\0' && name.size() < 32; ++p) {
    if (*p == '-' || *p == '_') continue;
    name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  }
  if (name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII") {
    c = codeset::utf8;
  } else if (name == "EUCJP" || name == "EUCJPMS" || name == "UJIS") {
    c = codeset::eucjp;
  } else if (name == "SJIS" || name == "SHIFTJIS" || name == "CP932" || name == "WINDOWS31J" ||
             name == "MSKANJI") {
    c = codeset::sjis;
  } else {
    return false;
  }
  return true;
}

locale_reading read_locale() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  // Copied, because a later setlocale call may overwrite the string this one returned.
  const std::string saved = current != nullptr ? current : "C";
  locale_reading r;
  if (setlocale(LC_CTYPE, "") == nullptr) {
    r.why = locale_reading::fault::not_installed;
    // The order in which setlocale itself consults these variables; an empty one counts as unset
    // there too.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v != nullptr && v[0] != '\0') {
        r.name = v;
        break;
      }
    }
  } else {
    const char* name = nl_langinfo(CODESET);
    if (!codeset_named(name, r.cs)) {
      r.cs = codeset::utf8;
      r.why = locale_reading::fault::unknown;
      if (name != nullptr) r.name = name;
    }
  }
  // Restored only now, since nl_langinfo answers for the locale in force and its string may not
  // survive another setlocale.
  setlocale(LC_CTYPE, saved.c_str());
  return r;
}

}  // namespace con::sjis
