// The magnetization of an element in its magnetized region, the magnet
// element loads, and the magnet services of the material laws.
#include <algorithm>
#include <cmath>

#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "expression/parser.h"
#include "materials/linear_property.h"
#include "materials/magnet_curves.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/t_depend_magnet_curves.h"
#include "materials/material_services.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "motion/deformed_nodes.h"
#include "sources/field_sources.h"
#include "sources/magnet_regions.h"

namespace {

// Global position of the local point of the element (caller storage only).
void position_in_element(const _V_ELEMENT *e, double u, double v, double w, double *xyz) {
  double N[27];
  e->type->geometry_functions(u, v, w, N);
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  for (int i = 0; i < e->type->no_nodes; ++i) {
    xyz[0] += N[i] * e->nodes[i]->x;
    xyz[1] += N[i] * e->nodes[i]->y;
    xyz[2] += N[i] * e->nodes[i]->z;
  }
}

// The same point of the magnet where the mesh was read, when a deformed-mesh
// motion carries the element rigidly: the magnet's own distribution, its
// frame and its axes travel with its body. Other elements take the point
// where their nodes stand.
void body_point(const _V_ELEMENT *e, double u, double v, double w, double *xyz) {
  position_in_element(e, u, v, w, xyz);
  rigid_body_rest_point(rigid_body_of(e), xyz);
}

const _COORDINATE *frame_of(const _MAGNETIZED_REGION *r) {
  return r->coordinate != nullptr ? r->coordinate : &GLOBAL_COORD;
}

// The element centre in the region's system: (r, theta, z) for a cylindrical
// system, else (x', y', z') with theta = atan2(y', x').
void centre_in_frame(const _V_ELEMENT *e, const _COORDINATE *c, double q[3], double *theta) {
  double p[3];
  const double *u = e->type->center;
  body_point(e, u[0], u[1], u[2], p);
  if (c->type == 2) {
    translate_xyz_to_rtz(c, p);
    for (int k = 0; k < 3; ++k) q[k] = p[k];
    *theta = q[1];
  } else {
    local_position(c, p, q);
    *theta = std::atan2(q[1], q[0]);
  }
}

const _MAGNETIZATION_ELEMENT_DATA *magnetization_record_of(const _ELEMENT_MAGNETIZATION *t, int element) {
  if (t->order == nullptr) return nullptr;
  const int *begin = t->order, *end = t->order + t->count;
  const int *it = std::lower_bound(begin, end, element,
                                   [t](int i, int number) { return t->element_data[i].element < number; });
  return it != end && t->element_data[*it].element == element ? &t->element_data[*it] : nullptr;
}

}  // namespace

double multipole_factor(const _MAGNETIZED_SIN_FUNC *f, double theta) {
  const int p = static_cast<int>(f->NO_POLES * 0.5);
  const double theta0 = f->ANGLE != 0.0 ? M_PI / (180.0 / f->ANGLE) : 0.0;
  double S = 0.0;
  for (int k = 0; k < f->NO_ORDERS; ++k) {
    const _MAG_AMPLITUDE &a = f->mag_amplitudes[k];
    S += a.AMPLITUDE * std::sin(static_cast<double>(a.ORDER_NO * p) * (theta - theta0));
  }
  return S;
}

void get_magnetization(const _V_ELEMENT *element, const _MAGNETIZED_REGION *region, double M[3],
                       const _COORDINATE **frame) {
  const _COORDINATE *c = frame_of(region);
  *frame = c;
  switch (region->dist_type) {
    case MAGNETIZATION_UNIFORM:
    case MAGNETIZATION_NONLINEAR:
    case MAGNETIZATION_NONLINEAR_TEMPERATURE:
      for (int k = 0; k < 3; ++k) M[k] = region->magnetization[k];
      break;
    case MAGNETIZATION_PER_ELEMENT: {
      // An element the table does not name is not magnetized.
      const _MAGNETIZATION_ELEMENT_DATA *d = magnetization_record_of(region->data.element_magetization, element->number);
      for (int k = 0; k < 3; ++k) M[k] = d != nullptr ? d->M[k] : 0.0;
      break;
    }
    case MAGNETIZATION_MULTIPOLE: {
      const _MAGNETIZED_SIN_FUNC *f = region->data.magnetized_sin_func;
      double q[3], theta;
      centre_in_frame(element, c, q, &theta);
      const double S = multipole_factor(f, theta);
      for (int k = 0; k < 3; ++k) M[k] = f->M[k] * S;
      break;
    }
    case MAGNETIZATION_FUNCTIONS: {
      const _MAGNETIZED_MATH_FUNC *f = region->data.magnetized_math_func;
      double q[3], theta;
      centre_in_frame(element, c, q, &theta);
      // A compiled function keeps its variables in itself: one evaluation at a time.
#pragma omp critical(magnetization_functions)
      {
        M[0] = parser_get_value(f->MX, &q[0], &q[1], &q[2], nullptr, nullptr, nullptr);
        M[1] = parser_get_value(f->MY, &q[0], &q[1], &q[2], nullptr, nullptr, nullptr);
        M[2] = parser_get_value(f->MZ, &q[0], &q[1], &q[2], nullptr, nullptr, nullptr);
      }
      break;
    }
    default: break;
  }
}

