// Flux linkage integrals over conductors: the integral of A . J over volume
// elements of the present solution, summed per material and per terminal
// surface of a surface-current source.
#pragma once

#include <functional>

struct _V_ELEMENT;
struct _FIELD_SOURCE;

// The current density J at a local point (u, v, w) of the element.
using LocalCurrentDensity = std::function<void(double u, double v, double w, double *J)>;

// The integral over the element of A . J, A = sum over its edges of
// a[k] N_k (a the signed local edge values), with the element type's Gauss
// rule.
double element_A_dot_J(const _V_ELEMENT *element, const double *a, const LocalCurrentDensity &J);
// The same with the edge values of the present solution (without the COIL
// sources' share) and its induced current density. The int is not read.
double flux_in_an_v_element(_V_ELEMENT *element, int);
// Sum of flux_in_an_v_element over the conducting elements of material
// mat_id, divided by current.
double flux_in_a_material(int mat_id, double current);
// For a surface-current source: the sum over its surfaces of |surface
// current| times the integral over the conducting elements of the material
// behind the surface, divided by current (0 without surfaces).
double calculate_flux_of_fix_surfaces(_FIELD_SOURCE *source, double current);
