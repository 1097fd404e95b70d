// Element values of the magnetization result file: by the MAGNETIZATION code
// of the output card, B - mu0 H (1), H (-1), the energy densities (3) or the
// diagonal of dH/dB (5) of one volume element, at the type's centre or
// averaged over its Gauss points (MAT_POINTS).
#pragma once

struct _V_ELEMENT;

// The four values of the element from the present solution (edge values of
// A without source parts). Codes outside -1..5 give zeros; code 2 and the
// materials of magnet sources need the magnet module (not part of this build).
void element_magnetization(_V_ELEMENT *element, double out[4]);
// The form of element_magnetization, for writers that take their values from
// another source.
using ElementMagnetizationValues = void (*)(_V_ELEMENT *element, double out[4]);
// The same from the element's signed local edge values (Wb).
void element_magnetization_of_values(const _V_ELEMENT *element, const double *edge_values, double out[4]);
