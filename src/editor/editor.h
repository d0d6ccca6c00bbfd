// The one-line edit field through which every text is typed.
#pragma once

namespace editor {

// Option bits of `fl`.
constexpr unsigned char kDouble = 0x01;   // double-byte characters may be typed
constexpr unsigned char kSingle = 0x02;   // single-byte characters may be typed
constexpr unsigned char kKanji = 0x04;    // double-byte codes above 0x889E may be typed
constexpr unsigned char kNumeric = 0x08;  // only digits, plus and minus, in either width
constexpr unsigned char kNoMode = 0x80;   // the mode indicator is not shown

// Results of `input`.
constexpr signed char kAccept = 1;     // Enter, or ESC "_"
constexpr signed char kAcceptUp = -1;  // ESC "^"
constexpr signed char kCancel = -100;  // the ESC key

// The lead-byte test: the first byte of a double-byte character.
bool zen(unsigned char c);

// Edits `str` in place at screen column `cx`, row `cy` (1-based). Typing
// never makes the text longer than `leng` bytes; `str` must have room for
// `leng` + 2 bytes.
signed char input(signed char cx, signed char cy, char* str, unsigned char leng, unsigned char fl);

}  // namespace editor
