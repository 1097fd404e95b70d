// The print-card sections in the form this build handles: their count cards
// with zero counts. Anything else stops the run as not available. The
// nodal-force sections are read in quantities/nodal_force.cpp.
#include "quantities/print_sections_reader.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/output_controls.h"
#include "input/section_stub.h"

void read_iron_loss_Bmax_parm() {
  section_not_available("The iron-loss parameter section", "the iron-loss computation");
}
