// Material cards of the node-potential analyses: one electric card per
// material in electrostatic and current-flow runs, one thermal card in
// steady heat-conduction runs, read in place of the magnetic card.
#pragma once

struct _MAT_PROPERTY;

// "* MAT_ID *  EPS  * SIGMA(EPS_IMAGINARY) *  SIGMA_DEPEND  *  IOP *":
// permittivity EPS relative (0 read as 1), conductivity SIGMA in S/m (built
// in current-flow and AC runs; IOP 1: SIGMA is the relative imaginary
// permittivity of an AC run), SIGMA_DEPEND the temperature table. A negative
// EPS or SIGMA is followed by its anisotropy card.
void read_electric_proprty(_MAT_PROPERTY *material);
// "* MAT_ID *  THERMAL_CONDUCTIVITY  * DENSITY * SPECIFIC_HEAT *": the
// thermal conductivity (W/m/K), kept in the permittivity coefficient so that
// the node-potential machinery serves heat conduction unchanged; density and
// specific heat are read and dropped.
void read_thermal_proprty(_MAT_PROPERTY *material);
