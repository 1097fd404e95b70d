// The circuit's electrical quantities from a solution: supply and series
// currents, current rates, series flux linkages and voltages, supply
// voltages. A supply's `current` is its total current; a series current is
// the current of one of its REGION_PARALLEL parallel paths.
#pragma once

// Supply and series currents at time t from the solution x; every series
// current becomes its source's amplitude.
void circuit_element_current(double t, const double *x);
// The static supply currents at time t: voltage supplies by Ohm's law on the
// supply resistances restricted to them (inverted once per run; a singular
// block stops the run), current supplies by their time functions.
void circuit_current_in_static_case(double t);
// Rates, fluxes and voltages from x and its time derivative dxdt (may be null:
// no field part in the rates) at time t, after circuit_element_current.
void circuit_flux_and_voltage(double t, int n, const double *x, const double *dxdt);
// The part of a series' flux linkage that its load vector does not hold (a
// conductor whose edges on a sliding face load the face's grid unknowns at
// the rotor's position): flux(series, x), and its rate over the last step
// rate(series, x, dxdt). Null (the default): none.
struct SeriesFluxBeyondLoadVector {
  double (*flux)(int series, const double *x);
  double (*rate)(int series, const double *x, const double *dxdt);
};
void set_series_flux_beyond_load_vector(const SeriesFluxBeyondLoadVector *beyond);
// Series voltages R I + dPhi/dt from given flux-linkage rates (one per
// series, unscaled) at the currents set last; fluxes, when given, replace
// the series fluxes. Then the supply voltages. For series whose load vectors
// and inductances change with coil motion, where f . dx/dt + L dI/dt leaves
// out the change of f and L.
void circuit_voltages_from_flux_rates(double t, const double *rates, const double *fluxes);
// Flux of every series driven through a surface-current source from stored
// solution vectors v[0..2] (indexed by unknown number - 1): the count of its
// surfaces times half the change of its first terminal's value between v[0]
// and v[1] (modes 1, 2) or v[2] (mode 3); 0 in any other mode.
void circuit_flux_of_fix_surfaces(int mode, double **v);
// Under the phi option in transient and AC runs: every voltage supply's entry
// v[u_p] = -a (c d + b e).
void calculate_circuit_current_of_Phi_option(double a, double b, double c, double d, double e, double *v);
// Forgets the inverted static block (a new circuit).
void reset_static_circuit_block();
