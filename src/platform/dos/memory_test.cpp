// The conventional-memory arena: blocks, refusals, far pointers.
#include "platform/dos/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/drive.h"
#include "platform/dos/test_hooks.h"

namespace {

// The arena is one static state shared by the whole process, so the reset hook runs on both sides
// of each test: a size or block left behind would change what the next allocmem finds. Tests that
// need a refusal or an exact edge shrink the arena first, then allocate.
class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override { dos::test::reset(); }
  void TearDown() override { dos::test::reset(); }
};

TEST_F(ArenaTest, TheDefaultArenaGivesTheCopyBuffer) {
  unsigned seg = 0;
  ASSERT_EQ(dos::allocmem(128, &seg), 0u);
  unsigned char* p = dos::mk_fp(seg, 0);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 2048);
  // 128 paragraphs are 2048 bytes, so 2047 is the block's last offset.
  EXPECT_EQ(dos::mk_fp(seg, 2047), p + 2047);
  EXPECT_EQ(dos::freemem(seg), 0u);
}

TEST_F(ArenaTest, BlocksDoNotOverlap) {
  unsigned a = 0;
  unsigned b = 0;
  ASSERT_EQ(dos::allocmem(128, &a), 0u);
  ASSERT_EQ(dos::allocmem(128, &b), 0u);
  EXPECT_GE(b >= a ? b - a : a - b, 128u);
  std::memset(dos::mk_fp(a, 0), 1, 2048);
  std::memset(dos::mk_fp(b, 0), 2, 2048);
  // The second fill must not have reached back into the first block's last byte.
  EXPECT_EQ(*dos::mk_fp(a, 2047), 1);
  EXPECT_EQ(*dos::mk_fp(b, 0), 2);
}

TEST_F(ArenaTest, AnEmptyArenaRefuses) {
  dos::test::set_arena(0);
  // A nonzero start shows that the refusal itself writes the 0.
  unsigned seg = 12345;
  EXPECT_EQ(dos::allocmem(128, &seg), 8u);
  EXPECT_EQ(seg, 0u);
}

TEST_F(ArenaTest, ARefusalReportsTheLargestFreeBlock) {
  dos::test::set_arena(200);
  unsigned a = 0;
  ASSERT_EQ(dos::allocmem(128, &a), 0u);
  unsigned largest = 0;
  EXPECT_EQ(dos::allocmem(128, &largest), 8u);
  // The tail gap is 200 - 128 = 72 paragraphs.
  EXPECT_EQ(largest, 72u);
  ASSERT_EQ(dos::freemem(a), 0u);
  unsigned again = 0;
  EXPECT_EQ(dos::allocmem(128, &again), 0u);
}

TEST_F(ArenaTest, AFreedGapIsReusedFirstFit) {
  dos::test::set_arena(150);
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  ASSERT_EQ(dos::allocmem(50, &a), 0u);
  ASSERT_EQ(dos::allocmem(50, &b), 0u);
  ASSERT_EQ(dos::allocmem(50, &c), 0u);
  ASSERT_EQ(dos::freemem(b), 0u);
  unsigned largest = 0;
  // Only the gap at paragraphs 50 to 99 is free, too short for 60.
  EXPECT_EQ(dos::allocmem(60, &largest), 8u);
  EXPECT_EQ(largest, 50u);
  unsigned d = 0;
  ASSERT_EQ(dos::allocmem(50, &d), 0u);
  EXPECT_EQ(d, b);
}

TEST_F(ArenaTest, FreeingWhatIsNoBlockFails) {
  unsigned a = 0;
  ASSERT_EQ(dos::allocmem(1, &a), 0u);
  // Only a block's exact start segment matches, not the paragraph after it.
  EXPECT_EQ(dos::freemem(a + 1), 9u);
  EXPECT_EQ(dos::freemem(0), 9u);
  EXPECT_EQ(dos::freemem(a), 0u);
  EXPECT_EQ(dos::freemem(a), 9u);
}

TEST_F(ArenaTest, FarPointersStayInsideTheArena) {
  dos::test::set_arena(16);
  unsigned a = 0;
  ASSERT_EQ(dos::allocmem(16, &a), 0u);
  EXPECT_NE(dos::mk_fp(a, 255), nullptr);
  // 16 paragraphs hold 256 bytes, so offset 256 and segment a + 16 both name the first byte past
  // the end.
  EXPECT_EQ(dos::mk_fp(a, 256), nullptr);
  EXPECT_EQ(dos::mk_fp(a + 16, 0), nullptr);
  EXPECT_EQ(dos::mk_fp(0, 0), nullptr);
  EXPECT_EQ(dos::mk_fp(a - 1, 0), nullptr);
}

TEST_F(ArenaTest, ResetGivesTheDefaultArenaBackEmpty) {
  dos::test::set_arena(0);
  dos::test::reset();
  unsigned seg = 0;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(dos::allocmem(128, &seg), 0u) << i;
  dos::test::reset();
  unsigned first = 0;
  ASSERT_EQ(dos::allocmem(128, &first), 0u);
  unsigned again = 0;
  dos::test::reset();
  ASSERT_EQ(dos::allocmem(128, &again), 0u);
  // An empty arena places its first block at offset 0, so equal segments show that reset dropped
  // the earlier blocks.
  EXPECT_EQ(first, again);
}

}  // namespace
