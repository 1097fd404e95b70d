/*
 * Reports the MOTION section as unavailable instead of reading it.
 */
#include "motion/motions_reader.h"

#include "input/section_stub.h"

void read_motions() { section_not_available("The MOTION section", "a motion"); }
