#include "quantities/element_magnetization.h"

#include <cmath>

#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "materials/linear_property.h"
#include "materials/b_h_curve.h"
#include "materials/magnetic_property.h"
#include "materials/magnetization_rate.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "materials/magnet_curves.h"
#include "materials/t_depend_magnet_curves.h"
#include "mesh/element_geometry.h"
#include "mesh/v_element_faces.h"
#include "sources/magnet_nonlinear.h"
#include "sources/magnet_regions.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "quantities/B_in_a_v_element.h"

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The magnetization of a magnet at a point and the remanence it has lost
// there: for a linear magnet M = B - mu H, what the law takes out of B, and
// nothing lost; for a nonlinear magnet its region's magnetization and the
// dBr of the point's demagnetization memory.
void magnet_state(const _V_ELEMENT *element, const _MagneticProperty *law, const double *B, const double *H,
                  double u, double v, double w, double M[3], double *lost) {
  *lost = 0.0;
  if (law->type == MAGNETIC_LINEAR) {
    double muH[3];
    tensor_vector(static_cast<const _LinearProperty *>(law->data), H, nullptr, muH);
    for (int k = 0; k < 3; ++k) M[k] = B[k] - muH[k];
    return;
  }
  double Ml[3], x[3];
  const _COORDINATE *S;
  int type;
  if (law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET) {
    // The remanence at the element's temperature along the direction.
    const auto *p = static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data);
    get_magnetization(element, p->region, Ml, &S);
    get_magnetization_at_a_temp(element, p, Ml);
    type = p->type;
  } else {
    const auto *p = static_cast<const MagnetNonlinear *>(law->data);
    get_magnetization(element, p->region, Ml, &S);
    type = p->type;
  }
  if (S->type == 2) magnet_body_point(element, u, v, w, x);
  global_vector(S, Ml, M, S->type == 2 ? x : nullptr);
  magnet_body_axes_to_global(element, M);
  double *Bmin;
  const MagnetNonlinearMemory *R = type == 1 ? Magnet_nonlinear_memory_of(element, u, v, w, &Bmin) : nullptr;
  if (R != nullptr) *lost = R->dBr;
}

// The demagnetization ratio, the permeance and the knee-point value (the
// fraction of the remanence lost) of a magnet at a point. At the element
// centre a flux density against M counts by (M - B) . M. A point without
// magnetization has none of the three.
void demagnetization_values(const double *M, double lost, const double *B, const double *H, bool centre,
                            double out[4]) {
  const double M2 = dot(M, M);
  if (M2 == 0.0) return;
  double d = dot(M, B);
  if (centre && d < 0.0) {
    const double MB[3] = {M[0] - B[0], M[1] - B[1], M[2] - B[2]};
    d = dot(MB, M);
  }
  out[0] = (M2 - d) / M2;
  out[1] = -d / (dot(H, M) * MU0);
  out[2] = lost / std::sqrt(M2);
}

// The four values at one point of the element with flux density B.
void point_values(int code, const _V_ELEMENT *element, const double *B, double u, double v, double w, bool centre,
                  double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0;
  const _MAT_PROPERTY *m = element->material;
  const _MagneticProperty *law = m->magnetic;
  double H[3], W1 = 0.0, W2 = 0.0;
  law->H_and_energy(m, B, element, u, v, w, H, &W1, &W2);
  switch (code) {
    case 1:
      for (int k = 0; k < 3; ++k) out[k] = B[k] - MU0 * H[k];
      break;
    case -1:
      for (int k = 0; k < 3; ++k) out[k] = H[k];
      break;
    case 2:
    {
      if (m->source_type != 2) break;
      double M[3], lost;
      magnet_state(element, law, B, H, u, v, w, M, &lost);
      demagnetization_values(M, lost, B, H, centre, out);
      break;
    }
    case 3: {
      const double BH = B[0] * H[0] + B[1] * H[1] + B[2] * H[2];
      out[0] = law->type == MAGNETIC_PLAY_MODEL ? W2 : BH - W1;
      out[1] = W1;
      out[2] = 0.5 * BH;
      break;
    }
    case 4:
      // The magnetization a magnetizing field leaves, by the rate table of
      // the material's B-H curve; none without a table.
      if (law->type == MAGNETIC_ISOTROPIC_NONLINEAR) {
        const B_H_CURVE *curve = static_cast<const IsotropicNonlinear *>(law->data)->curve;
        double X = 1.0;
        const double rate = curve != nullptr ? get_magnetization_rate(curve->id, H, &X) : 0.0;
        if (rate == 0.0) break;
        for (int k = 0; k < 3; ++k) out[k] = rate * (B[k] - X * MU0 * H[k]);
        out[3] = rate;
      }
      break;
    case 5:
      if (law->type != MAGNETIC_LINEAR) {
        double H2[3], dHdB[3][3];
        law->H_and_dHdB(m, B, element, u, v, w, H2, dHdB);
        for (int k = 0; k < 3; ++k) out[k] = dHdB[k][k];
      }
      break;
    default: break;
  }
}

}  // namespace

void element_magnetization_of_values(const _V_ELEMENT *element, const double *a, double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0;
  const _MAT_PROPERTY *m = element->material;
  if (m == nullptr || m->magnetic == nullptr) return;
  const int code = post_file_out.MAGNETIZATION;
  const _V_ELEMENT_TYPE *t = element->type;
  if (use_mat_property_at_gauss_points == 0) {
    double B[3];
    calculate_B_center(element, a, B);
    point_values(code, element, B, t->center[0], t->center[1], t->center[2], true, out);
    return;
  }
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; ++p) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double rot[54][3];
    const double dj = Jacobian_and_rotations_openmp(&g, u, v, w, rot);
    double B[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < t->no_edges; ++j)
      for (int k = 0; k < 3; ++k) B[k] += a[j] * rot[j][k];
    double value[4];
    point_values(code, element, B, u, v, w, false, value);
    // Code 5 sums the point values; code 2 takes their plain mean; the
    // others weight each point by its share of the volume.
    const double weight = code == 5 || code == 2 ? 1.0 : rule->w[p] * dj;
    for (int k = 0; k < 4; ++k) out[k] += weight * value[k];
  }
  const double divisor = code == 5 ? 1.0 : code == 2 ? rule->no_points : element->volume;
  for (int k = 0; k < 4; ++k) out[k] /= divisor;
}

void element_magnetization(_V_ELEMENT *element, double out[4]) {
  double a[54];
  for (int j = 0; j < element->type->no_edges; ++j) a[j] = edge_sign(element, j) * A_on_an_edge(0, element->edges[j]);
  element_magnetization_of_values(element, a, out);
}
