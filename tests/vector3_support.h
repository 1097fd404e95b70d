// Three-component vectors for the unit tests that build faces and fields by
// hand: difference, dot and cross products.
#pragma once
#include <array>

namespace qvtest {

using P3 = std::array<double, 3>;

inline P3 cross(const P3 &a, const P3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace qvtest
