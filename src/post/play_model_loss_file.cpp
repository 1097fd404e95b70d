/*
 * Turns the energy change that each play-model element gathered over an averaging period into a
 * listing and, when asked, a result-file data set of loss density and loss. The output function
 * runs once per period: it prints first, then writes the element rows and closes the set in the
 * way the format needs. Both outputs come before the sums are cleared, since the next period
 * starts from them.
 */
#include "post/play_model_loss_file.h"

#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "post/output_dispatch.h"
#include "quantities/play_model_iron_loss.h"

namespace {

constexpr int IRON_LOSS_DATA = 19;  // data kind of the iron-loss data set

// Formats 0 and 3 get no data set even with IRON_LOSS 2; the listing does not depend on this test.
bool writes_data_set() {
  return post_file_out.IRON_LOSS == 2 && post_data_file != 0 && post_data_file != 3;
}

// DUDIV: the stored element rows as the hysteresis loss density (data kind
// 109) and loss (110) of the element blocks; the set has no node values.
void DUDIV_play_model_iron_loss(FILE *file, double time) {
  const bool elements = post_file_out.ELEM_OUT != 0;
  DUDIV_end_step(file, time, {{elements, data_Hysteresis_E, 94, 0}, {elements, data_Hysteresisvol_E, 94, 1}});
}

}  // namespace

void output_PlayModel_iron_loss_file(int step, double time, double period) {
  if (print_out.IRON_LOSS != 0) print_magnetic_energy_in_a_cycle(period);
  if (writes_data_set()) {
    FILE *f = (shared_result_file() ? ffile_CADAS_post : ffile_post_iron_loss)->fp;
    _FILE_TYPE &w = output_file_type;
    w.set_stored_area(no_v_elements, 2, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
    w.write_step(f, step, IRON_LOSS_DATA, time);
    char label[] = "IRON_LOSS - Q-J, Q-H, DENS(Q-J), DENS(Q-H)";
    w.write_eval_header(f, step, IRON_LOSS_DATA, time, label, 2);
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!play_model_loss_element(*e)) continue;
      // An energy change of 0.5 J over a period of 0.02 s gives 25 W; in a volume of 0.001 m3 the
      // density is 25000 W/m3. The period must not be zero.
      const double loss = play_model_element_energy_change(i) / period;
      double values[2] = {loss / e->volume, loss};
      // Format 4 takes the node count offset by 300, so an element of 8 nodes is passed as 308.
      const int n = e->type->no_nodes;
      w.write_eval_data(f, e->number, 2, values, post_data_file == 4 ? 300 + n : n);
    }
    w.write_terminator2(f);
    if (post_data_file == 4) {
      DUDIV_play_model_iron_loss(f, time);
    } else {
      char tag[] = "IRON_LOSS";
      w.post_data_output(f, step, tag, 190, 0, time);
    }
    fflush(f);
  }
  // Done even when no data set was written, otherwise this period's energy would be counted again
  // in the next.
  clear_play_model_loss_sums();
}
