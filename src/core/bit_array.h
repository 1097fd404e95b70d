// Packed bit arrays in caller-provided arrays of unsigned int words. Bit i
// lives in word i / INT_BIT_SIZE, counted from the most significant bit:
// bit 0 is the top bit of word 0, bit INT_BIT_SIZE the top bit of word 1.
#pragma once

extern int INT_BIT_SIZE;  // bits in an unsigned int, set at start-up

// The number of bits of an unsigned int, found by shifting an all-ones word.
int int_bit_size();
// Bit i of the words: 0 or 1.
int get_bit(const unsigned int *words, int i);
// Sets bit i when on is not 0, clears it when on is 0.
void set_bit(unsigned int *words, int i, int on);
