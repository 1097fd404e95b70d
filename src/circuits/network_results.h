// Element currents, flux linkages, current rates and voltages of the network
// from a solution, and the element table of an output step.
#pragma once
#include <cstdio>

// The current update at t from x (the static solve in static runs).
void network_element_currents(double t, const double *x, bool static_run);
// Flux linkages of L and FEM elements from x (d divides the field part: w in
// AC runs with the reduced-potential option, else 1).
void network_element_flux(const double *x, double d = 1.0);
// Current rates and voltages at t; xdot (may be null: rates 0) is the time
// derivative of the solution. Every current source gets the voltage that
// closes its loop.
void network_element_voltage(double t, const double *x, const double *xdot, bool static_run);
// The element table; wide: 16.8e numbers.
void output_network_result(FILE *file, bool wide);
