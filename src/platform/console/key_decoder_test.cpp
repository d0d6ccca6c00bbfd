// The keys the decoder makes of a terminal's bytes and sequences.
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using con::KeyDecoder;
using namespace std::string_view_literals;

// The decoded items in a short text form: "0D", "08+left", "1B+esc",
// "INT", "TSTP", "BEEP", separated by spaces.
std::string show(KeyDecoder& d) {
  std::string out;
  KeyDecoder::Item it;
  // Popping empties the decoder's queue, so a second call on the same decoder shows just the items
  // made since the first one.
  while (d.pop(it)) {
    if (!out.empty()) out += ' ';
    switch (it.kind) {
      case KeyDecoder::Kind::key: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", it.key.byte);
        out += hex;
        // The esc mark is what tells the ESC key itself from a plain 1B that opens a two-key code,
        // such as 1B 44 for Delete.
        if (it.key.esc) out += "+esc";
        if (it.key.left) out += "+left";
        break;
      }
      case KeyDecoder::Kind::interrupt:
        out += "INT";
        break;
      case KeyDecoder::Kind::suspend:
        out += "TSTP";
        break;
      case KeyDecoder::Kind::beep:
        out += "BEEP";
        break;
    }
  }
  return out;
}

// The whole input, then its end.
std::string decode(std::string_view in, KeyDecoder::Options o = {}) {
  KeyDecoder d(o);
  d.push(in.data(), in.size());
  // A trailing ESC is held back until more input settles what it means; without this call the
  // input "\e" would show no key at all.
  d.flush();
  return show(d);
}

struct Case {
  // A view carries its own length, so the "\0" case is one byte long; a plain C string would end
  // before it.
  std::string_view in;
  const char* keys;
};

TEST(KeyDecoding, TheKeysOfTheTable) {
  const Case cases[] = {
      {"\r"sv, "0D"},
      {"\n"sv, "0D"},
      {"\x7f"sv, "08"},
      {"\b"sv, "08"},
      {"\e[D"sv, "08+left"},
      {"\eOD"sv, "08+left"},
      {"\e[C"sv, "0C"},
      {"\eOC"sv, "0C"},
      {"\e[A"sv, "1B 5E"},
      {"\eOA"sv, "1B 5E"},
      {"\e[B"sv, "1B 5F"},
      {"\eOB"sv, "1B 5F"},
      {"\e[3~"sv, "1B 44"},
      {"\e[2~"sv, "1B 49"},
      {"\e[H"sv, "1B 48"},
      {"\eOH"sv, "1B 48"},
      {"\e[1~"sv, "1B 48"},
      {"\e[7~"sv, "1B 48"},
      {"\e[F"sv, "1B 45"},
      {"\eOF"sv, "1B 45"},
      {"\e[4~"sv, "1B 45"},
      {"\e[8~"sv, "1B 45"},
      {"\e"sv, "1B+esc"},
      {"ab\e"sv, "61 62 1B+esc"},
      {"\x03"sv, "INT"},
      {"a\x03z"sv, "61 INT 7A"},
      {"A~ \t\x01\x1f\x1a"sv, "41 7E 20 09 01 1F 1A"},
      {"\0"sv, "00"},
  };
  for (const auto& c : cases) {
    // All cases fail at this one line, so the message has to name the input.
    EXPECT_EQ(decode(c.in), c.keys) << testing::PrintToString(std::string(c.in));
  }
}

