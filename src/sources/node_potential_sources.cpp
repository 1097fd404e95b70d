/*
 * Turns the source cards of the node-potential analyses into entries of field_sources, and later
 * turns those entries into the prescribed values of the solution. Each reader checks its card,
 * fills a data record and hands it to append_source; the kinds that prescribe values also raise
 * no_given_potentials. Once the variable lists carry their given numbers, for_each_given_value
 * walks the table and feeds the instantaneous values, the AC phasors and the membership test. The
 * readers share the global scratch variables i1 to i5, r1 and r2, so each card read overwrites
 * what the one before left there.
 */
#include "sources/node_potential_sources.h"

#include <cmath>
#include <string>

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/potential.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

namespace {

// Echoes a header line to the check file; without an open check file the text is dropped and
// reading goes on.
void np_write_check(const char *text) {
  if (ffile_check != nullptr && ffile_check->fp != nullptr) fputs(text, ffile_check->fp);
}

// A new entry of the table with the fields every node-potential kind sets.
_FIELD_SOURCE *append_source(int type, int series_no, int time_id, void *data, int &index) {
  // The entry keeps the pointer to the data record, not a copy, so callers may append first and go
  // on filling the record afterwards. The entry takes the old value of index, which is then
  // raised: with index 4 it gets 4 and the next source 5.
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series_no;
  s->index = index++;
  s->type = type;
  s->time_id = time_id;
  s->field.any = data;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->joule_loss = 0.0;
  return s;
}

// The element lines of EPOTVOL and HEATVOL: n cards "ELEM_ID VALUE".
template <class Entry>
Entry *read_element_values(int n, const char *sub_header, const char *label, int Entry::*id, double Entry::*value) {
  // The member pointers id and value let one loop fill both record types. Each card passes through
  // the globals i1 and r1, so a caller must have copied its own header values out of i1 to i4
  // before this runs.
  Entry *entries = CALLOC_T<Entry>(n, label);
  np_write_check(sub_header);
  for (int k = 0; k < n; ++k) {
    KavIO::readInputFile(
        ffile_control_input, "", "%d %lf", [] { return i1 > 0 && KavIO::allFinite({r1}); }, &i1, &r1);
    entries[k].*id = i1;
    entries[k].*value = r1;
  }
  return entries;
}

}  // namespace

const _HEAT_TRANSFER *heat_transfer_of_surface(int surface_mat_id) {
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    // The accessor gives null for other kinds of source. TYPE is tested before heat_transfer is
    // taken, because a TYPE 0 surface has temperature_given filled instead.
    const _THERMAL_BOUNDARY_SURFACE *t = thermal_boundary_surface(field_sources.data[i]);
    if (t != nullptr && t->type == 1 && t->surface_mat_id == surface_mat_id) return t->data.heat_transfer;
  }
  return nullptr;
}

// One card is the whole source. A card "EPOTSUF 3 12 1 5 0" gives series 3, surface 12, a given
// potential, time function 5 and unit type 0.
void read_electric_surface_source_data(char * /*keyword: already read*/, int &index) {
  std::string word;
  KavIO::fromReadLine(
      ffile_control_input, "* EPOTSUF  *  SERIES_NO  * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE * \n",
      "%s %d %d %d %d %d",
      [] { return i1 > 0 && i2 > 0 && (i3 == 0 || i3 == 1) && (i5 == 0 || i5 == 1); }, &word, &i1, &i2, &i3, &i4,
      &i5);
  auto *d = CALLOC_T<_ELECTRIC_POTENTIAL_SURFACE>(1, "data->field.electric_potential_surface");
  d->surface_mat_id = i2;
  d->pot_or_charge = i3;
  d->unit_type = i5;
  append_source(SOURCE_EPOTSUF, i1, i4, d, index);
  // A given surface counts as one prescribed value, however many nodes lie on it; with
  // POT_OR_CHARGE 0 nothing is prescribed and the count stays.
  if (d->pot_or_charge == 1) no_given_potentials++;
}

