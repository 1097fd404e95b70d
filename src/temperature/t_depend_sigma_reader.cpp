/*
 * Reads the conductivity curves into one shared array and answers interpolated lookups on them.
 * The reader also sets the curve count and a run-wide heating flag; callers then find a curve by
 * its id and pass it to the value functions, which take SIGMA from column 2 and the specific heat
 * from column 3. Freeing resets the array, the count and the flag together.
 */
#include "temperature/t_depend_sigma_reader.h"

#include "core/allocate.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"

_SIGMA_VS_TEMPERATURE_TABLE *T_dependent_sigma = nullptr;
int no_T_dependent_sigma_curves = 0;

namespace {
int IsAdiabaticTemperatureRise = 0;
}

void read_Temperature_Dependent_Sigma() {
  _FFILE *f = ffile_control_input;
  int count = 0;
  KavIO::readInputFile(f, "* NO_SIGMA_DEPENDENT_CURVES *\n", "%d",
                       [&] { return count >= 0 && KavIO::countFits(f, "NO_SIGMA_DEPENDENT_CURVES", count, 3); },
                       &count);
  // Without curves the count stays as it was, so after a fresh start every search by id returns
  // null.
  if (count == 0) return;
  no_T_dependent_sigma_curves = count;
  T_dependent_sigma = CALLOC_T<_SIGMA_VS_TEMPERATURE_TABLE>(count, "sigma_vs_temperature_tables");
  for (int i = 0; i < count; i++) {
    _SIGMA_VS_TEMPERATURE_TABLE &t = T_dependent_sigma[i];
    int id = 0, n = 0, type = 0;
    KavIO::readInputFile(f, "* CURVE_ID * NO_DATA * TYPE *\n", "%d %d %d",
                         [&] { return id >= 1 && n >= 2 && (type == 0 || type == 1) && KavIO::countFits(f, "NO_DATA", n); },
                         &id, &n, &type);
    t.density = 0.0;
    if (type == 1) {
      double density = 0.0;
      KavIO::readInputFile(f, "* DENSITY[kg/m3] *\n", "%lf", [&] { return KavIO::allFinite({density}); }, &density);
      t.density = density;
      // One TYPE 1 curve is enough to set the flag for the whole run.
      IsAdiabaticTemperatureRise = 1;
    }
    t.hint = 1;
    // The column count chosen here is what t_depend_table_heats later uses to tell the types
    // apart.
    t.table = read_table(f, static_cast<unsigned int>(id), n, "* TEMPERATURE * SIGMA *\n", type == 1 ? 3u : 2u);
  }
}

int IsCalculateAdiabaticTemperatureRise() { return IsAdiabaticTemperatureRise; }

_SIGMA_VS_TEMPERATURE_TABLE *find_t_depend_sigma_table(int curve_id) {
  for (int i = 0; i < no_T_dependent_sigma_curves; i++)
    if (static_cast<int>(T_dependent_sigma[i].table->id) == curve_id) return &T_dependent_sigma[i];
  return nullptr;
}

int t_depend_table_heats(const _SIGMA_VS_TEMPERATURE_TABLE *table) { return table->table->n_columns == 3 ? 1 : 0; }

double t_depend_sigma_value(const _SIGMA_VS_TEMPERATURE_TABLE *table, double T) {
  // The lookup gets a local copy of the hint, so nothing is written to the shared table.
  unsigned int hint = table->hint;
  return linear_interpolate_table(table->table, &hint, T, nullptr, 2);
}

double t_depend_specific_heat(const _SIGMA_VS_TEMPERATURE_TABLE *table, double T) {
  unsigned int hint = table->hint;
  return linear_interpolate_table(table->table, &hint, T, nullptr, 3);
}

double adiabatic_temperature_rise(const _SIGMA_VS_TEMPERATURE_TABLE *table, double q, double dt, double T) {
  // Needs a TYPE 1 table, as TYPE 0 has density 0 and no third column. The specific heat is held
  // at its value for the starting T: q = 1e6, dt = 0.01, density 8960 and c = 385 give about
  // 0.0029 K.
  return q * dt / (table->density * t_depend_specific_heat(table, T));
}

void free_t_depend_sigma_tables() {
  // The tables go first, while the array that holds their pointers still exists.
  for (int i = 0; i < no_T_dependent_sigma_curves; i++) delete_xy_table(&T_dependent_sigma[i].table);
  FREE(&T_dependent_sigma, "sigma_vs_temperature_tables");
  no_T_dependent_sigma_curves = 0;
  IsAdiabaticTemperatureRise = 0;
}
