/*
 * Sums the step-to-step change of magnetic energy in play-model elements and reports it per
 * material, divided by the period, as loss power. The arrays must be allocated by the prepare call
 * before use; the store call then sets the reference energies, and each accumulation adds the
 * change and moves the reference on. Printing reads the sums without resetting them, so a new
 * period needs the clear call.
 */
#include "quantities/play_model_iron_loss.h"

#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "input/output_controls.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/meshed_model.h"
#include "json/tarn_json.h"
#include "quantities/magnetic_energy.h"

namespace {

// Per element: the energy at the last reference and the change summed over
// the period (block 0 energy, block 1 co-energy).
double *pre_energy_in_elements = nullptr;
double *energy_in_elements = nullptr;

// Elements with either bit of 0x30 set are left out of the reference, the accumulation and the
// printed sums alike.
bool counted(const _V_ELEMENT &e) {
  return (e.flags & 0x30) == 0 && e.material != nullptr && e.material->magnetic != nullptr &&
         e.material->magnetic->type == MAGNETIC_PLAY_MODEL;
}

void play_star_line(FILE *f) {
  fprintf(f, "********************************************************************************************\n");
}

}  // namespace

int play_model_iron_loss_mode() {
  return post_file_out.AVERAGE != 0 && print_out.IRON_LOSS == 3 && PlayModelFlag != 0 ? 1 : 0;
}

// Closing first releases the arrays of an earlier call, so preparing again does not leak them.
void play_model_iron_loss_prepare() {
  play_model_iron_loss_close();
  // With 100 elements, element 7 has its energy at 7 and its co-energy at 107. Later functions
  // recompute this offset from no_v_elements, so the count must not change while the arrays are in
  // use.
  const unsigned long n = 2ul * static_cast<unsigned long>(no_v_elements > 0 ? no_v_elements : 1);
  pre_energy_in_elements = real_allocate(n, "pre_energy_in_elements");
  energy_in_elements = real_allocate(n, "energy_in_elements");
}

void play_model_iron_loss_close() {
  if (pre_energy_in_elements != nullptr) FREE(&pre_energy_in_elements, "pre_energy_in_elements");
  if (energy_in_elements != nullptr) FREE(&energy_in_elements, "energy_in_elements");
}

void storeEnergy_for_loss() {
  const int n = no_v_elements;
  for (int i = 0; i < n; ++i) {
    if (!counted(v_elements[i])) continue;
    magnetic_energy_in_a_element(&v_elements[i], &pre_energy_in_elements[i], &pre_energy_in_elements[n + i]);
  }
}

void total_magnetic_energy_in_a_cycle(int) {
  const int n = no_v_elements;
  for (int i = 0; i < n; ++i) {
    if (!counted(v_elements[i])) continue;
    double e, c;
    magnetic_energy_in_a_element(&v_elements[i], &e, &c);
    // The difference must be taken before the reference is overwritten below. From a reference of
    // 5, energies 7 and then 6 add 2 and -1, leaving 1, the net change.
    energy_in_elements[i] += e - pre_energy_in_elements[i];
    energy_in_elements[n + i] += c - pre_energy_in_elements[n + i];
    pre_energy_in_elements[i] = e;
    pre_energy_in_elements[n + i] = c;
  }
}

void print_magnetic_energy_in_a_cycle(double period) {
  FILE *f = ffile_print_out->fp;
  const int wide = post_file_out.WIDE;
  std::vector<double> loss(static_cast<size_t>(no_mat_properties), 0.0);
  for (int i = 0; i < no_v_elements; ++i)
    if (counted(v_elements[i])) loss[v_elements[i].material - mat_properties] += energy_in_elements[i];
  fprintf(f, "\n\n");
  play_star_line(f);
  fprintf(f, "***      Total iron loss  in regions (PlayModel)                      **********************\n");
  play_star_line(f);
  fprintf(f, "        MAT No.       hysteresis_loss (W)\n");
  double total = 0.0;
  for (int m = 0; m < no_mat_properties; ++m) {
    const _MAT_PROPERTY &mat = mat_properties[m];
    // Materials skipped here get no row and are also missing from the total.
    if ((mat.flags2 & MAT_FLAG2_REGION_MASK) != 0 || mat.magnetic == nullptr ||
        mat.magnetic->type != MAGNETIC_PLAY_MODEL)
      continue;
    // Energy per period becomes power: 0.5 J over 0.02 s gives 25 W. The period must not be zero.
    const double w = loss[m] / period;
    fprintf(f, wide ? "         %4d      %16.8e\n" : "         %4d      %11.4e\n", mat.id, w);
    std::vector<double> v{w};
    _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", mat.id, &v);
    // Adds the undivided energy, since the total is divided by the period once when printed.
    total += loss[m];
  }
  fprintf(f, wide ? "        Total     %16.8e\n\n" : "        Total     %11.4e\n\n", total / period);
  std::vector<double> v{total / period};
  // Id 0 marks the total among the per-material entries.
  _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", 0, &v);
  fflush(f);
}

// Tests the material alone, without the flag bits that counted() also checks, so an element can
// pass here although the accumulation skips it.
bool play_model_loss_element(const _V_ELEMENT &e) {
  return e.material != nullptr && e.material->magnetic != nullptr &&
         e.material->magnetic->type == MAGNETIC_PLAY_MODEL;
}

double play_model_element_energy_change(int i) { return energy_in_elements[i]; }

// Clears both energy and co-energy sums but keeps the references, so the next change is still
// measured from the last stored energy.
void clear_play_model_loss_sums() {
  for (int i = 0; i < 2 * no_v_elements; ++i) energy_in_elements[i] = 0.0;
}
