// Element currents, flux linkages, current rates and voltages of the network
// from a solution, and the element table of an output step.
#pragma once
#include <cstdio>
#include <vector>

struct _NETWORK_ELEMENT;

// The current update at t from x (the static solve in static runs).
void network_element_currents(double t, const double *x, bool static_run);
// Flux linkages of L and FEM elements from x (d divides the field part: w in
// AC runs with the reduced-potential option, else 1).
void network_element_flux(const double *x, double d = 1.0);
// The flux linkage of one FEM element: its field part f . x / d (a surface-
// current series: that of its stored path) and the coil inductances times the
// present currents.
double network_fem_flux(const _NETWORK_ELEMENT *e, const double *x, double d = 1.0);
// Flux-linkage rates of the FEM elements, by element position, that their
// voltages take instead of f . xdot + L dI/dt (moving coils, whose f and L
// change); an empty vector goes back to the rates from xdot.
void set_network_fem_flux_rates(const std::vector<double> &rates);
// The part of a FEM element's flux linkage that its source's load vector
// does not hold (a conductor whose edges on a sliding face load the face's
// grid unknowns at the rotor's position): flux(source, x), and the part of
// its voltage's flux-linkage rate that the load vector's f . xdot leaves
// out: rate(source, xdot). Null (the default): none.
struct _FIELD_SOURCE;
using FemFluxBeyondLoadVector = double (*)(const _FIELD_SOURCE *source, const double *x);
void set_network_flux_beyond_load_vector(FemFluxBeyondLoadVector flux, FemFluxBeyondLoadVector rate);
// Current rates and voltages at t; xdot (may be null: rates 0) is the time
// derivative of the solution. Every current source gets the voltage that
// closes its loop.
void network_element_voltage(double t, const double *x, const double *xdot, bool static_run);
// The element table; wide: 16.8e numbers.
void output_network_result(FILE *file, bool wide);
