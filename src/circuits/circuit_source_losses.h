// Loss values of the coil series whose conductor lies in a material of
// complex permeability, stored as the joule_loss of the series' source.
// A series qualifies when its source is a conductor source with parts
// (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) and the material of its first part has a
// linear magnetic law with a complex permeability; others are passed over.
#pragma once

// joule_loss = amplitude x (f_s . x) for every qualifying series.
void cal_source_Q_for_complex_permeability(const double *x);
// q: the complex solution, (real, imaginary) per unknown for total unknowns.
// joule_loss = P_re I_re + P_im I_im with the currents and flux products of
// the real parts (at time 0) and of the imaginary parts (at -pi / 2 omega).
// `solution` is left holding the imaginary parts and the circuit currents
// their values at that time.
void cal_source_Q_average_for_complex_permeability(const double *q, double *solution, int total, double omega);
// 1 when the series' source qualifies.
int complex_permeability_series(int s);
