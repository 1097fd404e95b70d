#include "post/output_dispatch.h"

#include <cstring>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/history.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "post/formats/output_file_type.h"
#include "post/heat_output.h"
#include "post/json/tarn_json.h"
#include "post/magnetic_output.h"
#include "post/magnetization_output.h"
#include "quantities/print_sections_reader.h"
#include "sources/field_sources.h"

double *Q_average_in_v_elements = nullptr;
double *Q_average_in_thin_conductor_elements = nullptr;
double *Q_in_mat_regions = nullptr;
double Q_total = 0.0;
double *forces_in_v_elements = nullptr;
double *nodal_forces_J_B = nullptr;
double *nodal_forces = nullptr;

namespace {

bool post_format() { return post_data_file != 0; }

bool heat_wanted() { return (post_format() && post_file_out.HEAT != 0) || print_out.HEAT != 0; }

// Outputs whose values are field quantities derived from the replayed
// solution (flux and current density, heat, forces, energies, fluxes).
struct Request {
  bool asked;
  const char *name;
};

void refuse_underived_outputs() {
  const bool f = post_format();
  const _POST_FILE_OUT &p = post_file_out;
  const Request requests[] = {
      {f && p.CURRENT != 0, "CURRENT"},
      {f && p.E != 0, "E"},
      {f && p.HEAT != 0, "HEAT"},
      {f && p.FORCE_J_B != 0, "FORCE_J_B"},
      {f && p.FORCE_NODAL != 0, "FORCE_NODAL"},
      {f && p.COIL_FORCE != 0, "COIL_FORCE"},
      {f && p.IRON_LOSS != 0, "IRON_LOSS"},
      {f && p.DISP != 0 && calculation.MOTION == 1, "DISP"},
      {print_out.A != 0, "print A"},
      {print_out.V != 0 && calculation.STATIC == 0, "print V"},
      {print_out.B_INTEG != 0, "print B_INTEG"},
      {print_out.HEAT != 0, "print HEAT"},
      {print_out.FORCE_J_B != 0, "print FORCE_J_B"},
      {print_out.FORCE_NODAL != 0, "print FORCE_NODAL"},
      {print_out.MAGNETIC_ENERGY != 0, "print MAGNETIC_ENERGY"},
      {print_out.IRON_LOSS != 0, "print IRON_LOSS"},
      {flux_loops.MAG_FLUX != 0, "MAG_FLUX"},
      {current_surfaces.CUR_FLUX != 0, "CUR_FLUX"},
  };
  if (f && p.MAGNETIC != 0) {
    if (const char *missing = magnetic_output_missing()) {
      error_message("**** MAGNETIC output: %s is not available in this build ****\n", missing);
      EXIT(1);
    }
  }
  if (f && p.MAGNETIZATION != 0) {
    if (const char *missing = magnetization_output_missing()) {
      error_message("**** MAGNETIZATION output: %s is not available in this build ****\n", missing);
      EXIT(1);
    }
  }
  for (const Request &r : requests) {
    if (!r.asked) continue;
    error_message("**** %s output: the field quantities it needs are not available in this build ****\n", r.name);
    EXIT(1);
  }
}

void stars(FILE *f) {
  for (int i = 0; i < 104; ++i) fputc('*', f);
  fputc('\n', f);
}

}  // namespace

void output_prepare() {
  refuse_underived_outputs();
  set_history_file();
  set_hist_term(&time_controls.time, "TIME");
  if (post_format() && post_file_out.MAGNETIC != 0) {
    if (post_file_out.MAGNETIC == 3)
      ffile_open(ffile_post_magnetic, "w");
    else
      post_file_open(ffile_post_magnetic, postfile_magnetic);
  }
  if (post_format() && post_file_out.MAGNETIZATION != 0)
    post_file_open(ffile_post_magnetization, postfile_magnetization);
  if (heat_wanted()) {
    const int thin = no_thin_conductor_elements;
    Q_average_in_v_elements =
        real_allocate(static_cast<unsigned long>(no_v_elements + thin), "Q_average_in_v_elements");
    Q_average_in_thin_conductor_elements = thin != 0 ? Q_average_in_v_elements + no_v_elements : nullptr;
    Q_in_mat_regions =
        real_allocate(static_cast<unsigned long>(no_mat_properties + no_smat_properties), "Q_in_mat_regions");
    set_hist_term(&Q_total, "QT");
    set_hist_term(Q_in_mat_regions, "Q");
  }
  if (post_format() && post_file_out.HEAT != 0) {
    if (post_file_out.HEAT == 2)
      ffile_open(ffile_post_heat, "w");
    else
      post_file_open(ffile_post_heat, postfile_heat);
  }
}

void print_output_file(int step, double time, double) {
  FILE *f = ffile_print_out->fp;
  stars(f);
  fprintf(f, "*                            Step No. %5d    Time %18.10e sec                             *\n", step,
          time);
  stars(f);
  fputc('\n', f);
  _addTarnJson_TagTag2("STEP", "TIME", time);
  if (post_file_out.POST_FFT == 0 && calculation.electro_static == 0 && calculation.thermal_static == 0)
    print_source_data();
  if (heat_wanted() && Q_in_mat_regions != nullptr) print_Q_average_in_elements(Q_total, Q_in_mat_regions);
  output_history();
  fflush(f);
}

void post_calculation(int step, double time, double) {
  if (!post_format()) return;
  if (post_file_out.MAGNETIC != 0) output_magnetic_file(ffile_post_magnetic->fp, step, time);
  if (post_file_out.MAGNETIZATION != 0) output_magnetization_file(ffile_post_magnetization->fp, step, time);
  if (post_file_out.HEAT != 0 && ffile_post_heat != nullptr && ffile_post_heat->fp != nullptr)
    output_heat_file(ffile_post_heat->fp, step, time, Q_average_in_v_elements);
}

void output_close() {
  ffile::close(post_data_file);
  if (post_format() && post_file_out.MAGNETIC != 0) ffile_post_magnetic = post_file_close(ffile_post_magnetic);
  if (post_format() && post_file_out.MAGNETIZATION != 0) {
    ffile_post_magnetization = post_file_close(ffile_post_magnetization);
    close_magnetization_table();
  }
  if (post_format() && post_file_out.HEAT != 0) ffile_post_heat = post_file_close(ffile_post_heat);
  if (Q_average_in_v_elements != nullptr) {
    FREE(&Q_average_in_v_elements, "Q_average_in_v_elements");
    Q_average_in_thin_conductor_elements = nullptr;
    FREE(&Q_in_mat_regions, "Q_in_mat_regions");
  }
}
