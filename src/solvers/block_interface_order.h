// The thread-block incomplete Cholesky factor with each block's interface
// rows numbered last.
//
// The rows of a real symmetric system are split into one block of
// consecutive rows per thread (solver_block_range). A row of block t that
// couples to a row of an earlier block is an interface row of t; the other
// rows of t are its interior. In the order "interiors of blocks 0 .. T-1,
// then interfaces of blocks 0 .. T-1" (each part keeping the rows' order)
// an interior couples only to rows of its own block and to interface rows,
// so the interiors factorise and substitute on their threads independently,
// and then the interfaces, each thread its own, reading the finished
// interiors of every block. Only the couplings between interface rows of two
// different threads are dropped (few: they need a block thinner than the
// coupling width), so the factor is the one-thread incomplete factor of the
// reordered matrix almost whole, and the iterations stay close to those of
// one thread, where the form that drops every coupling between blocks takes
// about half as many again.
//
// The record belongs to the system (system_equation_free frees it); its
// arrays are made when the profile or the team changes, the factor values
// (the matrix's L and Diag, in the new order) at every factorisation.
#pragma once

#include <vector>

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;
struct _CG_ITERATION;
class SolverTeamBarrier;

struct BlockInterfaceOrder {
  // What the arrays were made for.
  const int *rp_of = nullptr, *index_of = nullptr;
  int n = 0, count = 0, T = 0;
  // The factor in the matrix's L and Diag is of this order (cleared by
  // every other factorisation of the system).
  const double *factor_L = nullptr;
  bool ready = false;
  int interior = 0;                 // rows of all interiors; the interfaces follow
  std::vector<int> to;              // row of the system -> row of the order
  std::vector<int> part;            // T + 1 interior starts, then T + 1 interface starts
  std::vector<int> rp, index;       // lower profile of the order (1-based columns, diagonal last)
  std::vector<int> src;             // entry of the system's profile, -1 where dropped
  std::vector<int> trp, tpos, trow; // per interior row: the interface entries in its column
  mutable std::vector<double> y;    // the substitution's vector in the order (scratch; 2 n when complex)
  // The complex form (levelled): rows in the order (level, block, row). A
  // row of level 0 couples to no earlier block; a row that does takes the
  // lowest level from 1 up that none of the rows of other blocks it couples
  // to holds, so that two rows of different blocks never share a level and
  // nothing is dropped. seg[L * T + t] is the first row of level L of block
  // t (levels * T + 1 entries); trp/tpos/trow then list, per row of the
  // order, the entries of its column in rows of higher levels.
  bool levelled = false;
  int levels = 0;
  std::vector<int> seg, lev;
  long dropped = 0;
};

// True when the threaded ICCG of this system uses the interface form: a real
// symmetric system solved by the block ICCG (code 0 or 1, not the
// Gauss-Seidel form) on more than one thread, without an added block.
bool interface_form_applies(const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system, const _CG_ITERATION *cg);
// Factorises A in the interface order on numthreads threads (the shift rises
// as in the other factorisations), into A->L and A->Diag.
void interface_form_factorise(_SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, _CG_ITERATION *cg);
// The same for a complex symmetric system solved on the threads (the
// IC-COCG/COCR solvers and their smoothed forms): its factor is the complex
// incomplete factor of the order, its values two doubles per entry.
bool interface_form_applies_complex(const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system);
void interface_form_factorise_complex(_SPARSE_MATRIX *A, _SYSTEM_EQUATION *system, _CG_ITERATION *cg);
// Marks the system's record as holding no factor.
void interface_form_forget(_SYSTEM_EQUATION *system);
// The record when A's factor is of the interface form, else null.
const BlockInterfaceOrder *interface_form_of(const _SPARSE_MATRIX *A, const _SYSTEM_EQUATION *system);
void interface_form_free(_SYSTEM_EQUATION *system);

// z = M^-1 r on the rows [f, e) of thread t (its block of the system's rows),
// inside a team of o.T threads; meets twice (meet, or the OpenMP barrier
// when meet is null). z's own rows are final at the end.
void interface_form_precondition(const BlockInterfaceOrder &o, const double *L, const double *Diag, const double *r,
                                 double *z, int t, int f, int e, SolverTeamBarrier *meet);

// The complex form of interface_form_precondition (r, z: n complex values).
void interface_form_precondition_complex(const BlockInterfaceOrder &o, const double *L, const double *Diag,
                                         const double *r, double *z, int t, int f, int e, SolverTeamBarrier *meet);
