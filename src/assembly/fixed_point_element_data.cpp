/*
 * Keeps a field strength H for the Gauss points of nonlinear isotropic elements and moves it
 * towards the H that matches the present flux density. allocate_fix_point_element_data lays out
 * the slots and must run before any lookup; it fixes the element array that slot_of later measures
 * positions against. renewal_BH_of_fix_point writes a slot, while H_and_dHdB_in_fix_point reads it
 * back for assembly.
 */
#include "assembly/fixed_point_element_data.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/solver_controls.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"

double *fixPointElementData = nullptr;

namespace {

_V_ELEMENT *slot_elements = nullptr;  // the elements the store was counted for
int slot_element_count = 0;
long *first_slot = nullptr;           // per element: first slot, or -1
long slot_count = 0;

bool has_slots(const _V_ELEMENT &e) {
  return e.material != nullptr && e.material->magnetic != nullptr &&
         e.material->magnetic->type == MAGNETIC_ISOTROPIC_NONLINEAR;
}

// The element must lie in the array given at allocation, since its index comes from pointer
// subtraction; a copy of an element will not do. With first slot 8, point 2 has slot 10, so its H
// is at doubles 30 to 32.
double *slot_of(const _V_ELEMENT *element, int point) {
  const long i = element - slot_elements;
  if (fixPointElementData == nullptr || i < 0 || i >= slot_element_count || first_slot[i] < 0 ||
      point < 0 || point >= (*element->type->gauss)->no_points) {
    error_message("*** Error: element %d has no stored field strength of the fixed-point method. Job stops.\n",
                  element->number);
    EXIT(1);
  }
  return fixPointElementData + 3 * (first_slot[i] + point);
}

}  // namespace

void allocate_fix_point_element_data(int n, _V_ELEMENT *elements) {
  free_fix_point_element_data();
  slot_elements = elements;
  slot_element_count = n;
  first_slot = static_cast<long *>(CALLOC((unsigned long)(n > 0 ? n : 1), sizeof(long), "FixPointElementData, slots"));
  slot_count = 0;
  for (int i = 0; i < n; i++) {
    if (!has_slots(elements[i])) {
      first_slot[i] = -1;
      continue;
    }
    // The running total before this element is its first slot: rules of 8 and 4 points give first
    // slots 0 and 8.
    first_slot[i] = slot_count;
    slot_count += (*elements[i].type->gauss)->no_points;
  }
  fixPointElementData = real_allocate((unsigned long)(3 * (slot_count > 0 ? slot_count : 1)), "FixPointElementData, data");
}

void free_fix_point_element_data() {
  FREE(&fixPointElementData, "FixPointElementData, data");
  FREE(&first_slot, "FixPointElementData, slots");
  slot_elements = nullptr;
  slot_element_count = 0;
  slot_count = 0;
}

long fix_point_element_data_slots() { return slot_count; }

void renewal_BH_of_fix_point(const _V_ELEMENT *element, int point, double *B, double *H, double G[3][3]) {
  double *s = slot_of(element, point);
  const _MAT_PROPERTY *m = element->material;
  const double rho = non_linear_iteration != nullptr ? non_linear_iteration->RELAXATION : 1.0;
  double Bs[3];
  // Bs and G belong to the old stored H; the step below is linearised there.
  m->magnetic->B_and_dHdB(m, s, element, 0.0, 0.0, 0.0, Bs, G);
  double Hn[3];
  for (int a = 0; a < 3; a++) {
    double d = 0.0;
    for (int b = 0; b < 3; b++) d += G[a][b] * (B[b] - Bs[b]);
    Hn[a] = s[a] + rho * d;
  }
  // B may be overwritten from here on, because the loop above has already used the solution's
  // value.
  m->magnetic->B_and_dHdB(m, Hn, element, 0.0, 0.0, 0.0, B, G);
  for (int a = 0; a < 3; a++) H[a] = s[a] = Hn[a];
}

void H_and_dHdB_in_fix_point(const _V_ELEMENT *element, int point, double *B, double *H, double G[3][3]) {
  const double *s = slot_of(element, point);
  const _MAT_PROPERTY *m = element->material;
  for (int a = 0; a < 3; a++) H[a] = s[a];
  m->magnetic->B_and_dHdB(m, s, element, 0.0, 0.0, 0.0, B, G);
}
