// Nonlinear permanent magnets (MagneticType 8, and 9 with temperature
// dependence): the magnetization direction,
// the evaluators of the law on the magnet's demagnetization curve, and the
// memory of the irreversible demagnetization of every magnet point.
//
// A point of a magnet of TYPE 1 remembers the lowest flux density along its
// magnetization direction that it has been driven to (Bmin) and the
// remanence it has lost there (dBr): above that point it moves on the recoil
// line through (0, |M| - dBr) with the curve's recoil slope; below it, on the
// curve. The memory is renewed (a new minimum taken in) only by evaluations
// made while the renewal is on: once per step, at the first Newton assembly,
// from the solution the step starts with (in sliding-surface runs at the
// end of each step, from its solution at its own position).
//
// The records are addressed by the element and the point (the element
// centre, or each Gauss point of the element's current rule when material
// properties are taken at the Gauss points), not by a cursor: evaluations may
// come in any order and from any thread, each record being written by the
// evaluation of its own point only.
#pragma once

struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct _MAGNETIZED_REGION;
struct MagnetNonlinear;
struct B_H_CURVE_MAGNET;
struct _TemperatureDepend_MagnetNonlinear;

struct MagnetNonlinearMemory {
  double B;    // T, along the magnetization direction, at the last renewal
  double H;    // A/m, the field of the branch taken there
  double dBr;  // T, the remanence lost
};

// 1 once a MAGNET source of a nonlinear magnet has been read.
extern int MagnetNonlinearFlag;

// direction = M / |M| of the region's vector; the vector becomes direction
// times the remanence (the B of the last point) of the magnet's curve.
void set_magnetization_direction(MagnetNonlinear *p, _MAGNETIZED_REGION *region);

// The evaluators of the law (the recoil reluctivity times M included along
// the direction, the counterpart of the magnet load).
void Magnet_nonlinear_H_and_dHdB(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                 double eta, double zeta, double *H, double dHdB[3][3]);
// The field itself, the co-energy density (energy) and the energy density
// (third, when not null): at a step's field the curve's co-energy value and
// B.H less it; while the field harmonics are replayed those of the linear
// magnet of the point's branch.
void Magnet_nonlinear_H_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                   double eta, double zeta, double *H, double *energy, double *third);
// The remanence reduction the point would have at B (nothing renewed).
double get_dBr_Magnet_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *e, double xi,
                                double eta, double zeta);

// The evaluators of the temperature-dependent magnet (MagneticType 9): the
// same on the two curves of the set around the element temperature, blended
// linearly in temperature, with the remanence Br(T) of the set's table
// along the direction as the curve's magnetization. The energy value is the
// same blend of the two curves' energy values.
void H_and_dHdB_TemparatureDependentMagnetNonlinear(const _MAT_PROPERTY *material, const double *B,
                                                    const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                    double *H, double dHdB[3][3]);
void H_and_energy_TemparatureDependentMagnetNonlinear(const _MAT_PROPERTY *material, const double *B,
                                                      const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                      double *H, double *energy, double *third);
// M = Br at the element temperature times the law's direction, in the
// region's axes.
void get_magnetization_at_a_temp(const _V_ELEMENT *e, const _TemperatureDepend_MagnetNonlinear *p, double M[3]);

// One record (B 2.0, H 0, dBr 0, Bmin 2.0) per point of every element of a
// TYPE-1 magnet among the n elements.
void initialize_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements);
void free_Magnet_nonlinear_memory();
void set_Magnet_nonlinear_renewal(int on);
// 1 while the field harmonics are replayed: each point stays on the recoil
// line of its memory, the remanence it lost scaled with the source's
// harmonic amplitude as its remanence is (nothing renewed).
void set_Magnet_nonlinear_harmonics(int on);
int Magnet_nonlinear_memory_count();
// The record of the element's point nearest (xi, eta, zeta) and its Bmin;
// null when the element has none.
MagnetNonlinearMemory *Magnet_nonlinear_memory_of(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                  double **Bmin);
// The memory's records and minima in point order (element order, then points).
MagnetNonlinearMemory *Magnet_nonlinear_records();
double *Magnet_nonlinear_minima();

// Takes in the demagnetization of a solution at every point of the memory,
// as the first evaluation of a step with the renewal on does (post-processing
// replays the stored steps so, in their order).
void renew_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements,
                                   void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                        double B[3]));

// Rebuilds B and Bmin of every point from a solution and the points' dBr
// (after a restart): flux_density gives B at a local point of an element.
void set_Magnet_nonlinear_memory(int n, const _V_ELEMENT *elements, double tol,
                                 void (*flux_density)(const _V_ELEMENT *e, double xi, double eta, double zeta,
                                                      double B[3]));
// The tolerance of that rebuilding: the nonlinear iteration's NON_LINEAR_CONV.
double magnet_restart_tolerance();
// The lowest flux density from which the recoil line through (0, Er) was
// entered: where that line meets the curve. At most max_iterations steps;
// a search that does not settle stops the run.
double get_Bmin_for_restart(const B_H_CURVE_MAGNET *curve, double Er, double B, double tol);