void read_electric_charge_in_volume_source_data(char * /*keyword: already read*/, int &index) {
  std::string word;
  _FFILE *in = ffile_control_input;
  KavIO::fromReadLine(
      in, "* EPOTVOL  * SERIES_NO *  NUM_ELEMENTS * TIME_ID * UNIT_TYPE *\n", "%s %d %d %d %d",
      [in] {
        return i1 > 0 && i2 > 0 && i3 >= 0 && (i4 == 0 || i4 == 1) && KavIO::countFits(in, "NUM_ELEMENTS", i2);
      },
      &word, &i1, &i2, &i3, &i4);
  // Copied to locals because the element cards below reuse i1; reading n or the unit type from the
  // globals afterwards would be fragile.
  const int series_no = i1, n = i2, time_id = i3, unit_type = i4;
  auto *d = CALLOC_T<_ELECTRIC_CHARGE_INPUT_DATA>(1, "data->field.electric_charge_input_data");
  d->no_elements = n;
  d->unit_type = unit_type;
  append_source(SOURCE_EPOTVOL, series_no, time_id, d, index);
  // The unit type only picks the header text here; the number is stored as read, and unit_type in
  // the record tells later code whether it is per volume or per element.
  d->element_charge = read_element_values<_ELEMENT_CHARGE>(
      n, unit_type == 1 ? "*  ELEM_ID    *   CHARGE(C/m3)    *\n" : "*  ELEM_ID    *   CHARGE(C)    *\n",
      "region->data.element_charge", &_ELEMENT_CHARGE::element_id, &_ELEMENT_CHARGE::charge);
}

void read_electric_node_source_data(char * /*keyword: already read*/, int &index) {
  std::string word;
  _FFILE *in = ffile_control_input;
  // A node count that is negative or larger than the rest of the input is
  // refused before the node list is allocated.
  KavIO::fromReadLine(
      in, "* POTNODE  *  SERIES_NO  * SURFACE_MAT_ID * NO_NODES * TIME_ID * \n", "%s %d %d %d %d",
      [in] { return i1 > 0 && i2 >= 0 && i3 >= 0 && KavIO::countFits(in, "NO_NODES", i3); }, &word, &i1, &i2, &i3,
      &i4);
  const int series_no = i1, surface = i2, n = i3, time_id = i4;
  auto *d = CALLOC_T<_ELECTRIC_POTENTIAL_NODE>(1, "data->field.electric_potential_node");
  d->surface_mat_id = surface;
  d->no_potential_nodes = n;
  append_source(SOURCE_POTNODE, series_no, time_id, d, index);
  no_given_potentials++;
  // A card with no nodes is accepted: nothing is allocated, and the loop below does not run, so
  // the list is never touched.
  if (n > 0)
    d->potential_nodes = CALLOC_T<_POTENTIAL_NODE>(n, "data->field.electric_potential_node->potential_nodes");
  np_write_check("* NODE_ID * POTENTIAL *\n");
  for (int k = 0; k < n; ++k) {
    KavIO::readInputFile(in, "", "%d %lf", [] { return i1 > 0 && KavIO::allFinite({r1}); }, &i1, &r1);
    d->potential_nodes[k].node_id = i1;
    d->potential_nodes[k].value = r1;
  }
}

