// The parser of the program's output stream, shared by the screen model and
// the terminal translator so that both see the same characters and the same
// control sequences. It keeps its state between calls, so a sequence or a
// double-byte character cut between two writes is still recognised.
#pragma once

#include <cstddef>

namespace con {

struct OutputEvent {
  enum class Kind {
    text,     // a single-byte character: b0 (printable ASCII or half-width kana)
    wide,     // a double-byte character: b0 (lead), b1 (trail)
    newline,  // "\n": carriage return and line feed
    cr,       // "\r"
    beep,     // "\a"
    move,     // ESC [ r ; c H: row a, column b, both 1-based, missing ones 1
    up,       // ESC [ n A: a rows (0 or missing counts as 1)
    attr,     // ESC [ n m: attribute a (missing counts as 0): 0, 19, 20, 22, 33, 36
    hide,     // ESC [ > 5 h
    show,     // ESC [ > 5 l
    standin,  // a byte that must not reach a terminal as it is: b0; takes one cell
  };
  Kind kind = Kind::text;
  unsigned char b0 = 0, b1 = 0;
  int a = 0, b = 0;
};

class OutputSink {
 public:
  virtual void on(const OutputEvent& e) = 0;

 protected:
  ~OutputSink() = default;
};

class OutputParser {
 public:
  static constexpr int kMaxSequence = 16;  // longer ESC sequences are not ours
  static constexpr int kMaxNumber = 9999;  // parameters saturate here

  void feed(const char* s, std::size_t n, OutputSink& sink);

  template <class F>
  void feed(const char* s, std::size_t n, F&& on_event) {
    struct Adapter final : OutputSink {
      explicit Adapter(F& f) : f(f) {}
      void on(const OutputEvent& e) override { f(e); }
      F& f;
    } adapter(on_event);
    feed(s, n, static_cast<OutputSink&>(adapter));
  }

  // True while a sequence or a double-byte character is incomplete.
  bool pending() const { return state_ != State::ground; }

 private:
  enum class State { ground, lead, esc, csi, csi_gt, csi_gt5 };

  void step(unsigned char b, OutputSink& sink);
  void fail(unsigned char b, OutputSink& sink);
  bool add_param_byte(unsigned char b);

  State state_ = State::ground;
  unsigned char lead_ = 0;
  unsigned char seq_[kMaxSequence] = {};  // the bytes after ESC
  int seq_len_ = 0;
  int params_[2] = {};
  int nparams_ = 0;  // parameters started so far (a ';' starts the next)
};

}  // namespace con
