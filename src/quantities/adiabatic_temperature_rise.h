// The adiabatic temperature rise of conductors whose conductivity table
// carries a density and a specific heat: after a step each such element's
// temperature rises by the step's Joule energy over its heat capacity.
#pragma once

#include "quantities/J_and_Q_in_a_v_element.h"

struct _V_ELEMENT;

// Every element of the current mesh with a heating table: its Joule power of
// the present solution (at its temperature) over the step length dt. The
// rates of edges that edge_rate gives (when set) are taken from it.
void calculateAdiabaticTemperatureRise(double dt, const EdgeRates &edge_rate = nullptr);
// One element with the Joule power density q (W/m3): previous := T in linear
// runs, current := T + q dt / (density c(T)).
void calculateAdiabaticTemperatureRise_in_a_v_element(_V_ELEMENT *e, double q, double dt);
