// Direction-dependent nonlinear magnetic laws: one single-valued B-H curve
// (or a constant permeability) per axis of a coordinate system
// (MagneticType 3), and laminated iron homogenised from the iron's curve, the
// packing factor and the lamination normal (MagneticType 2). The evaluators
// read only their records and curves and write only their outputs.
#pragma once

struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct AnisotropicNonlinear;
struct _PackedLayers;
struct _COORDINATE;

// The card "* COORD_ID  * B_H_x(r) * B_H_y(t) * B_H_z * MU_x(r)  * MU_y(t) * MU_z *"
// of a material with ANISOTROPY 1; an axis without a curve needs its MU.
void read_anisotropic_nonlinear(AnisotropicNonlinear *law);

void H_and_dHdB_anisotropic_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                      double xi, double eta, double zeta, double *H, double dHdB[3][3]);
// nu: the diagonal of the axis reluctivities turned into global axes as a tensor.
void H_and_nu_anisotropic_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                    double xi, double eta, double zeta, double *H, double *nu);
void H_and_energy_anisotropic_nonlinear(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                        double xi, double eta, double zeta, double *H, double *energy1,
                                        double *energy2);
// The variant that evaluates each axis curve at |B| and turns no position.
void H_and_dHdB_anisotropic_nonlinear2(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                       double xi, double eta, double zeta, double *H, double dHdB[3][3]);
void H_and_energy_anisotropic_nonlinear2(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element,
                                         double xi, double eta, double zeta, double *H, double *energy1,
                                         double *energy2);

// The lamination card "* COORD_ID  *  DX(DR)   *  DY(DT)  *  DZ  *" of a
// material with a PACKING other than 1.
void read_layered_iron_anisotropy(_PackedLayers *layers, double packing);
// For the in-plane magnitude Bp and the normal component Bn of the stack: the
// iron's secant reluctivity nu and dnu/d(B_iron^2), and the stack's
// reluctivities normal to (nu_n, series) and in (nu_p, parallel) the plane.
void nu_and_dnu_dB2_layered_iron(const _PackedLayers *layers, double Bp, double Bn, double *nu, double *dnu_dB2,
                                 double *nu_n, double *nu_p);
// The lamination frame at a point of the element (z the lamination normal;
// for a cylindrical system a Cartesian frame built in *scratch at the point).
const _COORDINATE *layered_iron_frame(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi, double eta,
                                      double zeta, _COORDINATE *scratch);
void H_and_dHdB_layered_iron(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                             double eta, double zeta, double *H, double dHdB[3][3]);
void H_and_nu_layered_iron(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                           double eta, double zeta, double *H, double *nu);
void H_and_energy_layered_iron(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                               double eta, double zeta, double *H, double *energy1, double *energy2);
