// The conventional-memory arena: paragraphs of 16 bytes from a static block,
// handed out first-fit as MS-DOS memory blocks.
#include "platform/dos/memory.h"

#include <algorithm>
#include <cstddef>

namespace dos {

namespace {

constexpr unsigned kParagraph = 16;
constexpr unsigned kMaxParagraphs = 0xA000;  // 640 KiB at most
constexpr unsigned kBase = 0x1000;           // paragraph number of the arena's start
constexpr int kMaxBlocks = 64;

struct block {
  unsigned start;  // paragraph offset in the arena
  unsigned size;   // paragraphs
};

struct arena_state {
  unsigned size = detail::kArenaParagraphs;
  block blocks[kMaxBlocks] = {};  // sorted by start
  int count = 0;
};

alignas(16) unsigned char memory[kMaxParagraphs * kParagraph];

arena_state& arena() {
  static arena_state a;
  return a;
}

}  // namespace

namespace detail {

void set_arena(unsigned paragraphs) {
  arena_state& a = arena();
  a = arena_state{};
  a.size = std::min(paragraphs, kMaxParagraphs);
}

}  // namespace detail

unsigned allocmem(unsigned paragraphs, unsigned* seg) {
  arena_state& a = arena();
  // A request for nothing still gets a block of its own.
  const unsigned want = std::max(paragraphs, 1u);
  unsigned largest = 0;
  unsigned at = 0;
  int slot = 0;
  for (; slot <= a.count; ++slot) {
    const unsigned end = slot < a.count ? a.blocks[slot].start : a.size;
    const unsigned gap = end > at ? end - at : 0;
    if (gap >= want && a.count < kMaxBlocks) break;
    largest = std::max(largest, gap);
    if (slot < a.count) at = a.blocks[slot].start + a.blocks[slot].size;
  }
  if (slot > a.count) {
    if (seg != nullptr) *seg = a.count < kMaxBlocks ? largest : 0;
    return 8;
  }
  std::copy_backward(a.blocks + slot, a.blocks + a.count, a.blocks + a.count + 1);
  a.blocks[slot] = {at, want};
  ++a.count;
  if (seg != nullptr) *seg = kBase + at;
  return 0;
}

unsigned freemem(unsigned seg) {
  arena_state& a = arena();
  for (int k = 0; k < a.count; ++k) {
    if (kBase + a.blocks[k].start == seg) {
      std::copy(a.blocks + k + 1, a.blocks + a.count, a.blocks + k);
      --a.count;
      return 0;
    }
  }
  return 9;
}

unsigned char* mk_fp(unsigned seg, unsigned off) {
  if (seg < kBase) return nullptr;
  const std::size_t at = static_cast<std::size_t>(seg - kBase) * kParagraph + off;
  if (at >= static_cast<std::size_t>(arena().size) * kParagraph) return nullptr;
  return memory + at;
}

}  // namespace dos
