// Which edges carry an A unknown of their own: the rule that the numbering of
// the unknowns and the grouping of thin elements share.
#pragma once

struct _EDGE;

// 1 when the edge gets an A unknown, 0 when not: none in direct-current runs
// or on BN0, excluded, eliminated higher-order or nonconforming edges, on
// far-boundary edges without a far-boundary condition, on sliding or
// nonconforming faces when those carry their own potentials, or on conductor
// edges of STATIC 2 runs; tree edges get none except conductor tree edges of
// eddy-current and steady-current runs with Phi_gauge 1.
int unknown_A_edge(_EDGE *edge);
