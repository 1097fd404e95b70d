// Reader of the CIRCUIT section and the rotor marking of its supplies.
#include "circuits/circuit_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "sources/DC_current.h"
#include "sources/internal_current.h"
#include "sources/field_sources.h"
#include "sources/phi_coil.h"
#include "sources/s_def_coil.h"
#include "sources/source_settings.h"

namespace {

// Writes nothing when no check file is open, so callers need no test of their own.
void write_check(const char *text) {
  if (ffile_check != nullptr && ffile_check->fp != nullptr) fputs(text, ffile_check->fp);
}

// Message to standard error and the check file, then the stop.
[[noreturn]] void stop_with(const char *text) {
  // The text goes through "%s" so that a percent sign in it is not taken as a format.
  error_message("%s", text);
  EXIT(1);
}

// Asks for at least one element, so a count of zero never becomes a request for zero bytes.
// Callers rely on the zero fill: matrix entries that the input leaves out stay 0.
template <class T>
T *zeroed(long count, const char *name) {
  return static_cast<T *>(CALLOC(count > 0 ? count : 1, sizeof(T), name));
}

// Releases the arrays of an earlier block and the circuit marks of its sources.
void release_earlier_block() {
  // The marks have to be cleared before the arrays go, since the loop walks field_sources. It uses
  // the old no_series, so the new counts may be stored only after this call.
  for (int k = 0; circuit.flag == 1 && k < circuit.no_series && circuit.field_sources != nullptr; ++k)
    if (circuit.field_sources[k] != nullptr) circuit.field_sources[k]->in_circuit = 0;
  FREE(&circuit.coil_ids, "circuit.coil_ids");
  FREE(&circuit.field_sources, "circuit.field_sources");
  FREE(&circuit.power_supplies, "circuit.power_supplies");
  FREE(&circuit.external_inductance, "circuit.external_inductance");
  FREE(&circuit.external_resistance, "circuit.external_resistance");
  FREE(&circuit.inductance, "circuit.inductance");
  FREE(&circuit.resistance, "circuit.resistance");
  FREE(&circuit.power_supply_inductance, "circuit.power_supply_inductance");
  FREE(&circuit.power_supply_resistance, "circuit.power_supply_resistance");
  FREE(&circuit.own_current_resistance, "circuit.own_current_resistance");
  FREE(&circuit.connection_matrix.matrix, "circuit.connection_matrix.matrix");
}

// One list of count values, 10 on every line but the last, each divided by
// the circuit's scale, into row[0..count-1].
void read_value_row(int count, double *row, double divisor) {
  _FFILE *in = ffile_control_input;
  double v = 0.0;
  for (int k = 0; k < count; ++k) {
    KavIO::readNInputsFile(in, "", "%lf", [] { return true; }, count, k, v, 10);
    row[k] = v / divisor;
  }
}

// External matrix by its input form: 0 lower triangle by rows, 1 diagonal, 2 none.
void read_external_matrix(int form, int n, double *m) {
  // Row i of the triangle holds i + 1 values, so n = 3 reads lists of 1, 2 and 3 values into the
  // start of each row.
  if (form == 0) {
    for (int i = 0; i < n; ++i) read_value_row(i + 1, m + static_cast<long>(i) * n, circuit.scale);
  } else if (form == 1) {
    double *diagonal = zeroed<double>(n, "work in read_circuit_data");
    read_value_row(n, diagonal, circuit.scale);
    // Only the diagonal is written; the other entries keep the zeros that the array was allocated
    // with.
    for (int i = 0; i < n; ++i) m[static_cast<long>(i) * n + i] = diagonal[i];
    FREE(&diagonal, "work in read_circuit_data");
  }
  // Copies the lower triangle into the upper one, which makes the matrix symmetric. For forms 1
  // and 2 this copies zeros only.
  for (int i = 0; i < n; ++i)
    for (int k = i + 1; k < n; ++k) m[static_cast<long>(i) * n + k] = m[static_cast<long>(k) * n + i];
}

}  // namespace

