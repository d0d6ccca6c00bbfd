// The output parser: the program's stream cut into characters and controls.
#include "platform/console/output_parser.h"

#include "platform/text/sjis.h"

namespace con {

namespace {

// The console's attributes: normal and its display colours. Any other
// attribute number is not one of the console's sequences.
bool known_attribute(int a) {
  return a == 0 || a == 19 || a == 20 || a == 22 || a == 33 || a == 36;
}

}  // namespace

void OutputParser::feed(const char* s, std::size_t n, OutputSink& sink) {
  for (std::size_t i = 0; i < n; ++i) step(static_cast<unsigned char>(s[i]), sink);
}

// The sequence collected so far is not one of ours: the ESC becomes a
// stand-in and everything after it, `b` included, is read again as text.
void OutputParser::fail(unsigned char b, OutputSink& sink) {
  // A copy is needed because replaying can write to seq_ again; the extra slot is for `b`.
  unsigned char again[kMaxSequence + 1];
  int n = 0;
  for (int i = 0; i < seq_len_; ++i) again[n++] = seq_[i];
  again[n++] = b;
  // The state goes back to ground before the replay, or the bytes would be taken as more of the
  // same sequence.
  state_ = State::ground;
  seq_len_ = 0;
  OutputEvent e;
  e.kind = OutputEvent::Kind::standin;
  e.b0 = 0x1B;
  sink.on(e);
  for (int i = 0; i < n; ++i) step(again[i], sink);
}

bool OutputParser::add_param_byte(unsigned char b) {
  if (b == ';') {
    if (nparams_ == 0) nparams_ = 1;  // an empty first parameter
    // There is room for two parameters; a second ';' makes the caller reject the sequence.
    if (nparams_ >= 2) return false;
    ++nparams_;
    return true;
  }
  if (nparams_ == 0) nparams_ = 1;
  const int i = nparams_ - 1;
  params_[i] = params_[i] * 10 + (b - '0');
  // Clamping after each digit keeps the product above at 99999 or less, so a long run of digits
  // cannot overflow.
  if (params_[i] > kMaxNumber) params_[i] = kMaxNumber;
  return true;
}

void OutputParser::step(unsigned char b, OutputSink& sink) {
  OutputEvent e;
  switch (state_) {
    case State::ground:
      if (sjis::is_printable_single(b)) {
        e.kind = OutputEvent::Kind::text;
        e.b0 = b;
      } else if (sjis::is_lead(b)) {
        lead_ = b;
        state_ = State::lead;
        return;
      } else if (b == '\n') {
        e.kind = OutputEvent::Kind::newline;
      } else if (b == '\r') {
        e.kind = OutputEvent::Kind::cr;
      } else if (b == '\a') {
        e.kind = OutputEvent::Kind::beep;
      } else if (b == 0x1B) {
        state_ = State::esc;
        seq_len_ = 0;
        return;
      } else {
        e.kind = OutputEvent::Kind::standin;
        e.b0 = b;
      }
      sink.on(e);
      return;

    case State::lead:
      // Ground comes first so that a byte that is no trail is read afresh below: after 82, an ESC
      // still starts a sequence.
      state_ = State::ground;
      if (sjis::is_trail(b)) {
        e.kind = OutputEvent::Kind::wide;
        e.b0 = lead_;
        e.b1 = b;
        sink.on(e);
      } else {
        e.kind = OutputEvent::Kind::standin;
        e.b0 = lead_;
        sink.on(e);
        step(b, sink);
      }
      return;

    case State::esc:
      if (b != '[') return fail(b, sink);
      seq_[seq_len_++] = b;
      state_ = State::csi;
      // Missing parameters are read as 0 later, so values from the previous sequence must not
      // remain.
      params_[0] = params_[1] = 0;
      nparams_ = 0;
      return;

    case State::csi:
      // A length of 1 means that only '[' has been stored, so '>' counts just there and fails
      // after a digit.
      if (b == '>' && seq_len_ == 1) {
        seq_[seq_len_++] = b;
        state_ = State::csi_gt;
        return;
      }
      if ((b >= '0' && b <= '9') || b == ';') {
        // The length is tested before the byte is stored, which keeps the write inside seq_ and
        // leaves fail() at most 16 bytes to copy.
        if (seq_len_ >= kMaxSequence || !add_param_byte(b)) return fail(b, sink);
        seq_[seq_len_++] = b;
        return;
      }
      if (b == 'H') {
        e.kind = OutputEvent::Kind::move;
        // Zero and missing both become 1: ESC [ ; 5 H moves to row 1, column 5.
        e.a = params_[0] > 0 ? params_[0] : 1;
        e.b = params_[1] > 0 ? params_[1] : 1;
      } else if (b == 'A' && nparams_ <= 1) {
        e.kind = OutputEvent::Kind::up;
        e.a = params_[0] > 0 ? params_[0] : 1;
      } else if (b == 'm' && nparams_ <= 1 && known_attribute(params_[0])) {
        e.kind = OutputEvent::Kind::attr;
        e.a = params_[0];  // a missing parameter is 0
      } else {
        return fail(b, sink);
      }
      state_ = State::ground;
      seq_len_ = 0;
      sink.on(e);
      return;

    case State::csi_gt:
      if (b != '5') return fail(b, sink);
      // No length check is needed here, as this is at most the third byte stored.
      seq_[seq_len_++] = b;
      state_ = State::csi_gt5;
      return;

    case State::csi_gt5:
      if (b != 'h' && b != 'l') return fail(b, sink);
      // The letters work the other way round from a terminal's ESC [ ? 25 h and l: here 'h' hides
      // the cursor.
      e.kind = b == 'h' ? OutputEvent::Kind::hide : OutputEvent::Kind::show;
      state_ = State::ground;
      seq_len_ = 0;
      sink.on(e);
      return;
  }
}

}  // namespace con
