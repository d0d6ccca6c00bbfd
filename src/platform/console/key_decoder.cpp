// The key decoder: a terminal's bytes into PC-98 keys, one byte at a time.
#include "platform/console/key_decoder.h"

#include <string>
#include <string_view>

#include "platform/text/sjis.h"

namespace con {

namespace {
// Decodes terminal input as a state machine. push() takes one byte and acts on `state_`; finished
// keys, beeps, interrupts and suspends queue in `out_`, and pop() hands them out in order. One
// byte may queue several items or none, so pop() is called until it returns false. A lone ESC
// looks like the start of a sequence, so it stays pending until another byte or flush() settles
// it.
constexpr unsigned char kEsc = 0x1B;
}  // namespace

void KeyDecoder::key(unsigned char b, bool esc, bool left) {
  Item it;
  it.kind = Kind::key;
  it.key = Key{b, esc, left};
  out_.push_back(it);
}

void KeyDecoder::beep() {
  Item it;
  it.kind = Kind::beep;
  out_.push_back(it);
}

bool KeyDecoder::pop(Item& out) {
  if (out_.empty()) return false;
  out = out_.front();
  out_.pop_front();
  return true;
}

void KeyDecoder::push(unsigned char b) {
  switch (state_) {
    case State::ground:
      ground(b);
      return;

    case State::esc:
      if (b == '[') {
        state_ = State::csi;
        nparams_ = 0;
        params_cut_ = false;
      } else if (b == 'O') {
        state_ = State::ss3;
        nparams_ = 0;
        params_cut_ = false;
      } else {  // Alt+key: ESC, not held, then the key as usual
        // The state is reset first because ground() may set a new one: a second ESC starts a
        // sequence again.
        state_ = State::ground;
        key(kEsc);
        ground(b);
      }
      return;

    case State::csi_bracket:  // the Linux console's F1-F5: ESC [ [ A-E
      state_ = State::ground;
      return;

    case State::csi:
    case State::ss3:
      if (state_ == State::csi && nparams_ == 0 && !params_cut_ && b == '[') {
        state_ = State::csi_bracket;
      } else if (b >= 0x20 && b <= 0x3F && !(state_ == State::ss3 && b < 0x30)) {
        if (nparams_ < kMaxParams) {
          params_[nparams_++] = static_cast<char>(b);
        } else {
          // An overlong sequence is still read to its final byte, so its tail is not taken for
          // typed keys; the flag then makes the final byte do nothing.
          params_cut_ = true;
        }
      } else if (b >= 0x40 && b <= 0x7E) {
        const State s = state_;
        state_ = State::ground;
        if (s == State::csi) {
          csi_final(b);
        } else {
          ss3_final(b);
        }
      } else {  // not a sequence byte: what came so far is dropped
        // The byte is decoded anew, so Ctrl-C inside a sequence still interrupts.
        state_ = State::ground;
        ground(b);
      }
      return;

    case State::multibyte:
      if (!sjis::is_following(opt_.codeset, b)) {
        // The broken character beeps, but the byte that broke it is kept and decoded by itself.
        state_ = State::ground;
        beep();
        ground(b);
        return;
      }
      mb_[have_++] = b;
      if (have_ == need_) {
        state_ = State::ground;
        multibyte_done();
      }
      return;
  }
}

void KeyDecoder::ground(unsigned char b) {
  if (b == '\r' || b == '\n') return key(0x0D);
  if (b == 0x7F || b == 0x08) return key(0x08);
  if (b == 0x03) {
    Item it;
    it.kind = Kind::interrupt;
    out_.push_back(it);
    return;
  }
  // Without the suspend option, 0x1A goes on as an ordinary key.
  if (b == 0x1A && opt_.suspend) {
    Item it;
    it.kind = Kind::suspend;
    out_.push_back(it);
    return;
  }
  if (b == kEsc) {
    state_ = State::esc;
    return;
  }
  // Under Shift-JIS the bytes are already what the core reads, so they pass through one by one.
  if (b >= 0x80 && opt_.codeset != sjis::codeset::sjis) {
    const int n = sjis::lead_length(opt_.codeset, b);
    if (n < 2) return beep();
    mb_[0] = b;
    have_ = 1;
    need_ = n;
    state_ = State::multibyte;
    return;
  }
  key(b);
}

// The four arrows, Home and End, as CSI and SS3 sequences without
// parameters end.
void KeyDecoder::arrow(unsigned char f) {
  switch (f) {
    case 'D':
      // Left arrow and Backspace share byte 0x08; only the `left` flag tells them apart.
      return key(0x08, false, true);
    case 'C':
      return key(0x0C);
    case 'A':
      key(kEsc);
      return key('^');
    case 'B':
      key(kEsc);
      return key('_');
    case 'H':
      return home();
    case 'F':
      return end();
    default:
      return;  // another key: nothing
  }
}

void KeyDecoder::home() {
  key(kEsc);
  key('H');
}

void KeyDecoder::end() {
  key(kEsc);
  key('E');
}

void KeyDecoder::csi_final(unsigned char f) {
  if (params_cut_) return;
  const std::string_view p(params_, static_cast<std::size_t>(nparams_));
  // Modified arrows carry parameters, such as "1;5" before D, match nothing below and are dropped.
  if (p.empty()) return arrow(f);
  if (f == '~' && p == "3") {
    key(kEsc);
    return key('D');
  }
  if (f == '~' && p == "2") {
    key(kEsc);
    return key('I');
  }
  // Home and End as the Linux console and VT220 (1, 4) and rxvt (7, 8) send them.
  if (f == '~' && (p == "1" || p == "7")) return home();
  if (f == '~' && (p == "4" || p == "8")) return end();
}

void KeyDecoder::ss3_final(unsigned char f) {
  if (nparams_ == 0 && !params_cut_) arrow(f);
}

void KeyDecoder::multibyte_done() {
  const std::string_view ch(reinterpret_cast<const char*>(mb_), static_cast<std::size_t>(have_));
  std::string sjis;
  if (!sjis::char_to_sjis(ch, sjis, opt_.codeset)) return beep();
  // Each Shift-JIS byte becomes its own key, since getch() returns single bytes.
  for (const char c : sjis) key(static_cast<unsigned char>(c));
}

void KeyDecoder::flush() {
  switch (state_) {
    case State::ground:
      return;
    case State::esc:
      // No byte followed, so this is the ESC key itself, the one case reported as held.
      key(kEsc, true, false);
      break;
    case State::csi:
    case State::ss3:
      // With parameters already read it was a cut sequence, which is dropped silently.
      if (nparams_ == 0 && !params_cut_) {  // Alt+[ or Alt+O
        key(kEsc);
        key(state_ == State::csi ? '[' : 'O');
      }
      break;
    case State::csi_bracket:
      break;
    case State::multibyte:
      beep();
      break;
  }
  state_ = State::ground;
}

}  // namespace con
