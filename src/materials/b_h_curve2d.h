// Two-dimensional B-H curves of grain-oriented sheet: H as a component along
// B (Hr) and one across it (Ht), tabulated over the magnitude of the in-plane
// flux density and its direction from the rolling direction (0 degrees) to
// the transverse one (90 degrees); the sheet normal follows its own curve or
// permeability (MagneticType 4).
#pragma once

struct _V_ELEMENT;
struct _MAT_PROPERTY;

struct _B_H_CURVE2D {
  int id;             // BH_2D_ID
  int n_b;            // NO_B_DATA, >= 2
  int n_angles;       // NO_ANGLE_DATA, >= 2
  double angle_step;  // radians between the tabulated directions
  double **Hr;        // [direction][B]: H along B ("curve->Hr", "c->Hr[i]")
  double **Ht;        // [direction][B]: H across B, towards +90 degrees ("curve->Ht", "c->Ht[i]")
  double *B;          // T, B[0] = 0 ("curve->B")
  double nu_r0, nu_t0;  // initial reluctivities along the rolling and the transverse direction
};

extern _B_H_CURVE2D *b_h_curves2D;  // "B_H_CURVE2D"
extern int no_b_h_curves2D;

// Reads n curves of the B-H curve section (TYPE 0: H along the rolling and
// the transverse direction; TYPE 1: |H| and its angle).
void read_B_H_curve2D(int n);
// The first curve of that id; none: "***** B_H_curve2D No. %d is not found." and the run stops.
_B_H_CURVE2D *get_b_h_curve2D_pointer(int id);

// The card "* COORD_ID * B_H_xy * B_H_z * MU_z *" of a material with ANISOTROPY 3.
struct Coupled2DAnisotropy;
void read_coupled_2D_anisotropy(Coupled2DAnisotropy *law);

void H_and_dHdB_coupled2DAnisotropy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                    double xi, double eta, double zeta, double *H, double dHdB[3][3]);
// nu: the diagonal of the sheet's axis reluctivities turned into global axes as a tensor.
void H_and_nu_coupled2D(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                        double eta, double zeta, double *H, double *nu);
// energy1: the co-energy density B.H - w, w the energy along the straight
// path from 0 at the direction of B (in-plane) plus the normal axis's.
void H_and_energy_coupled2DAnisotropy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                      double xi, double eta, double zeta, double *H, double *energy1,
                                      double *energy2);
