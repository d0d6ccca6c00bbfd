// Turns the bytes a terminal (or a pipe) sends into the keys of the PC-98
// keyboard: Enter, backspace, the arrows, Insert and Delete as the program
// knows them, Home and End as ESC "H" and ESC "E" (from ESC [ H, ESC O H,
// ESC [ 1 ~, ESC [ 7 ~ and ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~), UTF-8
// and EUC-JP characters as their Shift-JIS bytes, Ctrl-C as an interrupt.
// Everything else a terminal may send (function keys, Page Up and Down,
// keys with modifiers, mouse and other reports, the Linux console's F1-F5
// as ESC [ [ and one byte) is swallowed whole.
#pragma once

#include <cstddef>
#include <deque>

#include "platform/console/console.h"
#include "platform/text/sjis.h"

namespace con {

class KeyDecoder {
 public:
  struct Options {
    sjis::codeset codeset = sjis::codeset::utf8;  // of the input (Shift-JIS passes unchanged)
    bool suspend = false;                         // Ctrl-Z suspends (a terminal); else a byte
  };

  enum class Kind {
    key,        // `key` is the next key
    interrupt,  // Ctrl-C
    suspend,    // Ctrl-Z
    beep,       // an input character that has no Shift-JIS form
  };
  struct Item {
    Kind kind = Kind::key;
    Key key;
  };

  KeyDecoder() : KeyDecoder(Options{}) {}
  explicit KeyDecoder(Options o) : opt_(o) {}

  void push(unsigned char b);
  void push(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) push(static_cast<unsigned char>(s[i]));
  }

  // Nothing more comes for now (the wait after ESC is over, or the input
  // ended): a lone ESC becomes the ESC key, an unfinished sequence is settled.
  void flush();

  // An escape sequence has begun and is not complete yet; a terminal
  // backend gives it a short time before it calls flush().
  bool in_sequence() const { return state_ != State::ground && state_ != State::multibyte; }

  bool pop(Item& out);
  bool empty() const { return out_.empty(); }

 private:
  enum class State { ground, esc, csi, csi_bracket, ss3, multibyte };
  static constexpr int kMaxParams = 16;  // longer parameter runs are still swallowed

  void ground(unsigned char b);
  void key(unsigned char b, bool esc = false, bool left = false);
  void beep();
  void arrow(unsigned char final_byte);
  void home();
  void end();
  void csi_final(unsigned char final_byte);
  void ss3_final(unsigned char final_byte);
  void multibyte_done();

  Options opt_;
  std::deque<Item> out_;
  State state_ = State::ground;
  char params_[kMaxParams] = {};  // parameter and intermediate bytes of a CSI
  int nparams_ = 0;
  bool params_cut_ = false;                    // more bytes came than params_ holds
  unsigned char mb_[sjis::kLongestChar] = {};  // a UTF-8 or EUC-JP character being read
  int have_ = 0, need_ = 0;
};

}  // namespace con
