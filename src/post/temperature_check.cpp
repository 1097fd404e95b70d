/*
 * Writes one self-contained result file, from header to footer, at step 1 and the given time. For
 * each model in the chain the element rows come first and the node rows follow, each block ended
 * by its own terminator. The rows go through the shared output_file_type writer, so the calls must
 * keep the order that the format expects.
 */
#include "post/temperature_check.h"

#include <cstdio>

#include "core/files.h"
#include "core/written_files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"

namespace {

constexpr int ELEMENT_TEMPERATURE_DATA = 21, NODE_TEMPERATURE_DATA = 22;

}  // namespace

void debug_write_node_and_element_temperature(_MESHED_MODEL *models, double t) {
  if (calculation.TEMP_DEPEND == 0 || !result_writers_built() || shared_result_file()) return;
  FILE *file = fopen_dir("temperature_check", "w");
  if (file == nullptr) {
    // A file that cannot be opened costs only this debug output: the message is given and the
    // caller carries on.
    error_message("**** file temperature_check cannot be written ****\n");
    return;
  }
  _FILE_TYPE &w = output_file_type;
  w.write_file_header(file, 0);
  w.set_stored_area(no_v_elements, 2, no_nodes, 1, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, 1, ELEMENT_TEMPERATURE_DATA, t);
  char element_label[] = "ELEMENT - QX, QY, QZ, |Q|";
  w.write_eval_header(file, 1, ELEMENT_TEMPERATURE_DATA, t, element_label, 2);
  char node_label[] = "NODE - QX, QY, QZ, |Q|, PHI";
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT *e = &m->v_elements[i];
      double value = 0.0;
      // A negative result marks an element without temperature-dependent conductivity, which gets
      // no row; the value filled in here is not used further.
      if (t_depend_sigma_of_element(e, &value) < 0) continue;
      // Called before the conductivity is read below, because elements share their material and
      // the row needs the value belonging to this element's temperature.
      const double T = get_t_depend_sigma_at_a_temp(e);
      if (T == 0.0) continue;
      const _MAT_PROPERTY *material = e->material;
      // A material without a conductivity property is written with 0.0, so the row still holds two
      // values.
      double values[2] = {T, material->sigma != nullptr ? material->sigma->value() : 0.0};
      w.write_eval_data(file, e->number, 2, values, e->type->no_nodes);
    }
    w.write_terminator2(file);
    w.write_nval_header(file, 1, NODE_TEMPERATURE_DATA, t, node_label, 1);
    for (int i = 0; i < m->no_nodes; i++) {
      const _NODE *node = &m->nodes[i];
      // The null test has to come first, as nodes without a temperature have no value to read; a
      // stored 0.0 is left out like an absent one.
      if (node->temperature == nullptr || *node->temperature == 0.0) continue;
      double T = *node->temperature;
      w.write_nval_data(file, node->number, 1, &T);
    }
    w.write_terminator2(file);
  }
  w.write_file_footer(file);
  char tag[] = "TEMP";
  w.post_data_output(file, 1, tag, 210, 2, t);
  fclose_written(file, "temperature_check");
}
