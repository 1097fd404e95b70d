// Work and option record of one evaluation of the closed-form kernels of
// circular conductors (loops and arcs), and the accumulator of their fields.
#pragma once

// The conductor's axis is the local z axis; rho is its mean radius, r the
// field point's distance from the axis, zeta the point's axial offset from the
// conductor's mid-plane; the section spans rho_in..rho_out radially and
// zeta - w_z/2 .. zeta + w_z/2 (relative to the point) axially.
struct field_param {
  double rho_out;        // rho + w_r/2
  double dr_out_sq;      // (rho_out - r)^2
  double rho_in;         // rho - w_r/2
  double dr_in_sq;       // (rho_in - r)^2
  double two_r_rho_out;  // 2 r rho_out
  double two_r_rho_in;   // 2 r rho_in
  double z1;             // zeta - w_z/2
  double z1_sq;
  double z2;             // zeta + w_z/2
  double z2_sq;
  double d_in_z2_sq;     // (rho_in - r)^2 + z2^2
  double d_in_z1_sq;     // (rho_in - r)^2 + z1^2
  double d_out_z2_sq;    // (rho_out - r)^2 + z2^2
  double d_out_z1_sq;    // (rho_out - r)^2 + z1^2
  double r;              // the point's distance from the axis (0 on the axis)
  double r_sq;
  double rho;            // mean radius of the conductor
  double rho_sq;
  double two_r_rho;      // 2 r rho
  double zeta;
  double zeta_sq;
  double d_sq;           // (rho - r)^2 + zeta^2
  double area;           // section area
  double far_limit_sq;   // (LINE_APP_LIMIT x larger half-width)^2 (arc kernel)
  int want_A;
  int want_B;
  int symmetric;         // 1: half of a range symmetric about theta = 0
};

// Field sums in the conductor's cylindrical frame at the field point, in units
// of mu0 J / (4 pi) (J the current density of the conductor).
struct field_sum {
  double A_r;
  double A_phi;
  double B_z;
  double B_r;
  double B_phi;
};

// Fills the section bounds of p (rho_out .. d_out_z1_sq) from the mean radius,
// the widths and the already stored r and zeta.
void set_section_bounds(field_param *p, double radial_width, double axial_width);
// Fills r .. d_sq and area of p for a point (r, zeta) and a conductor of mean
// radius rho.
void set_ring_geometry(field_param *p, double r, double zeta, double rho, double area);
