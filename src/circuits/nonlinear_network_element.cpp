/*
 * Evaluates the voltage of a nonlinear element and its slope dV/dI at a given current by one of
 * four laws. A create function stores the law's function pointer with the data that law reads, and
 * V_and_dVdI calls through the pointer, so the caller need not know the kind. An element must come
 * from a create function before it is evaluated.
 */
#include "circuits/nonlinear_network_element.h"

#include <cmath>

#include "core/table.h"
#include "expression/parser.h"

namespace {

void diode1_V_and_dVdI(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI) {
  // V0 and I0 act as resistances here: with V0 = 0.1 and I0 = 50, I = 2 gives V = -0.2 and I = -2
  // gives V = 100.
  const double r = I > 0.0 ? e->V0 : e->I0;
  *V = -r * I;
  *dVdI = -r;
}

void diode2_V_and_dVdI(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI) {
  // Below ic the tangent replaces the logarithm, so V and dV/dI stay continuous and, for positive
  // I0, the logarithm's argument does not fall under 0.01.
  const double ic = -0.99 * e->I0;
  if (I > ic) {
    *V = -e->V0 * std::log((I + e->I0) / e->I0);
    *dVdI = -e->V0 / (I + e->I0);
  } else {
    const double s = ic + e->I0;
    *V = -e->V0 * ((I - ic) / s + std::log(s / e->I0));
    *dVdI = -e->V0 / s;
  }
}

void eq_V_and_dVdI(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI) {
  *V = parser_get_value(e->equation, &I, nullptr, nullptr, nullptr, "I", dVdI);
}

void table_V_and_dVdI(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI) {
  *V = linear_interpolate_table(e->table, &e->table_cursor, I, dVdI, 2);
}

_NONLINEAR_NETWORK_ELEMENT *make(void (*law)(_NONLINEAR_NETWORK_ELEMENT *, double, double *, double *)) {
  auto *e = new _NONLINEAR_NETWORK_ELEMENT();
  e->law = law;
  return e;
}

}  // namespace

_NONLINEAR_NETWORK_ELEMENT *create_diode1(double V0, double I0) {
  _NONLINEAR_NETWORK_ELEMENT *e = make(diode1_V_and_dVdI);
  e->V0 = V0;
  e->I0 = I0;
  return e;
}

_NONLINEAR_NETWORK_ELEMENT *create_diode2(double V0, double I0) {
  _NONLINEAR_NETWORK_ELEMENT *e = make(diode2_V_and_dVdI);
  e->V0 = V0;
  e->I0 = I0;
  return e;
}

_NONLINEAR_NETWORK_ELEMENT *create_equation_input_element(FILE *stream, int *lines_read) {
  _NONLINEAR_NETWORK_ELEMENT *e = make(eq_V_and_dVdI);
  e->equation = parse_equation(stream, "I", nullptr, nullptr, nullptr, lines_read);
  return e;
}

_NONLINEAR_NETWORK_ELEMENT *create_table_input_element(_XY_TABLE *table) {
  _NONLINEAR_NETWORK_ELEMENT *e = make(table_V_and_dVdI);
  e->table = table;
  e->table_cursor = 1;
  return e;
}

void V_and_dVdI(_NONLINEAR_NETWORK_ELEMENT *e, double I, double *V, double *dVdI) { e->law(e, I, V, dVdI); }

void delete_nonlinear_network_element(_NONLINEAR_NETWORK_ELEMENT *e) { delete e; }
