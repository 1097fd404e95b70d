// The TIME section of the control input.
#include <cmath>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "expression/parser.h"
#include "input/calculation.h"
#include "motion/dynamic_motion.h"
#include "sources/iter_data.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSectionTwoPi = 6.283185307179586;

// Set once the first sinusoid of an older input release has set the AC
// frequency.
short ac_flag = 0;

void read_wave_form(_TIME_EVOLUTION *e) {
  _FFILE *in = ffile_control_input;
  double c[7] = {0, 0, 0, 0, 0, 0, 0};
  KavIO::readInputFile(in, "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n",
                       "%lf %lf %lf %lf %lf %lf %lf",
                       [&] { return KavIO::allFinite({c[0], c[1], c[2], c[3], c[4], c[5], c[6]}); }, &c[0], &c[1],
                       &c[2], &c[3], &c[4], &c[5], &c[6]);
  double texp = 0, tcycle = 0, phase_deg = 0;
  // A period or time constant of 0 divides by zero under any non-zero
  // coefficient that uses it.
  KavIO::readInputFile(
      in, "*  TEXP   *   TCYCLE  *    PHASE4   *\n", "%lf %lf %lf",
      [&] {
        if (!(texp >= 0 && tcycle >= 0) || !KavIO::allFinite({texp, tcycle, phase_deg})) return false;
        if (texp == 0 && (c[2] != 0 || c[5] != 0 || c[6] != 0)) return false;
        if (tcycle == 0 && (c[3] != 0 || c[4] != 0 || c[5] != 0 || c[6] != 0)) return false;
        return true;
      },
      &texp, &tcycle, &phase_deg);
  auto *w = CALLOC_T<_WAVE_FORM>(1, "wave_form");
  w->C0 = c[0];
  w->C1 = c[1];
  w->C2 = c[2];
  w->C3 = c[3];
  w->C4 = c[4];
  w->C5 = c[5];
  w->C6 = c[6];
  w->TEXP = texp;
  w->TCYCLE = tcycle;
  const double p = phase_deg * kPi / 180.0;
  w->PHASE = p;
  e->phase = p;
  e->amplitude = c[4];
  e->omega = tcycle != 0.0 ? kSectionTwoPi / tcycle : 0.0;
  // The phase shifts the trigonometric pair: C3 sin(wt + p) + C4 cos(wt + p)
  // = (C3 cos p - C4 sin p) sin(wt) + (C3 sin p + C4 cos p) cos(wt). With
  // C3 = 0 this is C4 cos(wt + p).
  if (p != 0.0 && c[3] == 0.0) {
    w->C3 = -c[4] * std::sin(p);
    w->C4 = c[4] * std::cos(p);
  } else if (p != 0.0) {
    w->C3 = c[3] * std::cos(p) - c[4] * std::sin(p);
    w->C4 = c[3] * std::sin(p) + c[4] * std::cos(p);
  }
  e->form.wave_form = w;
}

void read_time_table(_TIME_EVOLUTION *e) {
  _FFILE *in = ffile_control_input;
  int n = 0;
  double cycle = 0;
  KavIO::readInputFile(in, "* NO_TIME_POINTS * CYCLE *\n", "%d %lf", [&] { return n >= 2 && cycle >= 0; }, &n,
                       &cycle);
  KavIO::requireCount(in, "NO_TIME_POINTS", n);
  auto *table = CALLOC_T<_TIME_TABLE>(1, "time_table");
  table->n = n;
  table->cycle = cycle;
  table->time = real_allocate(n, "time_table.time");
  table->value = real_allocate(n, "time_table.value");
  e->form.time_table = table;
  if (ffile_check && ffile_check->fp) fputs("*   Time (sec)   *   Value  *\n", ffile_check->fp);
  for (int i = 0; i < n; ++i)
    KavIO::readInputFile(
        in, "", "%lf %lf", [&] { return KavIO::allFinite({table->time[i], table->value[i]}); }, &table->time[i],
        &table->value[i]);
  double smallest = 1e10;
  for (int i = 0; i + 1 < n; ++i) {
    double step = table->time[i + 1] - table->time[i];
    if (step != 0.0 && step < smallest) smallest = step;
  }
  table->shift = 1e-10 * smallest;
}

