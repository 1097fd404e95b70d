/*
 * Reads and changes single bits in caller-owned words, counting from the top bit down: with 32-bit
 * words, bit 33 is reached in word 1 at shift 30.
 */
#include "core/bit_array.h"

int INT_BIT_SIZE = 32;

int int_bit_size() {
  unsigned int word = ~0u;
  int bits = 0;
  while (word != 0) {
    word >>= 1;
    ++bits;
  }
  return bits;
}

int get_bit(const unsigned int *words, int i) {
  return static_cast<int>((words[i / INT_BIT_SIZE] >> (INT_BIT_SIZE - 1 - i % INT_BIT_SIZE)) & 1u);
}

void set_bit(unsigned int *words, int i, int on) {
  unsigned int mask = 1u << (INT_BIT_SIZE - 1 - i % INT_BIT_SIZE);
  if (on)
    words[i / INT_BIT_SIZE] |= mask;
  else
    words[i / INT_BIT_SIZE] &= ~mask;
}
