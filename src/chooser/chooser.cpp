// The picture file chooser: it builds the search pattern from the current
// directory, lists sub-directories and VOK files, and acts on the name the
// user types until a picture file is open or the user cancels. Its searches
// read only names and kinds (directory or file) from the records, so they
// ask the drive for no more.
#include "chooser/chooser.h"

#include <cstring>

#include "chooser/messages_sjis.h"
#include "editor/editor.h"
#include "platform/console/console.h"
#include "platform/dos/drive.h"
#include "platform/dos/search.h"
#include "platform/dos/stream.h"
#include "platform/text/sjis.h"
#include "state/state.h"

namespace chooser {

using namespace messages;  // the console texts: messages.def
using state::Run;

namespace {

constexpr char kAll[] = "*.*";

constexpr unsigned kAllEntries = 0xFFFF;  // search mask: every kind of entry
constexpr unsigned char kArchive = 0x20;  // the attribute that marks a file
constexpr unsigned char kNameLeng = 80;   // capacity of the name field
constexpr unsigned char kNameOptions = editor::kDouble | editor::kSingle | editor::kKanji;
constexpr int kMaxPattern = state::kCurrent - 1;

// Index of the last separator before position `end` of `s`, or -1. The
// search steps over the second byte of a double-byte character, which may
// be 0x5C.
int sep_before(const char* s, int end) {
  int last = -1;
  for (int i = 0; i < end && s[i] != '\0'; ++i) {
    if (con::sjis::is_lead(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0') {
      ++i;
    } else if (s[i] == '\\') {
      last = i;
    }
  }
  return last;
}

// A "/" typed in a name is a separator, as the backslash is: `s` gets a
// backslash for each (the second byte of a double-byte character is never one).
void slashes(char* s) {
  for (int i = 0; s[i] != '\0'; ++i) {
    if (con::sjis::is_lead(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0') {
      ++i;
    } else if (s[i] == '/') {
      s[i] = '\\';
    }
  }
}

// `s` holds a wildcard, "*" or "?" (never a second byte of a double-byte
// character).
bool wild(const char* s) {
  for (int i = 0; s[i] != '\0'; ++i) {
    if (con::sjis::is_lead(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0') {
      ++i;
    } else if (s[i] == '*' || s[i] == '?') {
      return true;
    }
  }
  return false;
}

// Index of the last separator of `s`, or -1.
int last_sep(const char* s) {
  return sep_before(s, static_cast<int>(std::strlen(s)));
}

// Puts `a` and then `b` after the last separator of `current`. Returns false,
// leaving `current` as it was, when the pattern would not fit.
bool set_last(Run& r, const char* a, const char* b = "") {
  const int from = last_sep(r.current) + 1;
  const std::size_t la = std::strlen(a), lb = std::strlen(b);
  if (from + la + lb > static_cast<std::size_t>(kMaxPattern)) return false;
  std::memcpy(r.current + from, a, la);
  std::memcpy(r.current + from + la, b, lb);
  r.current[from + la + lb] = '\0';
  return true;
}

// The extension of an entry's name: up to three bytes after its last dot.
void take_ext(const char* name, char* ext) {
  const char* dot = std::strrchr(name, '.');
  int n = 0;
  if (dot != nullptr) {
    for (const char* p = dot + 1; *p != '\0' && n < 3; ++p) ext[n++] = *p;
  }
  ext[n] = '\0';
}

// Start of choosing: the pattern of the current directory, an empty field.
void start(Run& r) {
  char dir[64] = {};
  if (dos::getcurdir(r.drv - 0x40, dir) != 0) dir[0] = '\0';
  dir[63] = '\0';
  r.current[0] = static_cast<char>(r.drv);
  r.current[1] = ':';
  r.current[2] = '\\';
  r.current[3] = '\0';
  std::strncat(r.current, dir, sizeof r.current - std::strlen(r.current) - 1);
  if (dir[0] != '\0') std::strncat(r.current, "\\", sizeof r.current - std::strlen(r.current) - 1);
  std::strncat(r.current, kAll, sizeof r.current - std::strlen(r.current) - 1);
  r.str[0] = '\0';
}

// Lists the directory the pattern names: sub-directories in brackets, VOK
// files, 16 columns each.
void list(Run& r) {
  con::print(kTitle, r.current);
  if (dos::findnames(r.current, kAllEntries, &r.fi) != 0) {
    con::put(kEmpty);
    return;
  }
  do {
    take_ext(r.fi.name, r.ext);
    if ((r.fi.attrib & kArchive) == 0) {
      if (std::strcmp(r.fi.name, ".") != 0) con::print(kDirEntry, r.fi.name);
    } else if (std::strcmp(r.ext, "VOK") == 0) {
      con::print(kFileEntry, r.fi.name);
    }
  } while (dos::findnext(&r.fi) == 0);
}

// Go up: drops the last component and the directory before it. Returns false
// when the pattern holds a single separator, so there is nothing to go up to.
bool go_up(Run& r) {
  const int last = last_sep(r.current);
  const int prev = sep_before(r.current, last);
  if (prev < 0) return false;
  r.current[prev + 1] = '\0';
  set_last(r, kAll);
  return true;
}

}  // namespace

bool choose(Run& r) {
  char before[state::kCurrent];  // the pattern before a typed name went into it
  char match[sizeof r.fi.name];  // the name of the entry that counted
restart:
  start(r);
  list(r);
prompt:
  con::put(kPrompt);
ask:
  con::put("\a");
  {
    int row = 0, col = 0;
    con::cursor(row, col);
    const signed char res =
        editor::input(static_cast<signed char>(col + 1), static_cast<signed char>(row + 1), r.str,
                      kNameLeng, kNameOptions);
    if (res == editor::kCancel) return false;
  }
  if (r.str[0] == '\0') goto ask;

  if (std::strlen(r.current) > 6 && std::strcmp(r.str, "..") == 0 && go_up(r)) {
    con::put("\n");
    list(r);
    goto prompt;
  }

  // Look up the typed name in the directory being browsed.
  std::memcpy(before, r.current, sizeof before);
  if (!set_last(r, r.str)) {
    con::put(kTooLong);
    goto prompt;
  }
  slashes(r.current);
  if (dos::findnames(r.current, kAllEntries, &r.fi) != 0) {
    con::put(kMissing);
    goto prompt;
  }
  // Counted up to two, which is all the answer needs: a count of every
  // match of "*.*" in a directory of more than 32,767 would not fit.
  r.num = 0;
  do {
    take_ext(r.fi.name, r.ext);
    if (((r.fi.attrib & kArchive) == 0 || std::strcmp(r.ext, "VOK") == 0) && r.num < 2) {
      ++r.num;
      r.att = r.fi.attrib;
      std::memcpy(match, r.fi.name, sizeof match);
    }
  } while (dos::findnext(&r.fi) == 0);

  if (r.num > 1) {
    // A wildcard: its directory is listed again, unless its pattern would
    // not fit with "*.*" put back.
    if (!set_last(r, kAll)) {
      std::memcpy(r.current, before, sizeof before);
      con::put(kTooLong);
      goto prompt;
    }
    con::put(kWildcard);
    list(r);
    goto prompt;
  }
  if (r.num < 1) {
    con::put(kNotExist);
    goto prompt;
  }
  if ((r.att & kArchive) == 0) {
    // Enter the directory, under the name the search reports.
    if (!set_last(r, match, "\\*.*")) {
      con::put(kTooLong);
      goto prompt;
    }
    con::put("\n");
    list(r);
    goto prompt;
  }

  // Select the file: the directory plus the typed text, or for a wildcard
  // the name of the file it matched.
  if (wild(r.current + last_sep(r.current) + 1) && !set_last(r, match)) {
    std::memcpy(r.current, before, sizeof before);
    con::put(kTooLong);
    goto prompt;
  }
  if (!open_chosen(r, r.current)) goto restart;
  return true;
}

bool open_chosen(Run& r, const char* path) {
  r.str[0] = '\0';
  std::strncat(r.str, path, sizeof r.str - 1);
  con::print(kFileIs, r.str);
  r.vok = dos::fopen(r.str, "rb");
  if (r.vok == nullptr) {
    con::put(kNotFound);
    return false;
  }
  return true;
}

}  // namespace chooser