// TYPE decides how many cards follow: a given temperature (0) ends after this one, heat transfer
// (1) needs a second card with the coefficient and the outside temperature.
void read_temperature_surface_source_data(char * /*keyword: already read*/, int &index) {
  std::string word;
  _FFILE *in = ffile_control_input;
  KavIO::fromReadLine(
      in, "* TEMPSUF  *  SERIES_NO  * SURFACE_MAT_ID * TYPE * TIME_ID *\n", "%s %d %d %d %d %d",
      [] { return i1 > 0 && i2 > 0 && (i3 == 0 || i3 == 1) && i5 >= 0; }, &word, &i1, &i2, &i3, &i4, &i5);
  auto *d = CALLOC_T<_THERMAL_BOUNDARY_SURFACE>(1, "data->field.thermal_boundary_surface");
  d->surface_mat_id = i2;
  d->type = i3;
  append_source(SOURCE_TEMPSUF, i1, i4, d, index);
  if (d->type == 0) {
    d->data.temperature_given =
        CALLOC_T<_TEMPERATURE_GIVEN>(1, "data->field.thermal_boundary_surface.data->temperature_given");
    // Only this branch prescribes a value and so raises the count; the early return keeps the
    // transfer card from being expected.
    d->data.temperature_given->given = 1;
    no_given_potentials++;
    return;
  }
  // The coefficient must be strictly positive, while the outside temperature may be any finite
  // number.
  KavIO::readInputFile(
      in, "* TRANSFER_COEFF * OUT_TEMPERATURE *\n", "%lf %lf",
      [] { return r1 > 0.0 && KavIO::allFinite({r1, r2}); }, &r1, &r2);
  d->data.heat_transfer = CALLOC_T<_HEAT_TRANSFER>(1, "data->field.thermal_boundary_surface.data->heat_transfer");
  d->data.heat_transfer->transfer_coeff = r1;
  d->data.heat_transfer->out_temperature = r2;
}

void read_heat_in_volume_source_data(char * /*keyword: already read*/, int &index) {
  std::string word;
  _FFILE *in = ffile_control_input;
  KavIO::fromReadLine(
      in, "* HEATVOL  * SERIES_NO *  NUM_ELEMENTS * TYPE * TIME_ID *\n", "%s %d %d %d %d",
      [in] {
        return i1 > 0 && i2 > 0 && (i3 == 0 || i3 == 1) && i4 >= 0 && KavIO::countFits(in, "NUM_ELEMENTS", i2);
      },
      &word, &i1, &i2, &i3, &i4);
  // The order differs from EPOTVOL: here TYPE is the third number and TIME_ID the fourth, there
  // the time id comes before the unit type.
  const int series_no = i1, n = i2, type = i3, time_id = i4;
  auto *d = CALLOC_T<_HEAT_INPUT_DATA>(1, "data->field.heat_input_data");
  d->no_elements = n;
  d->type = type;
  append_source(SOURCE_HEATVOL, series_no, time_id, d, index);
  d->heat_input_data = read_element_values<_ELEMENT_HEAT>(
      n, type == 0 ? "*  ELEM_ID    *   HEAT(W/m3)    *\n" : "*  ELEM_ID    *   HEAT(W)    *\n",
      "region->data.heat_input_data", &_ELEMENT_HEAT::element_id, &_ELEMENT_HEAT::heat);
}

namespace {

// The first given number of a list (0 when it has none).
int given_number(const _POTENTIAL *p) {
  // The null test sits in the loop condition, so a missing list also gives 0, which callers treat
  // as no given number since numbering starts at 1.
  for (int k = 0; p != nullptr && k < p->count; ++k)
    if (p->variables[k].type == PHI_NODE_GIVEN) return p->variables[k].no;
  return 0;
}

// Calls f(own list, source, factor) for every given value of the sources:
// a given EPOTSUF surface and a TEMPSUF surface of TYPE 0 with factor 1, a
// POTNODE node with its value.
template <class F>
void for_each_given_value(F f) {
  // The callback runs once per surface but once per node for POTNODE, so a POTNODE source without
  // nodes never reaches it. Surfaces that give a charge or a heat transfer are skipped.
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (const _ELECTRIC_POTENTIAL_SURFACE *e = electric_potential_surface(s)) {
      if (e->pot_or_charge == 1) f(e->potential, s, 1.0);
    } else if (const _ELECTRIC_POTENTIAL_NODE *n = electric_potential_node(s)) {
      for (int k = 0; k < n->no_potential_nodes; ++k) f(n->potential_nodes[k].potential, s, n->potential_nodes[k].value);
    } else if (const _THERMAL_BOUNDARY_SURFACE *t = thermal_boundary_surface(s)) {
      if (t->type == 0) f(t->data.temperature_given->potential, s, 1.0);
    }
  }
}

}  // namespace

