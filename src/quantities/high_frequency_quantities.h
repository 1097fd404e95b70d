// Cycle-averaged integral quantities of an AC solution with displacement
// currents, per material: magnetic energy, electric energy and Joule loss as
// quadratic forms of the complex solution with the stored element matrices,
// and the loss of the impedance-boundary surfaces per surface material.
#pragma once

struct _FFILE;

// Kinds of integral_quantity_in_AC.
enum { HF_MAGNETIC_FORM = 0, HF_ELECTRIC_FORM = 1, HF_CONDUCTION_FORM = 2 };

// One pass over an element-matrix stream (to its first closing record),
// values[k] (one per material-table entry, cleared first) += 1/2 Re(u^H K u)
// over the elements of material k: kind 0 over the edge block with u the
// element's complex edge values a; kinds 1 and 2 over edges and nodes with
// u = (omega a, omega phi), or (omega a, phi) when the run's Phi_option is
// set. x holds the complex solution, interleaved (re, im) per unknown.
void integral_quantity_in_AC(double omega, _FFILE *stream, double *x, double *values, int kind);

// Prints the table of the magnetic energy 1/4 Re(a^H H a), the electric
// energy 1/4 omega^2 Re(b^H E b) and the Joule loss 1/2 omega^2 Re(b^H C b)
// per material, the loss of the linear-impedance surface materials with a
// conductivity, and the totals, to the print-out file.
void integral_quantities_in_high_frequency(double omega, double *x);