void read_sinusoid(_TIME_EVOLUTION *e) {
  double amplitude = 0, tcycle = 0, phase_deg = 0;
  KavIO::readInputFile(ffile_control_input, "*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n", "%lf %lf %lf",
                       [&] { return tcycle > 0 && KavIO::allFinite({amplitude, tcycle, phase_deg}); }, &amplitude,
                       &tcycle, &phase_deg);
  e->amplitude = amplitude;
  e->phase = phase_deg * kPi / 180.0;
  const bool ac = calculation.AC != 0;
  if (ac && frelease >= 7.9 && omega_control != nullptr) {
    e->omega = omega_control->omega;
  } else {
    e->omega = kSectionTwoPi / tcycle;
  }
  if (ac && frelease < 7.9 && ac_flag == 0 && omega_control != nullptr) {
    omega_control->FREQUENCY = 1.0 / tcycle;
    omega_control->omega = e->omega;
    ac_flag = 1;
  }
  auto *w = CALLOC_T<_WAVE_FORM>(1, "wave_form");
  w->C3 = -(amplitude * std::sin(e->phase));
  w->C4 = amplitude * std::cos(e->phase);
  w->TCYCLE = kSectionTwoPi / e->omega;
  e->form.wave_form = w;
  e->type = TIME_EVOLUTION_WAVE_FORM;
}

void read_psim_input(_TIME_EVOLUTION *e) {
  int psim_id = 0, psim_out_id = 0;
  KavIO::readInputFile(ffile_control_input, "* PSIM_ID* PSIM_OUT_ID \n", "%d %d",
                       [&] { return psim_id >= 1 && psim_out_id >= 0; }, &psim_id, &psim_out_id);
  auto *psim = CALLOC_T<_PSIM_DATA>(1, "psim");
  psim->psim_id = psim_id;
  psim->psim_out_id = psim_out_id;
  e->form.psim = psim;
  time_evolutions.no_psim_inputs += 1;
  if (psim_out_id != 0) time_evolutions.no_psim_outputs += 1;
  PSIM_coupling_simulation = 1;
}

// A mechanical system: its value is the body's position. A co-simulated
// body counts its input and output links with the co-simulator's.
void read_mechanical_system(_TIME_EVOLUTION *e) {
  _DYNAMIC_MOTION *body = read_dynamic_motion_data();
  e->form.dynamic_motion = body;
  time_evolutions.no_psim_inputs += (body->psim_in != 0) + (body->psim_const_f_in != 0);
  time_evolutions.no_psim_outputs += (body->psim_force_out != 0) + (body->psim_pos_out != 0) + (body->psim_v_out != 0);
}

}  // namespace

void reset_time_variation_reader() { ac_flag = 0; }

// An expression of t: the definition lines up to the one ending with ";;",
// compiled with the one external variable "t". The lines the expression
// reader consumed are counted with the control input's lines, so that later
// card numbers stay right.
static void read_expression(_TIME_EVOLUTION *e) {
  _FFILE *in = ffile_control_input;
  if (check_file_open()) fputs("* FUNCTION f(t) * t(sec) *\n", ffile_check->fp);
  int lines = 0;
  e->form.expression = parse_equation(in->fp, "t", nullptr, nullptr, nullptr, &lines);
  in->line_count += lines;
}

void read_time_variation() {
  _FFILE *in = ffile_control_input;
  // The entries of this section (and of its plasma-current tables) start
  // here; a reader that reads another control input may find older ones.
  const int first_entry = time_evolutions.count;
  int no_data = 0, no_plasma_points = 0;
  KavIO::readInputFile(in, "* NO_DATA *\n", "%d %d", [&] { return no_data >= 1; }, &no_data, &no_plasma_points);
  if (no_plasma_points != 0) read_ITER_plasma_current_data(no_plasma_points);
  time_evolutions.no_psim_inputs = 0;
  time_evolutions.no_psim_outputs = 0;
  for (int i = 0; i < no_data; ++i) {
    int time_id = 0, option = 0;
    KavIO::readInputFile(
        in, "* TIME_ID * OPTION *\n", "%d %d",
        [&] {
          return time_id >= 1 &&
                 (option == 0 || option == 1 || option == 2 || option == 3 || option == 4 || option == 11);
        },
        &time_id, &option);
    // A look-up takes the first entry of an id: a second one would never be
    // used.
    for (int k = first_entry; k < time_evolutions.count; ++k) {
      if (time_evolutions.data[k]->time_id != time_id) continue;
      error_message("**** TIME_ID %d is defined twice: every time function needs an id of its own ****\n", time_id);
      KavIO::readInputFileError(in);
    }
    _TIME_EVOLUTION *e = allocate_time_evolution();
    e->time_id = time_id;
    e->type = option;
    switch (option) {
      case 0: read_wave_form(e); break;
      case 1: read_time_table(e); break;
      case 2: read_sinusoid(e); break;
      case 3: read_mechanical_system(e); break;
      case 11: read_expression(e); break;
      default: read_psim_input(e); break;
    }
  }
}
