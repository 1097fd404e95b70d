// The control input of a run: the run cards of input/ and then the section of
// each subsystem, in their fixed order.
#pragma once

// Reads the whole control input ("input" unless the command line names
// another file). Every input error ends the run.
void read_control_input();
