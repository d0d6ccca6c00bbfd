// ~N aliases of generated names against a reference that tries every N
// from 1 upward, and a directory of 20,000 Japanese names sharing a prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos/names.h"
#include "platform/text/sjis.h"

namespace {

using dos::names::entry;

// The characters a generated name is made of: lower-case ASCII letters and
// digits, and CP932 kanji (UTF-8 on the host, two bytes in CP932).
const char* const kKanji[] = {"東", "京", "都", "大", "阪", "府", "名", "古", "屋", "市"};
const char kAscii[] = "abcdefgh0123";

struct rng {
  std::uint32_t state;
  unsigned pick(unsigned n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

// A name of `len` characters from a shared start, then random ones; `kanji`
// in 0..100 is the chance in percent of a kanji over an ASCII character.
std::string make_name(rng& r, const std::string& start, int len, unsigned kanji, const char* ext) {
  std::string name = start;
  for (int i = 0; i < len; ++i) {
    if (r.pick(100) < kanji) {
      name += kKanji[r.pick(10)];
    } else {
      name += kAscii[r.pick(sizeof kAscii - 1)];
    }
  }
  return name + ext;
}

// The same numbering done the slow way: valid 8.3 names upper-cased, the
// first in byte order keeping a clash; then, in byte order, each other name
// takes BASE~N.EXT with the smallest N whose name is free. Only for names
// of letters, digits, kanji and one dot, which go into an alias unchanged.
std::vector<entry> reference(std::vector<entry> in) {
  std::sort(in.begin(), in.end(), [](const entry& a, const entry& b) { return a.host < b.host; });
  std::unordered_set<std::string> taken;
  for (auto& e : in) {
    e.dos.clear();
    const std::string form = dos::names::host_to_cp932(e.host);
    if (dos::names::valid_83(form) && taken.insert(dos::names::upper(form)).second) {
      e.dos = dos::names::upper(form);
    }
  }
  for (auto& e : in) {
    if (!e.dos.empty()) continue;
    const std::string form = dos::names::upper(dos::names::host_to_cp932(e.host));
    const std::size_t dot = form.rfind('.');
    std::string ext;
    if (dot != std::string::npos) ext = '.' + form.substr(dot + 1, 3);
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < std::min(dot, form.size()) && chars.size() < 6;) {
      const std::size_t len = con::sjis::char_length(form, i);
      chars.push_back(form.substr(i, len));
      i += len;
    }
    for (unsigned n = 1; n <= 999999; ++n) {
      std::string num = "~";
      num += std::to_string(n);
      std::string name;
      for (const auto& c : chars) {
        if (name.size() + c.size() + num.size() > 8) break;
        name += c;
      }
      name += num + ext;
      if (taken.insert(name).second) {
        e.dos = name;
        break;
      }
    }
  }
  return in;
}

std::vector<entry> hosts(const std::vector<std::string>& names) {
  std::vector<entry> out;
  for (const auto& n : names) out.push_back({n, {}});
  return out;
}

struct alias_case {
  const char* what;
  const char* start;  // shared by every name
  int count;          // generated names
  int len;            // their random characters after `start`
  unsigned kanji;     // percent of kanji among them
  const char* ext;
  std::vector<std::string> more;  // names added as they are
};

TEST(Aliases, SmallestFreeNumberInByteOrder) {
  const alias_case cases[] = {
      {"ASCII, one prefix", "photograph", 1500, 3, 0, ".jpg", {}},
      {"ASCII, bases differing in the sixth letter", "abcde", 1500, 4, 0, ".jpg", {}},
      {"ASCII, no extension, short bases", "ab", 800, 5, 0, "", {}},
      {"Japanese, one prefix", "東京都", 1500, 4, 100, ".vok", {}},
      {"Japanese, differing in the third character", "東京", 1500, 4, 100, ".vok", {}},
      {"mixed ASCII and Japanese", "", 2000, 9, 50, ".vok", {}},
      {"8.3 names that are aliases too",
       "photograph",
       600,
       3,
       0,
       ".jpg",
       {"PHOTOG~1.JPG", "photog~3.jpg", "PHOTO~10.JPG", "PHOTO~11.jpg", "PHOT~100.JPG",
        "photog~3.JPG", "PHOTOG~2.jp", "PHOTOG~4"}},
      // ABCDEF~N fills its first level and goes on as ABCDE~NN before, in
      // byte order, ABCDE~N of the lower-case names comes: ABCDE at one digit
      // and at two are two groups.
      {"a prefix of one level the prefix of another level",
       "ABCDEF",
       100,
       2,
       0,
       ".jpeg",
       {"abcde.jpeg", "abcde.jpeg1", "abcde.jpeg2"}},
      {"Japanese 8.3 names that are aliases too",
       "東京都",
       600,
       4,
       100,
       ".vok",
       {"東京都~1.vok", "東京都~2.VOK", "東京~12.vok", "東京~99.vok", "東~100.vok", "東京都.vok",
        "東京都~1.vo"}},
  };
  for (const auto& c : cases) {
    rng r{12345};
    std::vector<std::string> names = c.more;
    std::unordered_set<std::string> seen(names.begin(), names.end());
    while (names.size() < c.more.size() + static_cast<std::size_t>(c.count)) {
      std::string n = make_name(r, c.start, c.len, c.kanji, c.ext);
      if (seen.insert(n).second) names.push_back(std::move(n));
    }
    std::vector<entry> got = hosts(names);
    dos::names::assign(got);
    const std::vector<entry> want = reference(hosts(names));
    ASSERT_EQ(got.size(), want.size()) << c.what;
    int differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].host, want[i].host) << c.what;
      if (got[i].dos != want[i].dos && ++differing <= 5) {
        ADD_FAILURE() << c.what << ": " << got[i].host << " named " << got[i].dos << ", not "
                      << want[i].dos;
      }
      EXPECT_FALSE(got[i].dos.empty()) << c.what << ": " << got[i].host;
    }
    EXPECT_EQ(differing, 0) << c.what;
  }
}

