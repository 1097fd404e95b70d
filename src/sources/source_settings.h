// The settings of the field sources that other subsystems read: the source
// and circuit records (input/source_records) and the run settings of the
// control input's own headers.
#pragma once

struct _MOTION;

#include "input/control_input.h"    // frelease
#include "input/output_controls.h"  // post_file_out
#include "input/source_records.h"
#include "input/time_controls.h"    // omega_control

// The motion with the given id; 0 gives null; an unknown id stops the run.
_MOTION *motion_pointer(int id);

// 1 when a CIRCUIT or NETWORK drives a COIL source.
extern int external_field_source_is_used_in_circuit_or_network;
