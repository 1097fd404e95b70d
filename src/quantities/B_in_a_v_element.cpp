/*
 * Evaluates curl A in a volume element by weighting the curls of its edge functions with signed
 * edge values, and measures how far a correction changes that field. The evaluators go through
 * curls_at, which builds the element's geometry afresh, and curl_sum, which adds up the terms. The
 * checks visit the nonlinear elements in order: the caller's gather callback fills the edge
 * values, the centre routine turns them into a field change, and record_measure folds its scaled
 * size into the count, the maximum and the worst element.
 */
#include "quantities/B_in_a_v_element.h"

#include <cmath>

#include "core/bit_array.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"

double edge_sign(const _V_ELEMENT *element, int i) {
  return get_bit(element->edge_directions, i) ? 1.0 : -1.0;
}

// To be applied once: global values 2 and 3 with direction bits 1 and 0 become 2 and -3, and a
// second pass would turn them back.
void signed_edge_values(const _V_ELEMENT *element, const double *global, double *local) {
  const int m = element->type->no_edges;
  for (int i = 0; i < m; i++) local[i] = edge_sign(element, i) * global[i];
}

namespace {

// Curls of the edge functions at a local point, in caller storage.
void curls_at(const _V_ELEMENT *element, double xi, double eta, double zeta, double (*rot)[3]) {
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  Jacobian_and_rotations_openmp(&g, xi, eta, zeta, rot);
}

// Sums a[stride * i] * rot[i] over m edges; stride 1 reads a plain array, stride 2 one part of
// interleaved (re, im) pairs.
void curl_sum(int m, const double (*rot)[3], const double *a, int stride, double *B) {
  B[0] = B[1] = B[2] = 0.0;
  for (int i = 0; i < m; i++) {
    const double v = a[stride * i];
    B[0] += v * rot[i][0];
    B[1] += v * rot[i][1];
    B[2] += v * rot[i][2];
  }
}

bool nonlinear_element(const _V_ELEMENT *e) {
  return e->material != nullptr && e->material->magnetic != nullptr && e->material->magnetic->type != 0;
}

// Keeps the running maximum; a NaN measure takes the place of the maximum
// once and then stays there.
void record_measure(_V_ELEMENT *e, double m, double tolerance, int *no_unsatisfied, double *max_dB,
                    _V_ELEMENT **worst) {
  if (std::isnan(m)) {
    ++*no_unsatisfied;
    if (!std::isnan(*max_dB)) {
      *max_dB = m;
      *worst = e;
    }
    return;
  }
  // A comparison with a NaN maximum is false, so later finite measures cannot displace it, yet
  // they are still counted below. With tolerance 0.01 the measures 0.02, NaN, 0.05 give a count of
  // 3, a NaN maximum and the second element as worst.
  if (m > *max_dB) {
    *max_dB = m;
    *worst = e;
  }
  if (m >= tolerance) ++*no_unsatisfied;
}

}  // namespace

void calculate_B_center(const _V_ELEMENT *element, const double *edge_values, double *B) {
  const _V_ELEMENT_TYPE *t = element->type;
  B_in_a_v_element_of_values(element, t->center[0], t->center[1], t->center[2], edge_values, B);
}

void B_in_a_v_element_of_values(const _V_ELEMENT *element, double xi, double eta, double zeta,
                                const double *edge_values, double *B) {
  double rot[54][3];
  curls_at(element, xi, eta, zeta, rot);
  curl_sum(element->type->no_edges, rot, edge_values, 1, B);
}

void calculate_B_center_complex(const _V_ELEMENT *element, const double *re, const double *im, double *re_B,
                                double *im_B) {
  const _V_ELEMENT_TYPE *t = element->type;
  double rot[54][3];
  // The curls depend on the geometry and the point alone, so one evaluation serves both parts.
  curls_at(element, t->center[0], t->center[1], t->center[2], rot);
  curl_sum(t->no_edges, rot, re, 1, re_B);
  curl_sum(t->no_edges, rot, im, 1, im_B);
}

void calculate_complex_B_center(const _V_ELEMENT *element, const double *values, double *B) {
  double re[3], im[3];
  const _V_ELEMENT_TYPE *t = element->type;
  double rot[54][3];
  curls_at(element, t->center[0], t->center[1], t->center[2], rot);
  curl_sum(t->no_edges, rot, values, 2, re);
  curl_sum(t->no_edges, rot, values + 1, 2, im);
  for (int k = 0; k < 3; k++) {
    B[2 * k] = re[k];
    B[2 * k + 1] = im[k];
  }
}

void check_dB_of_elements(_V_ELEMENT *elements, int count, EDGE_CORRECTION_GATHER gather, void *context,
                          double scale, double tolerance, int *no_unsatisfied, double *max_dB,
                          _V_ELEMENT **worst) {
  *no_unsatisfied = 0;
  *max_dB = 0.0;
  *worst = nullptr;
  // Not cleared between elements: gather has to write a value for each of the element's edges, at
  // most 54, on every call.
  double a[54], dB[3];
  for (int n = 0; n < count; n++) {
    _V_ELEMENT *e = &elements[n];
    if (!nonlinear_element(e)) continue;
    gather(e, context, a);
    calculate_B_center(e, a, dB);
    const double m = std::sqrt(dB[0] * dB[0] + dB[1] * dB[1] + dB[2] * dB[2]) * scale;
    record_measure(e, m, tolerance, no_unsatisfied, max_dB, worst);
  }
}

void check_complex_dB_of_elements(_V_ELEMENT *elements, int count, EDGE_CORRECTION_GATHER gather, void *context,
                                  double scale, double tolerance, int *no_unsatisfied, double *max_dB,
                                  _V_ELEMENT **worst) {
  *no_unsatisfied = 0;
  *max_dB = 0.0;
  *worst = nullptr;
  double a[108], dB[6];
  for (int n = 0; n < count; n++) {
    _V_ELEMENT *e = &elements[n];
    if (!nonlinear_element(e)) continue;
    gather(e, context, a);
    calculate_complex_B_center(e, a, dB);
    // The real parts sit at the even places, the imaginary at the odd. Re dB = (3, 0, 0) and Im dB
    // = (0, 4, 0) measure 3 + 4 = 7 at scale 1, a bound on the change at any phase.
    const double re = std::sqrt(dB[0] * dB[0] + dB[2] * dB[2] + dB[4] * dB[4]);
    const double im = std::sqrt(dB[1] * dB[1] + dB[3] * dB[3] + dB[5] * dB[5]);
    record_measure(e, scale * re + scale * im, tolerance, no_unsatisfied, max_dB, worst);
  }
}

void print_result_of_check_dB(FILE *file, int no_unsatisfied, double max_dB, const _V_ELEMENT *worst) {
  // A NaN maximum differs from 0.0 and so is printed here with its element; worst is null only
  // while no measure has exceeded zero.
  if (max_dB != 0.0)
    fprintf(file, "Max delta B = %11.2e, Element No.= %d, Number of unsatisfied elements= %d\n", max_dB,
            worst != nullptr ? worst->number : 0, no_unsatisfied);
  else
    fprintf(file, "Max delta B = 0.0\n");
}
