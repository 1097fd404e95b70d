// Packed bit arrays.
#pragma once

extern int INT_BIT_SIZE;  // bits in an unsigned int, set at start-up
