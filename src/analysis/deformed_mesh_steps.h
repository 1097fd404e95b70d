// The deformed-mesh branches of the time loop and of its replay: the node
// lists read at the start, the deforming nodes moved with the motions at
// every step, the deforming elements' curl-curl matrices added to the step
// matrix, and the nodes put back at the end.
#pragma once

struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;

// Flags the nodes and reads their lists from "deform_mesh" (deformed-mesh
// runs only).
void deformed_mesh_start();
// Moves the deforming nodes to the motions' present positions.
void deformed_mesh_move_nodes();
// A source whose load follows the deforming nodes: a MAGNET or conductor
// source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) with a part on a deforming
// material. (A rigid magnet part loads as where the mesh was read, which is
// where its edges travel from; a rigid conductor part's current turns with
// its element, so its load stays what it was.)
struct _FIELD_SOURCE;
bool load_follows_deforming_nodes(const _FIELD_SOURCE *s);
// Makes the load vectors of those sources again at the present node
// positions (deformed-mesh runs only); a conductor series driven by a
// circuit or network takes its resistance there too (and the circuit its
// supply matrices) when driven_series_too is set.
void deformed_mesh_source_loads(bool driven_series_too);
// Transient runs whose circuit or network drives a conductor series on a
// deforming material: the series' rows are formed at every step.
bool deformed_mesh_series_follow_steps();
// The load vectors and resistances of the driven series at the present
// node positions, and the circuit's supply matrices.
void deformed_mesh_driven_series_loads();
// Steps whose mechanical systems are iterated with the field: the same at an
// iterate's nodes (before the iterate's loads, which take them).
void deformed_mesh_driven_series_iterate();
// Adds the deforming elements' matrices at the present node positions.
void deformed_mesh_step_matrix(_SPARSE_MATRIX *M);
// Puts the nodes back where the mesh was read and frees the lists.
void deformed_mesh_close();
// Transient steps: the conductivity terms of the deforming conductors at
// the nodes' present positions, into R and its variable part (which the
// step matrix takes in).
void deformed_mesh_step_conductivity(_SYSTEM_EQUATION *system, double dt);
// Transient steps: rhs -= (1 - theta) H x_prev over the deforming elements
// at the present node positions; the stored R holds no curl-curl terms of
// theirs.
void deformed_mesh_old_level(double *rhs, const double *x_prev);
// Transient steps whose mechanical systems are iterated with the field
// (POSITION_ERROR): every iterate moves the deforming nodes, and the terms
// of the step's right-hand side that follow them are formed again at its
// positions.
bool deformed_mesh_follows_iterates();
// Iterated transient steps, before the first iterate moves anything: keeps
// rhs (N values, the step's right-hand side formed at the step's start)
// less its terms of the deforming nodes' present positions. The rest (the
// sources' and coils' loads, circuit and network rows, their old level at
// the start's positions) stays with the step.
void deformed_mesh_keep_step_rhs(_SYSTEM_EQUATION *system, const double *x_prev, double dt, const double *rhs,
                                 int N);
// rhs = the kept part + the terms of the deforming nodes at the iterate's
// positions; the variable conductivity is refreshed there.
void deformed_mesh_iterate_rhs(_SYSTEM_EQUATION *system, const double *x_prev, double dt, double *rhs, int N);
// Runs whose mechanical systems are iterated with the field and whose
// MAGNET or conductor sources (outside circuits) have loads that follow the
// deforming nodes: every iterate makes those loads again where its nodes
// stand, and the step's new level takes them there.
bool deformed_mesh_loads_follow_iterates();
// So do the terms of a circuit or network that carry the load or the
// resistance of a driven conductor series at given currents: the supplies'
// loads of static steps, and the new level of current supplies and current
// sources in transient ones.
// Before the first iterate: keeps the new-level share of those loads at time
// t (step length dt) that the step's right-hand side (N values) holds.
void deformed_mesh_keep_step_loads(double t, double dt, int N);
// At an iterate (its nodes moved, a driven series' load and resistance made
// there): makes those loads again and puts their change from the kept ones
// into rhs; rhs_formed_again: rhs was formed again from the kept
// right-hand side for this iterate, so holds no change of an earlier
// iterate. (Moving coils' transient iterates add the whole new level of
// the sources outside circuits themselves: their loads are made again
// only.)
void deformed_mesh_iterate_loads(double t, double dt, double *rhs, int N, bool rhs_formed_again);
