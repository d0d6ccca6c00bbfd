// The one-line edit field.
//
// The text is a NUL-terminated Shift-JIS string edited in place. Positions
// in the text are byte indices and screen columns at once. A character is
// found by walking the text from its start with the lead-byte test: a first
// byte followed by any byte but the NUL makes a two-byte character, every
// other byte (a first byte standing last included) a one-byte character.
//
// Bounds kept throughout: nothing is written outside str[0] .. str[leng + 1]
// or, for a text that came in longer than that, outside the bytes it already
// holds (a deletion moves the whole rest of a long text left, so that it
// survives); nothing is read past the text's NUL, and the text is
// NUL-terminated before every key is read. The text goes to the console as
// characters only (con::text): its control bytes show as "?". A key never
// puts such a byte into it: a byte below 0x20 or 0x7F that is no key of
// the field is refused, as a second byte of a double-byte character too;
// control bytes the text came in with stay. The cursor
// `mx` and the capacity `leng` are compared after promotion to int, so leng - 1, leng - 2 and leng
// - 4 go negative for a tiny capacity.
#include "editor/editor.h"

#include <cstring>

#include "editor/messages_sjis.h"
#include "platform/console/console.h"

namespace editor {

using namespace messages;  // the mode indicators: messages.def

namespace {

// Bytes of the character that starts at s[i]: 2 for a first byte with its
// second byte, 1 otherwise. Reads s[i + 1] only when s[i] is not the NUL.
int width(const unsigned char* s, int i) {
  return zen(s[i]) && s[i + 1] != 0 ? 2 : 1;
}

// Start of the character that holds byte `pos`, found by the walk; the text's
// end when the text ends at or before `pos`. Reads no further than s[pos + 1].
int start_of(const unsigned char* s, int pos) {
  int i = 0;
  while (s[i] != 0) {
    int n = width(s, i);
    if (i + n > pos) return i;
    i += n;
  }
  return i;
}

// Ends the text after `end` bytes. When a two-byte character has its first
// byte at end - 1 and its second at `end`, the cut would leave its first
// byte alone, so that byte goes too. Writes s[end]; reads s[end] only when
// s[end - 1] is part of the text.
void cut(unsigned char* s, int end) {
  if (end > 0) {
    int i = start_of(s, end - 1);
    if (i == end - 1 && zen(s[i]) && s[end] != 0) s[i] = 0;
  }
  s[end] = 0;
}

// Removes the n text bytes at s[at] (none of them the NUL): the text behind
// them moves left, byte by byte, up to and including s[last]. Returns false
// when no NUL was met by then: s[last] then holds the right byte but the
// text is not terminated, and the caller must cut it.
bool remove(unsigned char* s, int at, int n, int last) {
  for (int j = at; j <= last; ++j) {
    s[j] = s[j + n];
    if (s[j] == 0) return true;
  }
  return false;
}

// Where the right arrow takes the cursor from `mx`: over the character
// there, but never past leng - 1 (a double-byte character that would take
// it there stops it) nor past the text's end.
int right_of(const unsigned char* s, int mx, int len, int leng) {
  if (mx >= leng - 1 || mx >= len) return mx;
  if (!zen(s[mx])) return mx + 1;
  if (mx < leng - 2) return mx + 2 < len ? mx + 2 : len;
  return mx;
}

int length(const unsigned char* s) {
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(s)));
}

void redraw(signed char cx, signed char cy, const char* str) {
  con::print("\x1b[36m\x1b[%i;%iH", cy, cx);
  con::text(str);
  con::put("  \x1b[0m");
}

void refuse() {
  con::put("\a");
}

// A byte a terminal shows as nothing, or acts on: no character of a text.
bool control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

bool zen(unsigned char c) {
  return (c >= 0x80 && c <= 0x9F) || c >= 0xE0;
}

