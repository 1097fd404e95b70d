#include "run/phases.h"

#include "analysis/transient_temperatures.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potentials_file.h"
#include "dofs/upwind_potentials.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_listing.h"
#include "materials/mat_property.h"
#include "dofs/mesh_reduction.h"
#include "mesh_io/binary_check.h"
#include "post/ac_output.h"
#include "post/fft_output.h"
#include "formats/ideas_post.h"
#include "post/transient_output.h"
#include "quantities/nodal_force.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/source_materials.h"

// Post-processing: restores what skipped phases would have left in memory,
// then replays the stored solutions into the listings, the result files and
// "output.json".
void post_processing(const PostProcessingView &run) {
  if (run.job.POST_PROCESSING == 0) return;
  const bool static_or_transient = run.calculation.STATIC != 0 || run.calculation.TRANSIENT != 0;

  // Restores what skipped phases would have left: the map of variables, the
  // load vectors and the current and magnet materials; then the full mesh
  // when the solve reduced it; the DC-current conductors take their parts'
  // conductivities; the temperatures of the stored steps.
  if (run.job.SOLVE_EQUATION == 0 && run.job.MAKE_SYSTEM_MATRICES == 0) {
    ffile_open(ffile_potentials, "r");
    input_potentials(ffile_potentials);
    bin_end(ffile_potentials);
    ffile_close(ffile_potentials);
    if (run.calculation.STEADY_CURRENT) restore_upwind_face_references();
    input_load_vector();
    set_mat_properties_of_current_and_magnet();
    if (run.calculation.coil_motion == 1) input_load_vector();
  } else {
    if (run.job.SOLVE_EQUATION == 0) set_mat_properties_of_current_and_magnet();
    if (run.calculation.AC != 0 && run.job.SOLVE_EQUATION == 1)
      input_load_vector();
    else if (run.calculation.coil_motion == 1)
      input_load_vector();
  }
  data_expand();
  temperatures_for_post_processing();
  set_DC_current_sigma();
  set_file_output_mats();
  // The geometry went out as an I-DEAS universal file; the element values of
  // the steps are PROSTAR tables.
  if (run.post_data_file == 11) set_PROSTAR_type();

  if (static_or_transient && run.post_file_out.POST_FFT != 0)
    transient_output_fft_control();
  else if (static_or_transient)
    transient_output_control();
  else if (run.calculation.AC != 0)
    AC_output_control();
  free_nodal_force_regions(1);
}
