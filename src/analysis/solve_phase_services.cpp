#include "analysis/solve_phase_services.h"

_SOLVE_PHASE_SERVICES solve_phase_services = {};
