// The conventional-memory arena: MS-DOS memory blocks in paragraphs of 16
// bytes.
#pragma once

namespace dos {

// Allocates paragraphs (16 bytes each) from the conventional-memory arena.
// 0 and *seg set on success, else 8 (and *seg the largest block free).
unsigned allocmem(unsigned paragraphs, unsigned* seg);
unsigned freemem(unsigned seg);                    // 0, or 9 when seg is no block
unsigned char* mk_fp(unsigned seg, unsigned off);  // into the arena; nullptr outside it

namespace detail {
constexpr unsigned kArenaParagraphs = 0x1000;  // the arena's size at start: 64 KiB
// Makes the arena `paragraphs` long (at most 640 KiB), every block free.
// (The tests' hooks, in dos_testing, size it through this.)
void set_arena(unsigned paragraphs);
}  // namespace detail

}  // namespace dos
