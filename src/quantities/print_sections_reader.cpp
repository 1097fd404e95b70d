// The print-card sections in the form this build handles: their count cards
// with zero counts. Anything else stops the run as not available. The
// nodal-force sections are read in quantities/nodal_force.cpp.
#include "quantities/print_sections_reader.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/output_controls.h"
#include "input/section_stub.h"

FLUX_LOOPS flux_loops = {};
CURRENT_SURFACES current_surfaces = {};

void read_flux_loop_data() {
  KavIO::readInputFile(
      ffile_control_input, "* NO_LOOPS *  READ_OPTION *\n", "%d %d",
      [] { return i1 >= 0 && i2 >= 0 && i2 <= 2; }, &i1, &i2);
  flux_loops.NO_LOOPS = i1;
  flux_loops.READ_OPTION = i2;
  if (i1 != 0) section_not_available("The flux-loop section", "a flux loop");
  flux_loops.MAG_FLUX = 0;
}

void read_current_surface_data() {
  KavIO::readInputFile(ffile_control_input, "* NO_SURFACES *\n", "%d", [] { return i1 >= 0; }, &i1);
  current_surfaces.NO_SURFACES = i1;
  if (i1 != 0) section_not_available("The current-surface section", "a current surface");
  current_surfaces.CUR_FLUX = 0;
}

void read_iron_loss_Bmax_parm() {
  section_not_available("The iron-loss parameter section", "the iron-loss computation");
}
