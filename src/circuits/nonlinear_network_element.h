// Nonlinear V(I) laws of network elements: D1 (piecewise-linear diode), D2
// (logarithmic diode continued linearly), EQ (a user function of I) and TAB
// (a current-voltage table). Voltages follow the network's signs: a
// resistor R carrying I has V = -R I.
#pragma once
#include <cstdio>

struct _UD;
struct _XY_TABLE;

struct _NONLINEAR_NETWORK_ELEMENT {
  double V0 = 0.0;
  double I0 = 0.0;
  _UD *equation = nullptr;
  _XY_TABLE *table = nullptr;  // not owned
  unsigned int table_cursor = 1;
  void (*law)(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI) = nullptr;
};

_NONLINEAR_NETWORK_ELEMENT *create_diode1(double V0, double I0);
_NONLINEAR_NETWORK_ELEMENT *create_diode2(double V0, double I0);
// Compiles the definition of V(I) that follows in the stream; *lines_read
// receives the number of lines consumed.
_NONLINEAR_NETWORK_ELEMENT *create_equation_input_element(FILE *stream, int *lines_read);
_NONLINEAR_NETWORK_ELEMENT *create_table_input_element(_XY_TABLE *table);
void V_and_dVdI(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI);
void delete_nonlinear_network_element(_NONLINEAR_NETWORK_ELEMENT *e);