TEST(KeyDecoding, EscThenAByteIsAltKey) {
  // Once a byte follows, the ESC is a plain 1B and that byte is decoded by the usual rules: 7F
  // still becomes 08, and ESC [ D after a first ESC is still the left arrow. An ESC that comes
  // last is again the ESC key.
  const Case cases[] = {
      {"\ex"sv, "1B 78"},
      {"\eI"sv, "1B 49"},
      {"\e\r"sv, "1B 0D"},
      {"\e\x7f"sv, "1B 08"},
      {"\e\e"sv, "1B 1B+esc"},
      {"\e\e[D"sv, "1B 08+left"},
      {"\e\x82\xa0"sv, "1B BEEP BEEP"},  // not UTF-8 either
      {"\e\xe3\x81\x82"sv, "1B 82 A0"},
      {"\e["sv, "1B 5B"},  // Alt+[ as the last input
      {"\eO"sv, "1B 4F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.in), c.keys) << testing::PrintToString(std::string(c.in));
  }
}

TEST(KeyDecoding, OtherSequencesAreSwallowedWhole) {
  const std::string_view seqs[] = {
      "\e[5~"sv,     "\e[6~"sv,   "\e[15~"sv,  "\e[24~"sv,      "\e[1;5D"sv,  "\e[1;2A"sv,
      "\e[3;5~"sv,   "\e[Z"sv,    "\e[200~"sv, "\e[<0;10;5M"sv, "\e[?1;2c"sv, "\e[12;40R"sv,
      "\e[ q"sv,     "\eOP"sv,    "\eOS"sv,    "\eOM"sv,        "\eO5P"sv,    "\e[2"sv,
      "\e[123;45"sv, "\e[[A"sv,   "\e[[B"sv,   "\e[[C"sv,       "\e[[D"sv,    "\e[[E"sv,
      "\e[1;5H"sv,   "\e[1;2F"sv, "\e[1;5~"sv, "\e[11~"sv,      "\e[?H"sv,
  };
  for (const auto s : seqs) {
    EXPECT_EQ(decode(std::string(s)), "") << testing::PrintToString(std::string(s));
    // A sequence whose last byte is '@' or higher is complete, so the "!" after it is a key of its
    // own, 21. The two that stop at a digit, such as ESC [ 2, are still open, and "!" is swallowed
    // as one more byte of them.
    EXPECT_EQ(decode(std::string(s) + "!"), s.back() >= '@' ? "21" : "")
        << testing::PrintToString(std::string(s));
  }
  // Forty digits overrun the 16 parameter bytes the decoder keeps. The sequence must still be
  // swallowed up to its "~", leaving z as the first key.
  EXPECT_EQ(decode("\e[" + std::string(40, '1') + "~z"), "7A");
  // The Linux console's F1-F5: one byte after ESC [ [, whatever it is.
  EXPECT_EQ(decode("\e[[Ax\e[[\rz\e[["), "78 7A");
}

TEST(KeyDecoding, ASequenceCutByAnotherByteIsDropped) {
  // The cutting byte keeps its own meaning: Enter gives 0D, a new ESC starts a fresh sequence, and
  // Ctrl-C interrupts even in the middle of one.
  EXPECT_EQ(decode("\e[1\r"), "0D");
  EXPECT_EQ(decode("\e[1\e[C"), "0C");
  EXPECT_EQ(decode("\e[\x03"), "INT");
}

TEST(KeyDecoding, Utf8CharactersGiveTheirShiftJisBytes) {
  // A beep stands for a rejected character, not for each of its bytes: E3 81 cut short beeps once.
  // C0 AF beeps twice because neither byte can start a character. The byte that cuts a character
  // short is decoded afresh, so z still arrives as 7A.
  const Case cases[] = {
      {"あ"sv, "82 A0"},
      {"日本"sv, "93 FA 96 7B"},
      {"ｱ"sv, "B1"},
      {"Ａ"sv, "82 60"},
      {"表"sv, "95 5C"},
      {"\U0001F600"sv, "BEEP"},  // no CP932 form
      {"\U0001F600a"sv, "BEEP 61"},
      {"é"sv, "BEEP"},
      {"\xff"sv, "BEEP"},
      {"\x80"sv, "BEEP"},
      {"\xc0\xaf"sv, "BEEP BEEP"},  // overlong
      {"\xed\xa0\x80"sv, "BEEP"},   // surrogate
      {"\xe3\x81"sv, "BEEP"},       // cut by the end of input
      {"\xe3\x81z"sv, "BEEP 7A"},   // cut by another byte
      {"\xe3\e[C"sv, "BEEP 0C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.in), c.keys) << testing::PrintToString(std::string(c.in));
  }
}

TEST(KeyDecoding, ShiftJisInputPassesUnchanged) {
  const KeyDecoder::Options sjis{con::sjis::codeset::sjis, false};
  // Bytes are neither paired nor checked in this codeset, so even FF and 80, which are no
  // characters, come out as keys.
  EXPECT_EQ(decode("\x82\xa0\xb1\xff\x80", sjis), "82 A0 B1 FF 80");
  // The codeset affects characters alone; controls and escape sequences are decoded as for UTF-8.
  EXPECT_EQ(decode("\r\e[D\e", sjis), "0D 08+left 1B+esc");
}

TEST(KeyDecoding, CtrlZSuspendsOnlyWhenAsked) {
  EXPECT_EQ(decode("\x1a"), "1A");
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x1a
  // escape.
  EXPECT_EQ(decode("a\x1a"
                   "b",
                   KeyDecoder::Options{con::sjis::codeset::utf8, true}),
            "61 TSTP 62");
}

TEST(KeyDecoding, AnEscWaitsUntilTheNextByteOrTheEnd) {
  KeyDecoder d;
  // Bytes go in singly and without flush() here, to look at the state between them.
  d.push(0x1B);
  EXPECT_TRUE(d.in_sequence());
  // No key may be queued yet, since the ESC could still be a key or the start of a sequence.
  EXPECT_TRUE(d.empty());
  d.push('[');
  EXPECT_TRUE(d.in_sequence());
  d.push('D');
  EXPECT_FALSE(d.in_sequence());
  EXPECT_EQ(show(d), "08+left");
  d.push(0x1B);
  d.flush();  // the wait ran out
  EXPECT_FALSE(d.in_sequence());
  EXPECT_EQ(show(d), "1B+esc");
  d.push(0xE3);
  EXPECT_FALSE(d.in_sequence());  // half a character: no ESC wait
  d.push(0x81);
  d.push(0x82);
  // The third byte completes E3 81 82 by itself, with no flush(), and the decoder is as good as
  // new after the earlier one.
  EXPECT_EQ(show(d), "82 A0");
}

}  // namespace
