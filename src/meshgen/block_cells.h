// Corner numbering of one block cell and the five-tetrahedra split shared by
// the first- and second-order block mesh generators.
#pragma once

namespace block_cells {

// Corner cXYZ of a cell as an index 0..7.
constexpr int c(int X, int Y, int Z) { return X + 2 * Y + 4 * Z; }

// The corner lists of the five-tetrahedra split (even and odd cells).
inline constexpr int kTetra5[2][5][4] = {{{c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1)},
                                          {c(1, 1, 0), c(0, 1, 0), c(1, 0, 0), c(1, 1, 1)},
                                          {c(0, 1, 1), c(1, 1, 1), c(0, 0, 1), c(0, 1, 0)},
                                          {c(1, 0, 1), c(0, 0, 1), c(1, 1, 1), c(1, 0, 0)},
                                          {c(0, 0, 1), c(1, 1, 1), c(1, 0, 0), c(0, 1, 0)}},
                                         {{c(0, 1, 0), c(0, 0, 0), c(1, 1, 0), c(0, 1, 1)},
                                          {c(1, 0, 0), c(1, 1, 0), c(0, 0, 0), c(1, 0, 1)},
                                          {c(0, 0, 1), c(0, 1, 1), c(1, 0, 1), c(0, 0, 0)},
                                          {c(1, 1, 1), c(1, 0, 1), c(0, 1, 1), c(1, 1, 0)},
                                          {c(1, 1, 0), c(0, 0, 0), c(1, 0, 1), c(0, 1, 1)}}};

}  // namespace block_cells
