// The pictures of the race tests, written by the test and by its peer
// program alike: two header lines, then picture data made of records that
// each carry the number of the save that wrote them. A file read back tells
// which save it holds, or that it holds pieces of several.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace race {

constexpr std::size_t kRecord = 16;
constexpr std::size_t kRecords = 16384;  // 256 KiB of picture data

// The two header lines with this author. The authors the tests use are all
// six letters long ("WRITER", "VOKHED"), so that a save in place of one over
// a rewrite by the other is a save of the same size.
inline std::string head(std::string_view author) {
  return "RACE01 Drawn by " + std::string(author) + "\r\nsaved in place\r\n";
}

// The picture data of version `v`: each record 'V', ten digits, and bytes
// that a text rewrite would spoil.
inline std::string data(unsigned long v) {
  char rec[kRecord + 1];
  std::snprintf(rec, sizeof rec, "V%010lu", v % 10000000000UL);
  rec[11] = '\0';
  rec[12] = '\x1A';
  rec[13] = '\r';
  rec[14] = '\n';
  rec[15] = '\xFF';
  std::string d;
  d.reserve(kRecord * kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) d.append(rec, kRecord);
  return d;
}

inline std::string picture(std::string_view author, unsigned long v) {
  return head(author) + data(v);
}

// What a file holds: its header lines, and whether its data is the whole
// data of one version, and of which.
struct Held {
  std::string head;
  bool whole = false;
  unsigned long version = 0;
};

inline Held held(const std::string& bytes) {
  Held h;
  const std::size_t first = bytes.find("\r\n");
  const std::size_t second = first == std::string::npos ? first : bytes.find("\r\n", first + 2);
  if (second == std::string::npos) return h;
  h.head = bytes.substr(0, second + 2);
  const std::string_view d = std::string_view(bytes).substr(second + 2);
  if (d.size() != kRecord * kRecords) return h;
  const std::string one = data(0).substr(0, kRecord);
  for (std::size_t i = 0; i < kRecords; ++i) {
    const std::string_view rec = d.substr(i * kRecord, kRecord);
    if (rec[0] != 'V' || rec.substr(11) != std::string_view(one).substr(11) ||
        rec.substr(1, 10) != d.substr(1, 10)) {
      return h;
    }
  }
  for (const char c : d.substr(1, 10)) {
    if (c < '0' || c > '9') return h;
    h.version = h.version * 10 + static_cast<unsigned long>(c - '0');
  }
  h.whole = true;
  return h;
}

}  // namespace race