// Scales the parts in place, with the unit taken before the loop because the loop overwrites the
// value it comes from. Parts of 5, -5 and 10 become 1, -1 and 2. After that the unit is 1, so a
// repeated call divides by 1.
void take_unit_current(_FIELD_SOURCE *s) {
  if (!carries_own_current(s->type)) return;
  // The size of the first part's CURRENT is the unit; its sign stays, so
  // that a part given CURRENT -1 carries the series current the other way.
  const double unit = std::fabs(own_current(s));
  auto share = [&](double &current) { current = unit != 0.0 ? current / unit : 1.0; };
  _VOLUME_DOMAINS *d = s->type == SOURCE_DCCURR     ? s->field.dc_current
                       : s->type == SOURCE_SDEFCOIL ? s->field.s_def_coil
                       : s->type == SOURCE_PHICOIL  ? s->field.phi_coil
                                                    : internal_current_domains(s);
  for (int i = 0; d != nullptr && i < d->no_domains; ++i) {
    void *part = d->domains[i].part;
    if (part == nullptr) continue;
    if (s->type == SOURCE_ELMCUR) {
      // The first region's element current is the unit.
      share(static_cast<_INTERNAL_CURRENT_REGION *>(part)->current);
    } else if (s->type == SOURCE_DCCURR) {
      // Here part points to an array of no_parts entries, whereas in the other branches it is a
      // single record for the domain.
      auto *parts = static_cast<_DC_CURRENT_PART *>(part);
      for (int p = 0; p < d->domains[i].no_parts; ++p) share(parts[p].current);
    } else if (s->type == SOURCE_SDEFCOIL) {
      share(static_cast<_S_DEF_COIL_PART *>(part)->CURRENT);
    } else {
      share(static_cast<_PHI_COIL_PART *>(part)->CURRENT);
    }
  }
}

void take_ampere_unit_of_ELMCUR_density_series() {
  // Goes through all field sources rather than the circuit's own list and selects by the
  // in_circuit mark, so it does not depend on the record `circuit`.
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    _VOLUME_DOMAINS *d = internal_current_domains(s);
    if (s->in_circuit == 0 || d == nullptr || d->no_domains < 1 || d->domains[0].part == nullptr ||
        static_cast<_INTERNAL_CURRENT_REGION *>(d->domains[0].part)->option != 1)
      continue;
    double I = 0.0;
    // When no series current can be found, or it is zero, the densities stay as they are; dividing
    // by zero would spoil them.
    if (!ELMCUR_series_current(s, nullptr, &I) || I == 0.0) continue;
    // Dividing by the magnitude keeps the direction of flow. If density 1 drives 0.02 A through
    // the ends, it becomes 50 and the series then carries 1 A.
    for (int k = 0; k < d->no_domains; ++k)
      if (auto *region = static_cast<_INTERNAL_CURRENT_REGION *>(d->domains[k].part)) region->current /= std::fabs(I);
  }
}

