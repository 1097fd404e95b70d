/*
 * Tests a pool that hands out runs of fixed-size elements from chained blocks, the growable object
 * array built on such a pool, and bit access in arrays of words. A run is contiguous within one
 * block, so a request that exceeds the remainder moves on to a new block. The object array holds
 * only a count and a pointer; its records live in the arena and go when the arena is deleted.
 */
#include "core/blocked_array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/bit_array.h"

namespace {

bool all_zero(const void *p, size_t bytes) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < bytes; ++i)
    if (c[i]) return false;
  return true;
}

// The link to the next block sits in the first bytes of a block, ahead of the elements, and is
// null in the last one. Copying the bytes avoids reading a char buffer through another pointer
// type.
char *link_of(char *block) {
  char *next;
  memcpy(&next, block, sizeof(next));
  return next;
}

TEST(BlockedArray, FirstRequestMakesTheFirstBlock) {
  _BLOCKED_ARRAY_LIST *pool = create_blocked_array_list(8);
  EXPECT_EQ(pool->first_block, nullptr);
  EXPECT_EQ(pool->remaining, 0);
  char *e = static_cast<char *>(get_element_from_blocked_array(pool, 1));
  ASSERT_NE(pool->first_block, nullptr);
  EXPECT_EQ(pool->current_block, pool->first_block);
  EXPECT_EQ(e, pool->first_block + BLOCKED_ARRAY_HEADER);
  EXPECT_EQ(pool->remaining, BLOCKED_ARRAY_ELEMENTS - 1);
  EXPECT_EQ(link_of(pool->first_block), nullptr);
  free_blocked_array_list(&pool);
  EXPECT_EQ(pool, nullptr);
  free_blocked_array_list(&pool);  // NULL is ignored
}

TEST(BlockedArray, ExactRemainderThenOneMoreStartsANewBlock) {
  _BLOCKED_ARRAY_LIST *pool = create_blocked_array_list(12);
  char *first = static_cast<char *>(get_element_from_blocked_array(pool, 1));
  // This uses up the block exactly. It stays current with nothing remaining, and a new block is
  // made only by the next request.
  char *rest = static_cast<char *>(get_element_from_blocked_array(pool, BLOCKED_ARRAY_ELEMENTS - 1));
  EXPECT_EQ(rest, first + 12);
  EXPECT_EQ(pool->remaining, 0);
  EXPECT_EQ(pool->current_block, pool->first_block);
  char *next = static_cast<char *>(get_element_from_blocked_array(pool, 1));
  EXPECT_NE(pool->current_block, pool->first_block);
  EXPECT_EQ(link_of(pool->first_block), pool->current_block);
  EXPECT_EQ(next, pool->current_block + BLOCKED_ARRAY_HEADER);
  EXPECT_EQ(pool->remaining, BLOCKED_ARRAY_ELEMENTS - 1);
  free_blocked_array_list(&pool);
}

TEST(BlockedArray, FullBlockAndAbandonedRemainder) {
  _BLOCKED_ARRAY_LIST *pool = create_blocked_array_list(4);
  char *whole = static_cast<char *>(get_element_from_blocked_array(pool, BLOCKED_ARRAY_ELEMENTS));
  EXPECT_EQ(whole, pool->first_block + BLOCKED_ARRAY_HEADER);
  EXPECT_EQ(pool->remaining, 0);
  EXPECT_TRUE(all_zero(whole, 4u * BLOCKED_ARRAY_ELEMENTS));
  // Dirties the whole run, so that a later request served from this memory would fail its zero
  // check.
  memset(whole, 0xff, 4u * BLOCKED_ARRAY_ELEMENTS);

  // Second block: 39998 taken, 2 left; a request of 3 goes to a third block.
  get_element_from_blocked_array(pool, BLOCKED_ARRAY_ELEMENTS - 2);
  // Kept because the next request moves current_block on, and the link has to be read from the
  // block left behind.
  char *second = pool->current_block;
  char *third_run = static_cast<char *>(get_element_from_blocked_array(pool, 3));
  EXPECT_EQ(link_of(second), pool->current_block);
  EXPECT_EQ(third_run, pool->current_block + BLOCKED_ARRAY_HEADER);
  // The 2 elements left in the second block are given up, not carried over: 40000 - 3 = 39997.
  EXPECT_EQ(pool->remaining, BLOCKED_ARRAY_ELEMENTS - 3);
  EXPECT_TRUE(all_zero(third_run, 12));
  free_blocked_array_list(&pool);
}

