// Demagnetization curves of permanent magnets and the parameter record of
// the nonlinear magnet law (MagneticType 8). A curve is a table of points
// (H in A/m, B in T) of the second quadrant, ascending in H and in B, from
// the coercive end up to the remanence point at H = 0; it is prepared once
// (recoil slope, optional extension points, energy table).
#pragma once

struct _MAGNETIZED_REGION;

struct B_H_CURVE_MAGNET {
  int id;
  int no_data;          // with the two extension points when added
  double *H;            // "b_h_curve->H"
  double *B;            // "b_h_curve->B"
  double *energy;       // "b_h_curve->energy"
  double recoil_slope;  // T per A/m: dB/dH of the last input segment
  int add_extend_point;
};

extern B_H_CURVE_MAGNET *b_h_magnet_curves;  // "b_h_curves_magnet"

// Reads n curves from the control input, in input order, each prepared.
void read_B_H_magnet_curves(int n);
// Reads one curve (its card and rows) into the record and prepares it.
void read_B_H_magnet_table(B_H_CURVE_MAGNET *curve);
// Prepares a curve whose id, no_data, H, B, energy and add_extend_point are set.
void make_demag_curve(B_H_CURVE_MAGNET *curve);
// The first curve with the id; none: "***** Magnet_B_H_curve No. %d is not
// found.\n" and the run stops.
B_H_CURVE_MAGNET *get_b_h_curve_magnet_pointer(int id);

// The parameter record of a nonlinear magnet law.
struct MagnetNonlinear {
  _MAGNETIZED_REGION *region;
  int type;             // 0 reversible on the curve, 1 irreversible demagnetization
  double direction[3];  // unit magnetization direction in the region's axes
  int curve_id;         // BH_MAGNET_CURVE_ID
  B_H_CURVE_MAGNET *curve;
  double mu;  // recoil permeability, H/m
  int input_type;
  // The present value of the magnet source's time function (null: 1): the
  // magnetization is that many times the curve's, the curve shifted along B.
  const double *amplitude;
};
