/*
 * Writes one step of magnetization results: a value row per output element, then the closing part
 * of the data set, which depends on the post format. The element values come from a callback, so
 * the same loop serves the run's own magnetization and any substitute a caller passes. Vector
 * modes are turned to where the mesh stands and, if a post coordinate set is chosen, expressed in
 * it before the row is written. Mode 4 also fills a separate text table, whose file handle is kept
 * between steps until it is closed at the end of output.
 */
#include "post/magnetization_output.h"

#include <cmath>

#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/moving_mesh_vectors.h"
#include "quantities/post_vectors.h"
#include "quantities/element_magnetization.h"

int initial_magnetization_is_input = 0;

namespace {

_FFILE *table_file = nullptr;  // "initial_magnetization.dat"
// Keeps the refusal message to one per run, though the check is made at every mode 4 step.
bool table_refusal_noted = false;

// Opens the table for this step, truncated; null when the file is an input.
FILE *open_table(double time) {
  if (initial_magnetization_is_input != 0) {
    if (!table_refusal_noted && check_file_open())
      fputs("**** initial_magnetization.dat is an input of this run: the magnetization table is not written ****\n",
            ffile_check->fp);
    table_refusal_noted = true;
    return nullptr;
  }
  if (table_file == nullptr) table_file = ffile_create("initial_magnetization.dat", FFILE_TEXT);
  // The file object is created once, but each step closes it and reopens it with "w", so the table
  // holds only the latest step written.
  ffile_close(table_file);
  FILE *fp = ffile_open(table_file, "w");
  fprintf(fp, "Time=%12.5e\n", time);
  fputs("   No   Prop.No        Mx(T)        My(T)        Mz(T)        |M|(T)      Rate\n", fp);
  return fp;
}

}  // namespace

const char *magnetization_output_missing() {
  // These are the modes whose rows are turned in output_magnetization_file; the two lists must
  // stay in step, or turned rows would go out without this guard.
  const int mode = post_file_out.MAGNETIZATION;
  if (mode == -1 || mode == 1 || mode == 4) return moving_mesh_vectors_missing();
  return nullptr;
}

void output_magnetization_file(FILE *file, int step, double time) {
  output_magnetization_file(file, step, time, element_magnetization);
}

void output_magnetization_file(FILE *file, int step, double time, ElementMagnetizationValues values) {
  _FILE_TYPE &w = output_file_type;
  const int mode = post_file_out.MAGNETIZATION;
  // Modes 2 and 3 give three values, mode 4 adds the rate to the vector and its magnitude, and the
  // others stop at the magnitude.
  const int columns = (mode == 2 || mode == 3) ? 3 : mode == 4 ? 5 : 4;
  const bool turned = mode == -1 || mode == 1 || mode == 4;
  FILE *table = mode == 4 ? open_table(time) : nullptr;
  w.set_stored_area(no_v_elements, columns, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, step, data_M_E, time);
  if (post_file_out.ELEM_OUT != 0) {
    // The demagnetization values of magnets are titled by what they are.
    char magnetization[] = "MAGNETIZATION - MX, MY, MZ, |M|", demagnetization[] = "DEMAGNETIZATION - RATIO, PERMEANCE, KNEE";
    char *label = mode == 2 ? demagnetization : magnetization;
    w.write_eval_header(file, step, data_M_E, time, label, columns);
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (e->material == nullptr || (e->material->flags & MAT_FLAG_OUTPUT) == 0 ||
          (e->material->flags & MAT_FLAG_MAGNETIC) == 0)
        continue;
      // Zeroed first, so a component the callback leaves alone counts as zero; the fourth value is
      // the rate, which only the five-column mode 4 prints.
      double m[4] = {};
      values(e, m);
      double M[3] = {m[0], m[1], m[2]};
      if (turned) element_vector_where_mesh_stands(e, M);
      // The centre is moved with the mesh as M was, so that the conversion uses the direction and
      // the position of the same placement.
      if (turned && post_coordinate_set() != 0) {
        double position[3];
        const double *u = e->type->center;
        point_in_v_element(e, u[0], u[1], u[2], position);
        element_position_where_mesh_stands(e, position);
        to_post_coordinate(M, position);
      }
      double values[5] = {M[0], M[1], M[2], std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]), m[3]};
      // Mode 2 is judged by its first value alone, the ratio; the other modes by the magnitude. An
      // element with zero there gets no row, so readers must not expect a row per element.
      const bool written = mode == 2 ? values[0] != 0.0 : values[3] != 0.0;
      if (!written) continue;
      if (post_data_file == 4) {
        // This format takes the element shape as 300 plus the node count, so an 8-node element is
        // passed as 308.
        w.write_eval_data(file, e->number, columns, values, 300 + e->type->no_nodes);
      } else if (mode == 4) {
        w.write_eval_data(file, e->number, 5, values, e->type->no_nodes);
        if (table != nullptr) {
          fprintf(table, "%12d %12d", e->number, e->material_id);
          for (double v : values) fprintf(table, "%16.8e", v);
          fputc('\n', table);
        }
      } else {
        w.write_eval_data(file, e->number, columns, values, e->type->no_nodes);
      }
    }
    w.write_terminator2(file);
  }
  if (post_data_file == 4) {
    DUDIV_magnetization(file, time);
  } else {
    char tag[] = "MAGNET";
    w.post_data_output(file, step, tag, 50, 2, time);
  }
  // The table stays open after the step, so it is flushed here to be complete on disk before the
  // next step truncates it.
  if (table != nullptr) fflush(table);
  fflush(file);
}

void DUDIV_magnetization(FILE *file, double time) {
  DUDIV_end_step(file, time, {{post_file_out.ELEM_OUT != 0, data_M_E, 95, 0}});
}

void close_magnetization_table() {
  if (table_file == nullptr) return;
  // The pointer is kept, so a later step could reopen the same file object.
  ffile_close(table_file);
}