TEST(BlockedArrayDeathTest, OversizedRequestsAreRefused) {
  _BLOCKED_ARRAY_LIST *pool = create_blocked_array_list(8);
  // One element more than a block holds can never be served, since a run does not span blocks.
  EXPECT_EXIT(get_element_from_blocked_array(pool, BLOCKED_ARRAY_ELEMENTS + 1), testing::ExitedWithCode(1),
              "40001 elements requested");
  // 40000 elements of 60000 bytes come to 2,400,000,000 bytes, more than a signed 32-bit integer
  // can hold.
  EXPECT_EXIT(create_blocked_array_list(60000), testing::ExitedWithCode(1), "does not fit a block");
  free_blocked_array_list(&pool);
}

struct Rec {
  int a;
  double b;
};

TEST(ObjectArray, GrowthKeepsRecordsAndZeroesNewOnes) {
  _BLOCKED_ARRAY_LIST *arena = create_object_allocator(sizeof(Rec));
  _OBJECT_ARRAY array = {0, nullptr};
  Rec *r = static_cast<Rec *>(allocate_object(&array, arena, 2));
  EXPECT_EQ(array.count, 2);
  EXPECT_EQ(r, array.first);
  r[0] = {1, 1.5};
  r[1] = {2, 2.5};
  Rec extra = {3, 3.5};
  Rec *added = static_cast<Rec *>(add_object(&extra, &array, arena));
  EXPECT_EQ(array.count, 3);
  Rec *all = static_cast<Rec *>(array.first);
  EXPECT_EQ(added, all + 2);
  // Growth copies the records to a new run, so pointers taken earlier, such as r, no longer refer
  // to the array; fetch them again from array.first.
  EXPECT_NE(all, r);  // the old run is not reused
  EXPECT_EQ(all[0].a, 1);
  EXPECT_EQ(all[1].b, 2.5);
  EXPECT_EQ(all[2].a, 3);
  Rec *fresh = static_cast<Rec *>(allocate_object(&array, arena, 2));
  EXPECT_EQ(fresh, static_cast<Rec *>(array.first) + 3);
  // Compares raw bytes, so any padding between a and b must be zero as well.
  EXPECT_TRUE(all_zero(fresh, 2 * sizeof(Rec)));
  EXPECT_EQ(static_cast<Rec *>(array.first)[2].b, 3.5);
  delete_object_allocator(&arena);
  EXPECT_EQ(arena, nullptr);
}

// Bit n lives in word n / 32 under the mask 0x80000000 >> (n % 32). Bit 33 is therefore 0x40000000
// of the second word, and bit 31 is the lowest bit of the first.
TEST(BitArray, MostSignificantBitFirst) {
  EXPECT_EQ(int_bit_size(), 32);
  unsigned int words[2] = {0x80000000u, 0x40000000u};
  EXPECT_EQ(get_bit(words, 0), 1);
  EXPECT_EQ(get_bit(words, 1), 0);
  EXPECT_EQ(get_bit(words, 32), 0);
  EXPECT_EQ(get_bit(words, 33), 1);
  unsigned int w[2] = {0, 0};
  set_bit(w, 31, 1);
  set_bit(w, 32, 1);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 0x80000000u);
  // Clearing bit 32 must leave its neighbour, bit 31 in the word before, as it was.
  set_bit(w, 32, 0);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[0], 1u);
}

}  // namespace
