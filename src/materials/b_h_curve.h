// Single-valued B-H curves: the magnetization curve of a soft magnetic
// material as a table of (H, B) points from the origin, with the co-energy at
// each point, and the evaluators that give H, its derivatives and the
// co-energy from a flux density (or B from H). The evaluators only read the
// curve and write their outputs: any number of threads may evaluate one curve
// at the same time.
#pragma once

struct B_H_CURVE {
  int id;          // BH_CURVE_ID, >= 1
  int n;           // number of points, >= 2
  double *H;       // A/m, strictly ascending from 0 ("b_h_curve->H")
  double *B;       // T, strictly ascending from 0 ("b_h_curve->B")
  double *energy;  // co-energy density at each point, J/m3 ("b_h_curve->energy")
};

// The run's curves, in the order of the B-H section ("b_h_curves").
extern B_H_CURVE *b_h_curves;
extern int no_b_h_curves;

// Reads one curve from the control input: "* BH_CURVE_ID * NO_DATA *", then
// NO_DATA point cards "H B". The first point is the origin; every later point
// has H and B above those of the point before (else the card error).
void read_B_H_table(B_H_CURVE *curve);
// Fills energy from H and B (trapezoid rule for the integral of B dH).
void make_b_h_curve(B_H_CURVE *curve);
// The first curve of b_h_curves with that id; none: "***** B_H_curve No. %d
// is not found.\n" and the run stops.
B_H_CURVE *get_b_h_curve_pointer(int id);
// Segment of an ascending table holding x: i in 1..n-1 with
// values[i-1] <= x < values[i]; the last segment at or beyond the last value,
// the first below the first value.
int get_pointer_in_B_H_curve(int n, const double *values, double x);

// Vector forms: B, H in global components, dHdB row i = component of H.
void H_and_dHdB(const B_H_CURVE *curve, const double *B, double *H, double dHdB[3][3]);
void H_and_nu(const B_H_CURVE *curve, const double *B, double *H, double *nu);
void H_and_dnu(const B_H_CURVE *curve, const double *B, double *H, double *d);
void B_and_dHdB(const B_H_CURVE *curve, const double *H, double *B, double dHdB[3][3]);
// The change of dH/dB with B: T[a][b][c] = d(dH_a/dB_b)/dB_c at B, of the
// same curve and slope as H_and_dHdB (H linear in B on each segment, so the
// slope itself does not change inside a segment). Symmetric in a, b, c;
// zero at B = 0.
void dHdB_change(const B_H_CURVE *curve, const double *B, double T[3][3][3]);
void H_and_energy(const B_H_CURVE *curve, const double *B, double *H, double *w);
// Complex phasors: six values (re, im) of x, y, z; the magnitude is taken from
// the real parts.
void H_and_dHdB_complex(const B_H_CURVE *curve, const double *B, double *H, double dHdB[3][3]);
void H_and_energy_complex(const B_H_CURVE *curve, const double *B, double *H, double *w);
// One axis; odd in b.
void H_and_dHdB_scalar(const B_H_CURVE *curve, double b, double *h, double *dhdb);
void H_and_nu_scalar(const B_H_CURVE *curve, double b, double *h, double *nu);
void H_and_energy_scalar(const B_H_CURVE *curve, double b, double *h, double *w);
// From B squared (note the argument order: b2 first).
void nu_and_dnu_dB2(double b2, const B_H_CURVE *curve, double *nu, double *dnu);
void h_and_energy(double b2, const B_H_CURVE *curve, double *h, double *w);
// B at the field strength h by the H column.
double get_B_from_H(const B_H_CURVE *curve, double h);
