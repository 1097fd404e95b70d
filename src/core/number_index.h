// Positions of distinct numbers (node numbers read from a file, say) by
// number. When the numbers fill their range densely (at most 8 slots per
// number plus about a million), a slot per number of the range gives a
// number's position at once; otherwise the index stays empty and the caller
// searches its own sorted list.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

struct NUMBER_INDEX {
  long first = 0;
  std::vector<int> slots;  // position of each number of the range, -1 for none

  // number_of(i): the i-th of n distinct numbers, i = 0 .. n-1.
  template <class NumberOf>
  void build(int n, NumberOf number_of) {
    slots.clear();
    if (n <= 0) return;
    long lo = number_of(0), hi = lo;
    for (int i = 1; i < n; i++) {
      const long v = number_of(i);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const long span = hi - lo + 1;
    if (span > 8L * n + (1L << 20)) return;
    first = lo;
    slots.assign(static_cast<size_t>(span), -1);
    for (int i = 0; i < n; i++) slots[static_cast<size_t>(number_of(i) - first)] = i;
  }
  void clear() { slots.clear(); }
  bool dense() const { return !slots.empty(); }
  // The position of the number; -1 when no number of the list has it (or the index is empty).
  int position(int number) const {
    const long k = static_cast<long>(number) - first;
    return k >= 0 && k < static_cast<long>(slots.size()) ? slots[static_cast<size_t>(k)] : -1;
  }
};
