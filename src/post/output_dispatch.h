// The per-step output dispatch shared by the replay drivers: opening the
// result files, the printed tables and HISTORY line of a step, the result
// data sets of an output step, and closing (which writes "output.json").
#pragma once

#include <utility>
#include <vector>

struct _FFILE;

// Result arrays of a step (null while not in use).
extern double *Q_average_in_v_elements;              // per volume element, then per thin conductor
extern double *Q_average_in_thin_conductor_elements; // its thin-conductor part
extern double *Q_in_mat_regions;                     // per material, then per surface material
extern double Q_total;
extern double *forces_in_v_elements;                 // 3 per volume element
extern double *nodal_forces_J_B;                     // 3 per node
extern double *nodal_forces;                         // 3 per node
// 3 per thin-conductor element, in non-static runs with thin conductors.
extern double *J_B__forces_in_thin_conductor_elements;
extern double *nodal_forces_in_thin_conductor_elements;

// Stops the run, with a message naming the switch, when an output that the
// switches ask for needs field quantities this build cannot derive. Decided
// from the settings of the control input (a property of the material section
// stands for its elements), so that it can run before pre-processing; the
// mesh counts, once read, refine it.
void refuse_unbuilt_outputs();
// Opens the result files that the output switches ask for, allocates the
// result arrays and binds the HISTORY terms. It checks the outputs again
// (refuse_unbuilt_outputs) before any result file is opened. With a format of
// one shared result file (HyperView) that file is opened here and the result
// handles point at it.
void output_prepare();
// The heat and force arrays of the switches and the HISTORY terms of the
// heat (part of output_prepare, for drivers that open their files
// themselves), and their release (part of output_close).
void output_prepare_arrays();
void output_release_arrays();
// The coil forces of COIL_FORCE that print_output_file computes and prints
// (and post_calculation writes for meshed coils), made and released for
// drivers that open their files themselves (parts of output_prepare and
// output_close, which also open and close "COIL_force").
void output_prepare_coil_forces();
void output_release_coil_forces();
// The element shares of the nodal forces that print_output_file fills.
double *nodal_force_element_shares();
// Printed tables of one step, the step's time in the JSON document and the
// HISTORY line; fills the heat and force arrays that the result files of the
// same step write, so it runs before post_calculation of that step.
void print_output_file(int step, double time, double dt);
// Result-file data sets of one output step.
void post_calculation(int step, double time, double dt);
// Writes the JSON document, closes the result files, releases the arrays.
void output_close();
// The flux loops and current surfaces tied to the mesh before a replay, and
// their files closed after it (parts of output_prepare and output_close).
void prepare_flux_and_current_surfaces();
void close_flux_and_current_surfaces();


// The shared result file of one harmonic order (formats of one result file,
// CADAS and HyperView): "post.cad<order>" or "post.hwascii<order>" (with its
// header) is opened, and ffile_CADAS_post and the given result handles point
// at it until it is closed, which restores them.
struct SharedOrderFile {
  _FFILE *record = nullptr;
  _FFILE *saved_shared = nullptr;
  std::vector<std::pair<_FFILE **, _FFILE *>> saved;
};
void open_shared_order_file(SharedOrderFile &file, int order, const std::vector<_FFILE **> &handles);
void close_shared_order_file(SharedOrderFile &file);

// The period-average replays (static and transient runs with AVERAGE) with
// the formats of one result file: "post.cad" or "post.hwascii" (with its
// header) is opened and the heat and magnetization handles point at it;
// the iron loss writes there too. Closing restores the handles. Without
// such a format both do nothing and return false.
bool open_shared_average_file();
void close_shared_average_file();
// CADAS frames the data sets of one averaged period as a step.
void shared_average_step_begin(int step, double time);
void shared_average_step_end();
// The run's one result file of those formats ("post.cad", "post.hwascii"
// with its header), every result handle pointing at it; the close clears them.
void open_shared_result_file();
void close_shared_result_file();
