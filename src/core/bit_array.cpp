#include "core/bit_array.h"

int INT_BIT_SIZE = 32;