void element_load_by_magnetization_type(_FIELD_SOURCE *, _VOLUME_DOMAIN *domain, _V_ELEMENT *element, double *load,
                                        double *) {
  const auto *region = static_cast<const _MAGNETIZED_REGION *>(domain->part);
  const _MagneticProperty *law = domain->material->magnetic;
  // A nonlinear magnet loads with its recoil permeability, whatever its curve.
  _LinearProperty recoil;
  const bool nonlinear = law->type == MAGNETIC_MAGNET_NONLINEAR || law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
  if (law->type == MAGNETIC_MAGNET_NONLINEAR) recoil.set_value(static_cast<const MagnetNonlinear *>(law->data)->mu);
  if (law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET)
    recoil.set_value(static_cast<const _TemperatureDepend_MagnetNonlinear *>(law->data)->mu);
  const _LinearProperty *mu = nonlinear ? &recoil : static_cast<const _LinearProperty *>(law->data);
  const _V_ELEMENT_TYPE *t = element->type;
  double M[3];
  const _COORDINATE *c;
  get_magnetization(element, region, M, &c);
  for (int j = 0; j < t->no_edges; ++j) load[j] = 0.0;
  const bool positions = mu->cylindrical() || c->type == 2;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3], rot[54][3];
  int numbers[27];
  v_element_geometry_of(element, &g, xyz, numbers);
  // An element that a deformed-mesh motion carries rigidly loads its edges
  // as where the mesh was read: its magnetization, law and edges travel
  // with it, as its stored matrix does.
  const _DEFORMED_MESH *body = rigid_body_of(element);
  for (int k = 0; body != nullptr && k < t->no_nodes; ++k) rigid_body_rest_point(body, xyz[k]);
  const GAUSSN *rule = *t->gauss;
  for (int i = 0; i < rule->no_points; ++i) {
    const double u = rule->p[0][i], v = rule->p[1][i], w = rule->p[2][i];
    const double dw = Jacobian_and_rotations_openmp(&g, u, v, w, rot) * rule->w[i];
    double x[3] = {0.0, 0.0, 0.0}, Mg[3];
    if (positions) body_point(element, u, v, w, x);
    global_vector(c, M, Mg, positions ? x : nullptr);
    for (int j = 0; j < t->no_edges; ++j) {
      double tj[3];
      inv_tensor_vector(mu, rot[j], positions ? x : nullptr, tj);
      load[j] += (Mg[0] * tj[0] + Mg[1] * tj[1] + Mg[2] * tj[2]) * dw;
    }
  }
}

// ---- services of the material laws ------------------------------------------

void magnet_point_in_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz) {
  position_in_element(element, xi, eta, zeta, xyz);
}

void magnet_body_point(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz) {
  body_point(element, xi, eta, zeta, xyz);
}

void magnet_body_axes_to_global(const _V_ELEMENT *element, double *v) {
  rigid_body_turn_vector(rigid_body_of(element), v);
}

void magnet_global_to_body_axes(const _V_ELEMENT *element, double *v) {
  rigid_body_unturn_vector(rigid_body_of(element), v);
}

void magnetization_of_magnet_sources(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi,
                                     double eta, double zeta, double *M) {
  M[0] = M[1] = M[2] = 0.0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_MAGNET || s->field.magnetized_regions == nullptr) continue;
    const _VOLUME_DOMAINS *set = s->field.magnetized_regions;
    for (int d = 0; d < set->no_domains; ++d) {
      if (set->domains[d].material != material) continue;
      double m[3], g[3], x[3];
      const _COORDINATE *c;
      get_magnetization(element, static_cast<const _MAGNETIZED_REGION *>(set->domains[d].part), m, &c);
      if (c->type == 2) body_point(element, xi, eta, zeta, x);
      global_vector(c, m, g, c->type == 2 ? x : nullptr);
      magnet_body_axes_to_global(element, g);
      for (int k = 0; k < 3; ++k) M[k] += s->amplitude * g[k];
    }
  }
}

void set_magnetized_region_coordinate(_MAGNETIZED_REGION *region) {
  region->coordinate = coordinate_pointer(region->coordinate_id);
}
