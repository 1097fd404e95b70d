// The MOTION section of the control input.
#pragma once

void read_motions();