TEST(Aliases, TwentyThousandJapaneseNamesSharingTheirFirstCharacters) {
  // 東京都 and three more kanji: 1,000 different six-character bases, 20
  // names each, all writing 東京都~N while N has one digit, then 東京~N and
  // 東~N. In byte order the k-th name takes ~k.
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    names.push_back(std::string("東京都") + kKanji[i / 2000] + kKanji[i / 200 % 10] +
                    kKanji[i / 20 % 10] + "の風景" + std::to_string(i % 20 + 10) + ".vok");
  }
  std::vector<entry> got = hosts(names);
  dos::names::assign(got);
  ASSERT_EQ(got.size(), names.size());
  const std::string to = "\x93\x8C\x8B\x9E\x93\x73";  // 東京都 in CP932
  int differing = 0;
  for (std::size_t k = 1; k <= got.size(); ++k) {
    const std::string n = std::to_string(k);
    const std::size_t keep = n.size() == 1 ? 6 : n.size() <= 3 ? 4 : 2;
    const std::string want = to.substr(0, keep) + "~" + n + ".VOK";
    if (got[k - 1].dos != want && ++differing <= 5) {
      ADD_FAILURE() << "name " << k << " is " << got[k - 1].dos << ", not " << want;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(Aliases, NumbersPastSixDigitsTakeTheWholeBase) {
  const struct {
    unsigned n;
    const char* text;
  } numbers[] = {
      {1, "~1"},
      {999999, "~999999"},
      {1000000, "~1000000"},
      {9999999, "~9999999"},
      {10000000, "~A000000"},
      {10000035, "~A00000Z"},
      {10000036, "~A000010"},
      {10000000 + 2176782335u, "~AZZZZZZ"},  // 36^6 - 1 past the first
      {10000000 + 2176782336u, "~B000000"},
  };
  for (const auto& c : numbers) {
    char buf[8];
    const std::size_t len = dos::names::alias_number(c.n, buf);
    EXPECT_EQ(std::string(buf, len), c.text) << c.n;
  }
}

TEST(Aliases, AMillionNamesOfOneBaseGoOnPastSixDigits) {
  // One base and extension: PICTUR~1 ... P~999999, then ~1000000 with no
  // room left for the base.
  std::vector<entry> got;
  char name[32];
  for (int i = 0; i < 1000002; ++i) {
    std::snprintf(name, sizeof name, "picture%07d.vok", i);
    got.push_back({name, {}});
  }
  dos::names::assign(got);
  const struct {
    std::size_t k;  // 1-based, in byte order
    const char* dos;
  } want[] = {
      {1, "PICTUR~1.VOK"},       {99999, "PI~99999.VOK"},   {999999, "P~999999.VOK"},
      {1000000, "~1000000.VOK"}, {1000002, "~1000002.VOK"},
  };
  for (const auto& w : want) EXPECT_EQ(got[w.k - 1].dos, w.dos) << w.k;
  std::unordered_set<std::string> seen;
  for (const auto& e : got) EXPECT_TRUE(!e.dos.empty() && seen.insert(e.dos).second) << e.host;
}

}  // namespace
