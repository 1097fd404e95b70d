#include "input/time_controls.h"

TIME_CONTROLS time_controls = {};
_OMEGA_CONTROL *omega_control = nullptr;
_AC_OUTPUT_STEPS AC_output_steps = {};
