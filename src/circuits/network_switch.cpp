/*
 * Reads switch cards with their on and off windows and gives the resistance of a switch at a given
 * time. readSwitch creates the element and its timing; make_switch_timing scales the windows and
 * derives a tiny time offset from them, which getSwitchResistance uses to look just before or
 * after an instant. If a time id is given, resolve_switch_time_evolution must run before the first
 * resistance query, because the query passes the resolved pointer on.
 */
#include "circuits/network_switch.h"

#include <string>

#include "circuits/network.h"
#include "core/allocate.h"
#include "core/kav_io.h"
#include "sources/time_evolutions.h"

SwitchTiming *make_switch_timing(int no_data, const double *on, const double *off, double cycle, int phase_op,
                                 int time_id) {
  auto *s = new SwitchTiming();
  s->noData = no_data;
  s->onTimes = new double[no_data];
  s->offTimes = new double[no_data];
  s->cycle = cycle;
  s->phaseOp = phase_op;
  s->timeId = time_id;
  s->useTimeId = time_id != 0 ? 1 : 0;
  // Phase input is in degrees of the cycle: with a cycle of 0.02, an on time of 90 becomes 0.005.
  const double scale = phase_op == 1 ? cycle / 360.0 : 1.0;
  for (int k = 0; k < no_data; k++) {
    s->onTimes[k] = on[k] * scale;
    s->offTimes[k] = off[k] * scale;
  }
  // Finds the smallest nonzero gap between switching times. Zero gaps are ignored, but a negative
  // one wins and makes the offset negative, which read_network_data uses to reject the card.
  // Windows 0 to 5 and 10 to 15 in a cycle of 20 give a gap of 5 and an offset of 5e-10.
  double d = 1e10;
  auto take = [&d](double v) {
    if (v != 0.0 && v < d) d = v;
  };
  for (int k = 0; k < no_data; k++) {
    take(s->offTimes[k] - s->onTimes[k]);
    if (k + 1 < no_data) take(s->onTimes[k + 1] - s->offTimes[k]);
  }
  if (cycle != 0.0) {
    take(s->onTimes[0]);
    take(cycle - s->offTimes[no_data - 1]);
  }
  s->offset = d * 1e-10;
  return s;
}

namespace {

SwitchTiming *readSwitchTiming(_FFILE *in) {
  int no_data = 0, phase_op = 0, time_id = 0;
  double cycle = 0.0;
  KavIO::readInputFile(
      in, "* NO_DATA * CYCLE * PHASE_OP *  TIME_ID *\n", "%d %lf %d %d",
      [&] {
        return no_data > 0 && KavIO::allFinite({cycle}) && cycle >= 0.0 &&
               (phase_op == 0 || (phase_op == 1 && cycle > 0.0)) && time_id >= 0;
      },
      &no_data, &cycle, &phase_op, &time_id);
  KavIO::requireCount(in, "NO_DATA", no_data);
  std::vector<double> on(no_data), off(no_data);
  if (KavIO::checkfout_ != nullptr) fputs("* ON_TIME   *   OFF_TIME  *\n", KavIO::checkfout_);
  for (int k = 0; k < no_data; k++) {
    double a = 0.0, b = 0.0;
    // Windows must be in rising order without touching, so the gaps inside the list are positive.
    KavIO::readInputFile(
        in, "", "%lf %lf", [&] { return KavIO::allFinite({a, b}) && a < b && (k == 0 || a > off[k - 1]); }, &a, &b);
    on[k] = a;
    off[k] = b;
  }
  return make_switch_timing(no_data, on.data(), off.data(), cycle, phase_op, time_id);
}

}  // namespace

_NETWORK_ELEMENT *readSwitch(_FFILE *ffile) {
  std::string word;
  int id = 0, node1 = 0, node2 = 0;
  double on_res = 0.0, off_res = 0.0;
  KavIO::fromReadLine(
      ffile, "*SWITCH  * ID * NODE1 * NODE2 * ON_RES * OFF_RES *\n", "%s %d %d %d %lf %lf",
      [&] {
        return id > 0 && node1 > 0 && node2 > 0 && node1 != node2 && KavIO::allFinite({on_res, off_res}) &&
               0.0 <= on_res && on_res <= off_res;
      },
      &word, &id, &node1, &node2, &on_res, &off_res);
  _NETWORK_ELEMENT *e = new_network_element(id, NETWORK_SWITCH);
  e->INITIAL_VOLTAGE = NETWORK_UNSET_VOLTAGE;
  set_nodes_to_element(e, node1, node2);
  auto *s = new NetworkSwitch();
  s->onRes = on_res;
  s->offRes = off_res;
  e->network_switch = s;
  s->timing = readSwitchTiming(ffile);
  return e;
}

double getSwitchResistance(const NetworkSwitch *s, double t, int shift) {
  const SwitchTiming *w = s->timing;
  double p;
  if (w->useTimeId == 1) {
    p = time_function(t, w->timeEvolution, 1);
  } else {
    // The half offset moves the query off a switching instant, where the closed windows below
    // would report "on" from both sides.
    p = t;
    if (shift == 1) p += 0.5 * w->offset;
    if (shift == -1) p -= 0.5 * w->offset;
  }
  // Folds the time into one period, with both 0 and the full cycle left as they are. For a cycle
  // of 10, 23 becomes 3 and -4 becomes 6.
  if (w->cycle != 0.0) {
    while (p < 0.0) p += w->cycle;
    while (p > w->cycle) p -= w->cycle;
  }
  for (int k = 0; k < w->noData; k++)
    if (w->onTimes[k] <= p && p <= w->offTimes[k]) return s->onRes;
  return s->offRes;
}

void resolve_switch_time_evolution(NetworkSwitch *s) {
  s->timing->timeEvolution = time_evolution_pointer(s->timing->timeId);
}

// Frees the timing and its two arrays along with the switch; the time evolution is only pointed to
// and is left alone.
void delete_network_switch(NetworkSwitch *s) {
  if (s == nullptr) return;
  if (s->timing != nullptr) {
    delete[] s->timing->onTimes;
    delete[] s->timing->offTimes;
    delete s->timing;
  }
  delete s;
}
