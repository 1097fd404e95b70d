// Period averages of a transient run (AVERAGE): the stored solutions of the
// first output-step range are replayed and the Joule heat is averaged over
// each period of STEP_INTERVAL = N steps from INITIAL_STEP on, printed, put
// in "output.json" (HEAT / JOULE, STEP / PERIOD) and written to the heat
// result file, once per period, in place of per-step results. AVERAGE -1:
// the stored steps hold half a period of a half-wave symmetric excitation;
// the average of the first N/2 steps stands for the whole period.
#pragma once

void heat_averaging();