void set_given_potentials_of_node_sources() {
  if (given_potentials == nullptr) return;
  for_each_given_value([](const _POTENTIAL *p, const _FIELD_SOURCE *s, double factor) {
    const int g = given_number(p);
    // Given numbers start at 1, the array at 0: number 3 with amplitude 5 and node value 2 stores
    // 10 in given_potentials[2]. Where two sources share a number, the later one in the table
    // wins.
    if (g >= 1 && g <= no_given_potentials) given_potentials[g - 1] = s->amplitude * factor;
  });
}

bool holds_given_values(const _FIELD_SOURCE *s) {
  bool given = false;
  // The comparison is by address, so s must be the table's own entry; a copy of it would give
  // false.
  for_each_given_value([&](const _POTENTIAL *, const _FIELD_SOURCE *t, double) { given = given || t == s; });
  return given;
}

void given_potential_phasors_of_node_sources(double *y) {
  // y must have room for 2 * no_given_potentials doubles. Clearing it first supplies the zeros for
  // the numbers that the callback skips.
  for (int g = 0; g < 2 * no_given_potentials; ++g) y[g] = 0.0;
  for_each_given_value([y](const _POTENTIAL *p, const _FIELD_SOURCE *s, double factor) {
    const int g = given_number(p);
    // A source in a circuit is treated like one without a time function, so its pair stays 0 here.
    const _TIME_EVOLUTION *e = s->in_circuit == 0 ? s->time_evolution : nullptr;
    if (g < 1 || g > no_given_potentials || e == nullptr) return;
    // The pair of number g starts at 2 * (g - 1), and the phase is in radians. For g = 2,
    // amplitude 10, phase pi/2 and factor 2, y[2] becomes about 0 and y[3] becomes 20.
    y[2 * (g - 1)] = e->amplitude * std::cos(e->phase) * factor;
    y[2 * (g - 1) + 1] = e->amplitude * std::sin(e->phase) * factor;
  });
}

void free_node_potential_source_data(_FIELD_SOURCE *s) {
  // The inner list goes first, because its pointer lives in the record that is released at the
  // end.
  if (_ELECTRIC_CHARGE_INPUT_DATA *c = electric_charge_input_data(s)) {
    FREE(&c->element_charge, "region->data.element_charge");
  } else if (_ELECTRIC_POTENTIAL_NODE *n = electric_potential_node(s)) {
    FREE(&n->potential_nodes, "data->field.electric_potential_node->potential_nodes");
  } else if (_THERMAL_BOUNDARY_SURFACE *t = thermal_boundary_surface(s)) {
    // The same TYPE test as in the reader picks the pointer that was allocated.
    if (t->type == 0)
      FREE(&t->data.temperature_given, "data->field.thermal_boundary_surface.data->temperature_given");
    else
      FREE(&t->data.heat_transfer, "data->field.thermal_boundary_surface.data->heat_transfer");
  } else if (_HEAT_INPUT_DATA *h = heat_input_data(s)) {
    FREE(&h->heat_input_data, "region->data.heat_input_data");
  } else if (electric_potential_surface(s) == nullptr) {
    // An EPOTSUF record has no inner list and falls through to the common release below; a source
    // of a kind not handled here leaves untouched.
    return;
  }
  void *data = s->field.any;
  // FREE gets the address of a local copy, so the entry's own pointer has to be cleared separately
  // or it would dangle.
  FREE(&data, "data->field");
  s->field.any = nullptr;
}
