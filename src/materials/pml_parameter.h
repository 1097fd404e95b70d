// Perfectly matched layer: a linear material whose permittivity and
// permeability become complex diagonal tensors (s, s, 1/s) times their
// scalar values, in a frame whose EZ axis is the direction of absorption.
#pragma once

struct _MAT_PROPERTY;

// Bit of _MAT_PROPERTY::flags that marks a perfectly matched layer.
constexpr unsigned MAT_FLAG_PML = 0x20u;

// Reads the card "* COORD_ID *  PML_REAL *  PML_IMAG  * " (COORD_ID >= 0,
// PML_REAL >= 1, PML_IMAG >= 1; the stretch is s = PML_REAL - j PML_IMAG)
// from the control input at its current position and turns the material
// into the layer: its permittivity and its linear permeability take the
// tensors {s d, s d, d/s} and {s t, s t, t/s} along EX, EY, EZ of the frame
// (d and t their former scalar values), and its flag byte gets MAT_FLAG_PML.
// The material must have a scalar real permittivity and a linear magnetic law
// with a scalar real permeability; otherwise the run stops naming it.
void set_PML_parameter(_MAT_PROPERTY *mat);
