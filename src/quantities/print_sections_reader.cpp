// The card of the Bmax iron-loss method. The flux-loop, current-surface and
// nodal-force sections are read in their own files.
#include "quantities/print_sections_reader.h"

#include "core/files.h"
#include "core/kav_io.h"
#include "input/output_controls.h"
#include "materials/iron_loss_parameters.h"

void read_iron_loss_Bmax_parm() {
  IRON_LOSS_CALC &c = iron_loss_calc;
  if (post_file_out.POST_FFT != 0) {
    c.FREQUENCY = fft_control != nullptr ? fft_control->FREQUENCY : 0.0;
    c.ALPHA = c.BETA = c.GAMMA = 2.0;
    return;
  }
  KavIO::readInputFile(
      ffile_control_input, "* FREQUENCY * ALPHA * BETA * GAMMA *\n", "%lf %lf %lf %lf",
      [] { return r1 > 0.0 && r2 >= 0.0 && r3 >= 0.0 && r4 >= 0.0 && KavIO::allFinite({r1, r2, r3, r4}); }, &r1, &r2,
      &r3, &r4);
  // An exponent of 0 stands for the classical square law.
  const auto exponent = [](double e) { return e == 0.0 ? 2.0 : e; };
  c.FREQUENCY = r1;
  c.ALPHA = exponent(r2);
  c.BETA = exponent(r3);
  c.GAMMA = exponent(r4);
}