namespace {

// One block after its count card (already read into the arguments).
void read_block(int n, int P, int in_ind, int in_res, int in_con) {
  // The cards are read in a fixed order: series ids, external inductance, external resistance,
  // connection matrix, supplies. circuit.scale must be set beforehand, because the external
  // matrices are divided by it while they are read.
  _FFILE *in = ffile_control_input;
  const long nn = static_cast<long>(n) * n, pp = static_cast<long>(P) * P;
  circuit.coil_ids = zeroed<int>(n, "circuit.coil_ids");
  circuit.field_sources = zeroed<_FIELD_SOURCE *>(n, "circuit.field_sources");
  circuit.power_supplies = zeroed<_POWER_SUPPLY>(P, "circuit.power_supplies");
  circuit.external_inductance = zeroed<double>(nn, "circuit.external_inductance");
  circuit.external_resistance = zeroed<double>(nn, "circuit.external_resistance");
  circuit.inductance = zeroed<double>(nn, "circuit.inductance");
  circuit.resistance = zeroed<double>(nn, "circuit.resistance");
  circuit.power_supply_inductance = zeroed<double>(pp, "circuit.power_supply_inductance");
  circuit.power_supply_resistance = zeroed<double>(pp, "circuit.power_supply_resistance");
  // One row per series with a column for each field source of the model, not just those in the
  // circuit, and at least one column.
  circuit.own_current_resistance =
      zeroed<double>(static_cast<long>(n) * std::max(field_sources.no_field_sources, 1), "circuit.own_current_resistance");
  circuit.connection_matrix.matrix = zeroed<double>(static_cast<long>(n) * P, "circuit.connection_matrix.matrix");
  int *ids = circuit.coil_ids;
  KavIO::readNInputsFile(
      in, "* SERIES_IDS *\n", "%d",
      [&] {
        for (int k = 0; k < n; ++k)
          if (ids[k] <= 0) return false;
        return true;
      },
      n, ids, 0);
  write_check("* SERIES_EXTERNAL_INDUCTANCE *\n");
  read_external_matrix(in_ind, n, circuit.external_inductance);
  write_check("* SERIES_EXTERNAL_RESISTANCE *\n");
  read_external_matrix(in_res, n, circuit.external_resistance);
  write_check("*  CONNECTION_MATRIX *\n");
  // The card's flag runs the other way from the record's: 0 on the card means that a matrix
  // follows. With 1 the array stays zero and circuit_connection answers with the identity instead.
  circuit.connection_matrix.given = in_con == 0 ? 1 : 0;
  // Each row has one value per supply. The divisor 1.0 keeps the coefficients out of the circuit's
  // scaling.
  if (in_con == 0)
    for (int s = 0; s < n; ++s) read_value_row(P, circuit.connection_matrix.matrix + static_cast<long>(s) * P, 1.0);
  // Input before release 7.9 has a fifth column for the rotor mark. For later releases in_rotor
  // stays 0 here, and read_circuit_data has the mark derived from the sources where it applies.
  const bool old_form = get_release(nullptr) < 7.9;
  write_check(old_form ? "* PS_ID    *    TYPE  * TIME_ID *   INITIAL_CURRENT * IN_ROTOR *\n"
                       : "* PS_ID    *    TYPE  * TIME_ID *   INITIAL_CURRENT *\n");
  for (int p = 0; p < P; ++p) {
    _POWER_SUPPLY &ps = circuit.power_supplies[p];
    int id = 0, type = 0, time_id = 0, in_rotor = 0;
    double initial = 0.0;
    if (old_form)
      KavIO::readInputFile(
          in, "", "%d %d %d %lf %d",
          [&] {
            return id > 0 && (type == 0 || type == 1) && time_id >= 0 && (in_rotor == 0 || in_rotor == 1) &&
                   std::isfinite(initial);
          },
          &id, &type, &time_id, &initial, &in_rotor);
    else
      KavIO::readInputFile(
          in, "", "%d %d %d %lf",
          [&] { return id > 0 && (type == 0 || type == 1) && time_id >= 0 && std::isfinite(initial); }, &id, &type,
          &time_id, &initial);
    ps.id = id;
    ps.type = type;
    ps.time_id = time_id;
    ps.current = initial;
    ps.flags = static_cast<unsigned char>(in_rotor != 0 ? POWER_SUPPLY_IN_ROTOR : 0);
  }
  // Cleared for each block, so that a coil source of a replaced block does not keep the mark set.
  external_field_source_is_used_in_circuit_or_network = 0;
  // Links the sources in the order of the ids, so index k means the same series in the id list,
  // the matrices and field_sources. With ids 7 and 3, field_sources[0] is the source whose
  // SERIES_NO is 7. The first match is taken, and an id without a source stops the run.
  for (int k = 0; k < n; ++k) {
    _FIELD_SOURCE *found = nullptr;
    for (int i = 0; i < field_sources.no_field_sources && found == nullptr; ++i)
      if (field_sources.data[i]->SERIES_NO == ids[k]) found = field_sources.data[i];
    if (found == nullptr) {
      char text[120];
      snprintf(text, sizeof(text), "****  Field source is not found for Field_source ID %d.****\n", ids[k]);
      stop_with(text);
    }
    found->in_circuit = 1;
    circuit.field_sources[k] = found;
    if (found->type == SOURCE_COIL) external_field_source_is_used_in_circuit_or_network = 1;
  }
}

}  // namespace

// The matrix is stored by rows of no_power_supplies entries: with three supplies, series 1 and
// supply 2 are at index 5. The identity fits only equal counts, which the reader demands when no
// matrix is given.
double circuit_connection(int s, int p) {
  if (circuit.connection_matrix.given == 1)
    return circuit.connection_matrix.matrix[static_cast<long>(s) * circuit.no_power_supplies + p];
  return s == p ? 1.0 : 0.0;
}

