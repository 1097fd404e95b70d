// The two-dimensional vector Jiles-Atherton hysteresis model in inverse form:
// flux density in, field strength out, in the x-y plane of a local frame,
// with a linear z axis. A point's state (B and H in the plane) is moved to a
// new flux density in sub-steps of at most dB_cal tesla, each integrating the
// model's differential susceptibility dM/dB (explicit steps).
#pragma once

struct _COORDINATE;

struct J_A_2D_parameter {
  const _COORDINATE *coordinate;  // the frame whose x-y plane carries the hysteresis
  double Ms_x, c_x, k_x, a_x, alpha_x;
  double Ms_y, c_y, k_y, a_y, alpha_y;
  double mu_z;    // H/m, the permeability of the linear z axis
  double dB_cal;  // T, the largest sub-step
};

// The state carried through one evaluation (local in-plane components).
struct J_A_field {
  double B_x, B_y;    // T
  double H_x, H_y;    // A/m
  double dB_x, dB_y;  // the sub-step, T
};

// dM/dB of one step, A/(m T).
struct J_A_dMdB {
  double G_xx, G_xy, G_yx, G_yy;
};

// One point's history: the committed in-plane state and the z values of the
// last energy evaluation (all 0: demagnetized).
struct J_A_memory {
  double B_x, B_y, H_x, H_y, B_z, H_z;
};

// Reads the law's three cards (COORD_ID, MYUZ, DB_CAL; the X and Y
// parameters) from the control input.
void read_J_A_Model(J_A_2D_parameter *p);

double langevin(double x);   // 1/tanh(x) - 1/x
double dLangevin(double x);  // 1 - 1/tanh(x)^2 + 1/x^2

// One sub-step: the state moves by (dB_x, dB_y); g receives dM/dB.
void J_A_advance(const J_A_2D_parameter *p, J_A_field *f, J_A_dMdB *g);

// The number of sub-steps from the memory's in-plane B to b (local
// components) and the field set up for them (start state and sub-step).
int J_A_substeps(const J_A_2D_parameter &p, const J_A_memory &q, const double b[3], J_A_field &f);

// H (local) at the local flux density b from the point's memory q, and the
// local tangent dH/dB (symmetric in the plane unless asymmetric is set);
// q takes the reached state when commit is set.
void J_A_local_H_and_dHdB(const J_A_2D_parameter &p, J_A_memory &q, const double b[3], bool commit,
                          bool asymmetric, double H[3], double T[3][3]);
// H (local) at b, and the co-energy (integral of B dH) and energy (integral
// of H dB) densities gained since the memory's state; q always takes the
// reached state.
void J_A_local_H_and_energy(const J_A_2D_parameter &p, J_A_memory &q, const double b[3], double H[3], double *w,
                            double *e);
