// Field kernels of the analytic coil elements: straight bars and filaments,
// arcs, loops and the simple analytic fields. Every A_Field and B_Field takes
// the point in the element's local axes and overwrites all three components of
// the result (local axes, SI units: Wb/m and T). mu0 / 4 pi is 1e-7.
//
// The records below hold the members of the element classes that the kernels
// read, in the classes' order; the element classes carry them and forward
// their field operations here.
#pragma once
#include <atomic>

#include "coils/field_param.h"

struct _FIELD_PARAMETER;

// COIL option card: INTEGRAL_METHOD METHOD_NO (0: closed-form kernels) and
// LINE_APPROX (filament distance in half widths, initially 1000).
extern int integral_method;
extern double LINE_APP_LIMIT;
// Smallest squared modulus for which the filament-arc form uses elliptic integrals.
extern double EPS_k2;

// Once-only notes of the closed-form kernels (print-out file and check file).
extern std::atomic<int> note_GCE_converted, note_GCE2_converted, note_ARC_converted,
    note_LOOP_converted;

// GCE: straight bar of rectangular section with uniform current density.
struct gce_element {
  double current;
  double start_point[3], end_point[3];
  double width1[3], width2[3];  // half-width vectors of the section
  // Derived by SetGCE.
  double length, section_area;
  double centre[3];
  double axis_u[3], axis_v[3], axis_n[3];
  double half_width_u, half_width_v;

  static const char *Name() { return "GCE"; }
  // Derives the frame and the section; stops the run with a message naming the
  // bar when it has no length or no width across its axis.
  void SetGCE();
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// FGCE: straight filament.
struct fgce_element {
  double current;
  double start_point[3], end_point[3];

  static const char *Name() { return "FGCE"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// ARC: circular arc of rectangular section (angles in radians).
struct arc_element {
  double current;
  double centre[3];
  double radius, axial_width, radial_width;
  double alpha, beta, phi1, phi2;

  static const char *Name() { return "ARC"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// FARC: circular arc filament (angles in radians).
struct farc_element {
  double current;
  double centre[3];
  double radius;
  double alpha, beta, phi1, phi2;

  static const char *Name() { return "FARC"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// LOOP: ring about the local z axis; a filament ring when a width is 0.
struct loop_element {
  double current, radius, centre_z, radial_width, axial_width;

  static const char *Name() { return "LOOP"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// CONSTA: constant vector potential.
struct const_a_field {
  double vector_potential[3];

  static const char *Name() { return "CONSTA"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// UNIF: uniform flux density; a_form chooses the gauge of A (0, 1 or 2).
struct uniform_field {
  double flux_density[3];
  int a_form;

  static const char *Name() { return "UINF"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};
// True for the A_FORM values the uniform field knows (0, 1, 2); the UNIF card
// reader rejects others.
bool uniform_field_a_form_valid(int a_form);

// DIPO: linear-gradient field B = (g z, 0, g x).
struct dipole_field {
  double gradient;

  static const char *Name() { return "DIPO"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// LINE: infinite straight filament; direction is a unit vector.
struct infinite_line {
  double current;
  double line_point[3];
  double direction[3];
  int a_form;  // set to 0 by the reader

  static const char *Name() { return "LINE"; }
  void A_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
  void B_Field(double *point, double *result, _FIELD_PARAMETER *parameter = nullptr) const;
};

// Closed-form kernels. A is written when param->want_A is set, B when
// param->want_B is set; the other output is left untouched.
void field_GCE(const gce_element *element, double *point, double *A, double *B, field_param *param);
// The bar by its six faces (same results as field_GCE).
void field_GCE2(const gce_element *element, double *point, double *A, double *B, field_param *param);
// Straight filament along start-end: A always, B when want_B.
void field_GCE_line(const fgce_element *element, double *point, double *A, double *B,
                    field_param *param);
void field_ARC(const arc_element *element, double *point, double *A, double *B, field_param *param);
// Adds the filament contribution of the arc stretch theta1..theta2 (relative to
// the point's meridian) for the geometry already in param.
void field_ARC_line(double theta1, double theta2, field_param *param, field_sum *sum);
// Flux function psi = r A_phi (want_A) and Br, Bz (want_B) of a loop.
void field_LOOP(double r, double z, double radius, double centre_z, double radial_width,
                double axial_width, double current, double *psi, double *Br, double *Bz,
                field_param *param);

// Integral of 1/R over a plane polygon: the term of the directed edge p1 -> p2
// (2-D points relative to the foot of the perpendicular from the field point,
// which lies at height h above the plane). A zero-length edge stops the run.
double inverse_r_integral_line(double *p1, double *p2, double h);
// The same integral over the axis-parallel rectangle [x1, x2] x [y1, y2].
double inverse_r_integral_rectangle(double x1, double x2, double y1, double y2, double h);
// Frame of a bar from its axis e3 and width vectors: e1 (the part of w1 across
// e3, normalised), e2 = e3 x e1; components below 1e-7 set to 0. Return a =
// |part of w1 across e3|; b = |w2 . e2| goes to *b.
double LNXSC_c(const double *e3, const double *w1, const double *w2, double *e1, double *e2, double *b);
double LNXSC_c2(const double *e3, const double *w1, const double *w2, double *e1, double *e2, double *b);
void normal_vectors(const double *e3, const double *w1, const double *w2, double *e1, double *e2,
                    double *a, double *b);