// Each pass of the loop handles either the END line or a count card with its block. Only the last
// block's sources are brought to unit current, after the loop, so sources of a replaced block keep
// their input values.
void read_circuit_data() {
  _FFILE *in = ffile_control_input;
  char word[sizeof(KavIO::BUF)];
  for (;;) {
    KavIO::readInputFileLine(in, word, sizeof(word));
    if (equal_string(word, "END")) break;
    int n = 0, P = 0, in_ind = 0, in_res = 0, in_con = 0;
    double factor = 0.0, parallel = 0.0;
    KavIO::fromReadLine(
        in, "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * REGION_PARALLEL *\n",
        "%d %d %lf %d %d %d %lf",
        [&] {
          // Zero is accepted for the region factor and the parallel count because it selects the
          // default of 1 below.
          if (!(n > 0 && P > 0 && factor >= 0.0 && std::isfinite(factor) && in_ind >= 0 && in_ind <= 2 &&
                in_res >= 0 && in_res <= 2 && (in_con == 0 || in_con == 1) && parallel >= 0.0 &&
                std::isfinite(parallel)))
            return false;
          if (in_con == 1 && P != n) {
            write_check("**** Without a connection matrix NO_POWER_SUPPLIES must equal NO_SERIES. ****\n");
            return false;
          }
          return KavIO::countFits(in, "NO_SERIES", n) && KavIO::countFits(in, "NO_POWER_SUPPLIES", P);
        },
        &n, &P, &factor, &in_ind, &in_res, &in_con, &parallel);
    // Must come before the new counts are stored, as it walks the old source list by the old
    // number of series.
    release_earlier_block();
    circuit.flag = 1;
    circuit.scale = 1.0;
    circuit.no_series = n;
    circuit.no_power_supplies = P;
    if (factor == 0.0) factor = 1.0;
    if (parallel == 0.0) parallel = 1.0;
    // A factor of 4 with 2 parallel paths gives region_parallel = 0.5 and region_multi = 2. The
    // defaults are put in first, so the division never meets a zero.
    region_parallel = 1.0 / parallel;
    region_multi = factor / parallel;
    read_block(n, P, in_ind, in_res, in_con);
  }
  std::string last;
  KavIO::fromReadLine(in, "* END of CIRCUIT\n", "%s", [] { return true; }, &last);
  for (int k = 0; k < circuit.no_series; ++k) take_unit_current(circuit.field_sources[k]);
  // Needed for the newer input form only, whose supply cards carry no rotor column; older input
  // keeps the marks it gave.
  if (calculation.AC != 0 && calculation.sliding_motion == 1 && get_release(nullptr) >= 7.9)
    search_power_supply_connection_to_rotor();
  // A differing count is only reported in the check file; the run goes on.
  if (no_coils_in_field_sources() != circuit.no_series)
    write_check("*** warning *** No. of field sources != no. of coils in circuit.****\n");
}

void search_power_supply_connection_to_rotor() {
  const int n = circuit.no_series;
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    _POWER_SUPPLY &ps = circuit.power_supplies[p];
    // Clears just the rotor bit, so a repeated call starts afresh and other bits in flags survive.
    ps.flags &= static_cast<unsigned char>(~POWER_SUPPLY_IN_ROTOR);
    if (circuit.connection_matrix.given == 1) {
      // The first pass sets the mark if at least one connected series lies in the rotor; the
      // second looks for a connected series that disagrees. With series 0 in the rotor and series
      // 1 in the stator, the mark is 1, series 1 gives 0, and the run stops.
      for (int s = 0; s < n; ++s)
        if (circuit_connection(s, p) != 0.0 && circuit.field_sources[s]->IN_ROTOR != 0)
          ps.flags |= POWER_SUPPLY_IN_ROTOR;
      const unsigned short rotor = (ps.flags & POWER_SUPPLY_IN_ROTOR) != 0 ? 1 : 0;
      for (int s = 0; s < n; ++s)
        if (circuit_connection(s, p) != 0.0 && (circuit.field_sources[s]->IN_ROTOR != 0 ? 1 : 0) != rotor) {
          char text[160];
          snprintf(text, sizeof(text),
                   "Power supply #%d is connected to sources in rotor and stator regions. Job is stopped.\n", ps.id);
          stop_with(text);
        }
    } else if (p < n && circuit.field_sources[p]->IN_ROTOR != 0) {
      // Without a matrix supply p drives series p alone, so its source decides and no conflict can
      // arise.
      ps.flags |= POWER_SUPPLY_IN_ROTOR;
    }
  }
}