signed char input(signed char cx, signed char cy, char* str, unsigned char leng, unsigned char fl) {
  unsigned char* s = reinterpret_cast<unsigned char*>(str);
  unsigned char insert = 0;
  unsigned char mx = 0;
  unsigned char ke;
  unsigned char k2;
  unsigned short cod;

  con::print("\x1b[>5l\x1b[22m\x1b[%i;%iH", cy, cx);
  con::text(str);
  con::put("\x1b[0m");

  for (;;) {
    int len = length(s);
    if (mx >= len) mx = static_cast<unsigned char>(len);
    con::put("\x1b[1;41H");
    if (!(fl & kNoMode)) con::put(insert == 0 ? kInsertMode : kReplaceMode);
    con::print("\x1b[%i;%iH", cy, cx + mx);
    ke = con::getch();

    if (ke == 0x0D) {
      k2 = static_cast<unsigned char>(kAccept);
      break;
    }
    if (ke == 0) {
      // The NUL key (Ctrl-Space) would end the text at the cursor.
      refuse();
      continue;
    }

    bool left = false;
    bool right = false;
    bool end = false;
    bool backspace = false;
    bool del = false;

    if (con::left_held()) {
      if (ke == 0x1B) con::getch();
      left = true;
    } else if (ke == 0x08) {
      backspace = true;
    } else if (ke == 0x1B && con::esc_held()) {
      con::put("\x1b[>5h");
      return kCancel;
    } else if (ke == 0x0C) {
      right = true;
    } else if (ke == 0x1B) {
      k2 = con::getch();
      if (k2 == 'I') {
        insert = static_cast<unsigned char>(1 - insert);
        continue;
      } else if (k2 == 'D') {
        del = true;
      } else if (k2 == '^') {
        k2 = static_cast<unsigned char>(kAcceptUp);
        break;
      } else if (k2 == '_') {
        k2 = static_cast<unsigned char>(kAccept);
        break;
      } else if (k2 == '<') {
        left = true;
      } else if (k2 == '>') {
        right = true;
      } else if (k2 == 'H') {  // Home
        mx = 0;
        continue;
      } else if (k2 == 'E') {  // End
        end = true;
      }
      // Any other second byte is dropped, and the ESC byte itself is taken
      // as typed: refused below, as every control byte.
    }

    if (left) {
      // Back over the whole character before the cursor.
      if (mx > 0) mx = static_cast<unsigned char>(start_of(s, mx - 1));
      continue;
    }

    if (right) {
      mx = static_cast<unsigned char>(right_of(s, mx, len, leng));
      continue;
    }

    if (end) {
      // As far as the right arrow goes: the text's end, or where the
      // capacity stops it.
      for (int to = right_of(s, mx, len, leng); to != mx; to = right_of(s, mx, len, leng))
        mx = static_cast<unsigned char>(to);
      continue;
    }

    if (backspace) {
      if (mx == 0) {
        refuse();
        continue;
      }
      // The character that ends at the cursor; when none does, the one the
      // cursor stands in (or a lone first byte at the text's end).
      int i = start_of(s, mx - 1);
      int n = width(s, i);
      remove(s, i, n, len);
      mx = static_cast<unsigned char>(i);
      redraw(cx, cy, str);
      continue;
    }

    if (del) {
      if (mx == len) {
        refuse();
        continue;
      }
      remove(s, mx, width(s, mx), len);
      redraw(cx, cy, str);
      continue;
    }

    // Character entry.
    if (zen(ke)) {
      k2 = con::getch();
      if (mx >= leng - 1) {
        refuse();
        continue;
      }
      cod = static_cast<unsigned short>(ke * 256 + k2);
      if (!(fl & kDouble) || control(k2)) {
        refuse();
        continue;
      }
      if (!(fl & kKanji) && cod > 0x889E) {
        refuse();
        continue;
      }
      if ((fl & kNumeric) && cod != 0x817B && cod != 0x817C && (cod < 0x824F || cod > 0x8258)) {
        refuse();
        continue;
      }
      bool moved = false;
      if (insert == 0 && mx < leng - 4) {
        int top = len < leng - 2 ? len : leng - 2;
        for (int j = top; j >= mx; --j) s[j + 2] = s[j];
        moved = true;
      } else if (s[mx] != 0 && !zen(s[mx]) && zen(s[mx + 1]) && s[mx + 2] != 0) {
        // The second byte lands on the first byte of a two-byte character:
        // that character's second byte goes as well.
        remove(s, mx + 2, 1, leng);
      }
      if (s[mx] == 0 || (!moved && s[mx + 1] == 0)) s[mx + 2] = 0;
      s[mx] = ke;
      s[mx + 1] = k2;
      cut(s, leng);
      if (mx & 1) {
        if (mx < leng - 1) mx += 2;
      } else {
        if (mx < leng - 2) mx += 2;
      }
      redraw(cx, cy, str);
      continue;
    }

    if (!(fl & kSingle) || control(ke)) {
      refuse();
      continue;
    }
    if ((fl & kNumeric) && ke != '+' && ke != '-' && (ke < '0' || ke > '9')) {
      refuse();
      continue;
    }
    if (insert == 0 && mx < leng - 2) {
      int top = len < leng - 1 ? len : leng - 1;
      for (int j = top; j >= mx; --j) s[j + 1] = s[j];
      s[mx] = ke;
    }
    // On the first byte of a two-byte character: the new character takes
    // the place of the whole of it.
    if (zen(s[mx])) remove(s, mx, 1, leng);
    if (s[mx] == 0) s[mx + 1] = 0;
    s[mx] = ke;
    cut(s, leng);
    if (mx < leng - 1) ++mx;
    redraw(cx, cy, str);
  }

  con::print("\x1b[>5h\x1b[0m\x1b[%i;%iH", cy, cx);
  con::text(str);
  return static_cast<signed char>(k2);
}

}  // namespace editor
