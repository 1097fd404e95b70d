#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "sources/internal_current.h"
#include "source_test_support.h"

namespace {

using qvtest::SourcesTest;

// Gauss-Legendre points and weights on [0, 1].
void legendre(int n, std::vector<double> &x, std::vector<double> &w) {
  x.assign(n, 0.0);
  w.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double t = std::cos(M_PI * (i + 0.75) / (n + 0.5)), d = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = t;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
        p0 = p1, p1 = p2;
      }
      d = n * (t * p1 - p0) / (t * t - 1.0);
      t -= p1 / d;
    }
    x[i] = 0.5 * (1.0 + t);
    w[i] = 1.0 / ((1.0 - t * t) * d * d);
  }
}

// Flux of sum_k T_k curl N_k out of face f (0-based) of the reference
// element (identity map): its vertex polygon is cut into a fan of triangles,
// each integrated by a collapsed tensor Gauss rule.
double face_flux(const _V_ELEMENT_TYPE *t, int f, const double *T) {
  const short *nodes = t->outward_surface_nodes[f];
  const int vertices = t->s_element_types[f]->no_vertices;
  std::vector<double> x, w;
  legendre(10, x, w);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double flux = 0.0;
  const double *a = t->node_local_coordinates[nodes[0] - 1];
  for (int k = 1; k + 1 < vertices; ++k) {
    const double *b = t->node_local_coordinates[nodes[k] - 1], *c = t->node_local_coordinates[nodes[k + 1] - 1];
    double e1[3], e2[3], n[3];
    for (int i = 0; i < 3; ++i) e1[i] = b[i] - a[i], e2[i] = c[i] - a[i];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];  // twice the triangle's area, outward
    for (size_t i = 0; i < x.size(); ++i)
      for (size_t j = 0; j < x.size(); ++j) {
        const double s = x[i], r = x[j] * (1.0 - x[i]), weight = w[i] * w[j] * (1.0 - x[i]);
        double p[3], R[54][3];
        for (int c3 = 0; c3 < 3; ++c3) p[c3] = a[c3] + s * e1[c3] + r * e2[c3];
        t->rotation_functions(p[0], p[1], p[2], identity, R);
        for (int e = 0; e < t->no_edges; ++e)
          flux += weight * T[e] * (R[e][0] * n[0] + R[e][1] * n[1] + R[e][2] * n[2]);
      }
  }
  return flux;
}

class ElementCurrent : public SourcesTest {
 protected:
  ElementCurrent() {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_v_element_types_of_orders(1, 1, 0);
    set_s_element_types_of_orders(1, 1);
  }
};
using ElementCurrentDeath = ElementCurrent;

// Every table carries unit current into the element through the in-face and
// out through the out-face, and none through the other faces, for every
// pair of faces the shape has; the same face in and out carries nothing.
TEST_F(ElementCurrent, TablesCarryUnitCurrentBetweenTheirFaces) {
  for (const _V_ELEMENT_TYPE *t : {HEXA_N8E12, HEXA_N20E12, HEXA_N20E36, PRISM_N6E9, TETRA_N4E6, PYRAMID_N5E8}) {
    const ELMCUR_TABLE table = ELMCUR_table_of(t);
    ASSERT_NE(table, nullptr) << t->name;
    for (int in = 1; in <= t->no_faces; ++in)
      for (int out = 1; out <= t->no_faces; ++out) {
        SCOPED_TRACE(std::string(t->name) + " in " + std::to_string(in) + " out " + std::to_string(out));
        double T[54];
        table(in, out, T);
        for (int f = 1; f <= t->no_faces; ++f) {
          const double expected = in == out ? 0.0 : f == out ? 1.0 : f == in ? -1.0 : 0.0;
          EXPECT_NEAR(face_flux(t, f - 1, T), expected, 1e-9) << "face " << f;
        }
      }
  }
  for (const _V_ELEMENT_TYPE *t : {HEXA_N27E54, TETRA_N10E6, TETRA_N10E18, TETRA_N10E24})
    EXPECT_EQ(ELMCUR_table_of(t), nullptr) << t->name;
}

// One box element of a region: OPTION 0 gives it the card's CURRENT, OPTION
// 1 the CURRENT times the area of its in-face; J is uniform, along the
// in-to-out direction, and q = |J|^2 / SIGMA (0 without SIGMA).
struct BoxElement {
  _NODE nodes[8]{};
  _NODE *links[8];
  _MAT_PROPERTY material{};
  _V_ELEMENT element{};
  BoxElement(double a, double b, double c) {
    for (int k = 0; k < 8; ++k) {
      const double *p = HEXA_N8E12->node_local_coordinates[k];
      nodes[k].x = 0.5 * a * (p[0] + 1.0), nodes[k].y = 0.5 * b * (p[1] + 1.0), nodes[k].z = 0.5 * c * (p[2] + 1.0);
      nodes[k].number = k + 1;
      links[k] = &nodes[k];
    }
    material.id = 4;
    element.type = HEXA_N8E12;
    element.nodes = links;
    element.material = &material;
    element.number = 12;
  }
};

TEST_F(ElementCurrent, ThroughCurrentAndDensityOfABoxElement) {
  const double a = 0.02, b = 0.05, c = 0.1, I = 7.0, sigma = 2.0e7;
  BoxElement box(a, b, c);
  _FIELD_SOURCE source{};
  source.type = SOURCE_ELMCUR;
  struct Case {
    int in, out, option;
    double through, J[3];
  };
  // Faces: 1 z = 0, 2 z = c, 3 y = 0, 4 x = a, 5 y = b, 6 x = 0.
  const Case cases[] = {{1, 2, 0, I, {0, 0, I / (a * b)}},
                        {1, 2, 1, I * a * b, {0, 0, I}},
                        {6, 4, 1, I * b * c, {I, 0, 0}},
                        {5, 3, 0, I, {0, -I / (a * c), 0}},
                        {3, 3, 0, I, {0, 0, 0}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.in) + " -> " + std::to_string(k.out) + " option " + std::to_string(k.option));
    _INTERNAL_CURRENT_REGION region{k.in, k.out, I, sigma, k.option};
    _VOLUME_DOMAIN domain{};
    domain.material = &box.material;
    domain.part = &region;
    EXPECT_NEAR(get_through_current(&region, &box.element, 1.0), k.through, 1e-12 * std::fabs(k.through));
    double T[54];
    T_potential_of_internal_current(&region, &box.element, 1.0, T);
    const double scale = std::fabs(k.J[0]) + std::fabs(k.J[1]) + std::fabs(k.J[2]) + I;
    for (double amplitude : {1.0, -2.5})
      for (const double *p : {HEXA_N8E12->center, HEXA_N8E12->node_local_coordinates[6]}) {
        double J[3], q = -1.0;
        ELMCUR_current_density(&source, &domain, amplitude, &box.element, p[0], p[1], p[2], T, J, &q, 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(J[i], amplitude * k.J[i], 1e-9 * scale) << i;
        EXPECT_NEAR(q, (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / sigma, 1e-9 * (q + 1.0));
      }
    region.sigma = 0.0;
    double J[3], q = -1.0;
    ELMCUR_current_density(&source, &domain, 1.0, &box.element, 0.1, 0.2, 0.3, T, J, &q, 0);
    EXPECT_EQ(q, 0.0);
  }
}

// A face number the element's shape does not have, or a type without a
// table, stops the run naming the element rather than losing the current.
TEST_F(ElementCurrentDeath, FacesAndTypesWithoutElementCurrentStopTheRun) {
  BoxElement box(1.0, 1.0, 1.0);
  double T[54];
  _INTERNAL_CURRENT_REGION region{1, 2, 1.0, 0.0, 0};
  box.element.type = HEXA_N27E54;
  EXPECT_EXIT(T_potential_of_internal_current(&region, &box.element, 1.0, T), testing::ExitedWithCode(1),
              "element 12 of MAT_ID=4 is of type HEXA_N27E54, which has no element current");
  box.element.type = PRISM_N6E9;
  region.out_surface = 6;
  EXPECT_EXIT(T_potential_of_internal_current(&region, &box.element, 1.0, T), testing::ExitedWithCode(1),
              "OUT_SURFACE 6 is not a face of element 12 of MAT_ID=4 \\(type PRISM_N6E9, 5 faces\\)");
  box.element.type = TETRA_N4E6;
  region = {5, 2, 1.0, 0.0, 0};
  EXPECT_EXIT(T_potential_of_internal_current(&region, &box.element, 1.0, T), testing::ExitedWithCode(1),
              "IN_SURFACE 5 or OUT_SURFACE 2 is not a face of element 12");
}

// The region cards: header, per-region values, SIGMA sets sigma_given,
// CAL_Je 0 drops a conducting material's conductivity with the warning.
using ElementCurrentReader = qvtest::ConductorMaterialsTest;
using ElementCurrentReaderDeath = ElementCurrentReader;

TEST_F(ElementCurrentReader, RegionCards) {
  calculation.sliding_motion = 1;  // IN_ROTOR 1 of the first source: a rotor mesh
  number_of_meshes = 2;
  Input("SOURCE\n"
        "ELMCUR 5 2 1 1\n"
        "2 1 2 3.5e6 0 0\n"
        "3 6 4 -2.0 1.0e7 1\n"
        "elmcur 6 1 0 0\n"
        "3 2 3 4.0 0 1\n"
        "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 2);
  const _FIELD_SOURCE *s = field_sources.data[0];
  EXPECT_EQ(s->type, SOURCE_ELMCUR);
  EXPECT_EQ(s->SERIES_NO, 5);
  EXPECT_EQ(s->IN_ROTOR, 1);
  EXPECT_EQ(s->functions, &ELMCUR_FUNC);
  EXPECT_EQ(ELMCUR_FUNC.current_density, ELMCUR_current_density);
  EXPECT_EQ(s->sigma_given, 1);
  EXPECT_EQ(field_sources.data[1]->sigma_given, 0);
  EXPECT_EQ(field_sources.data[1]->index, 1);
  ASSERT_NE(s->circuit_parm, nullptr);
  const _VOLUME_DOMAINS *d = internal_current_domains(s);
  ASSERT_EQ(d->no_domains, 2);
  EXPECT_EQ(d->domains[0].material, &materials_[0]);
  EXPECT_EQ(d->domains[1].material, &materials_[1]);
  const auto *r = static_cast<const _INTERNAL_CURRENT_REGION *>(d->domains[1].part);
  EXPECT_EQ(r->in_surface, 6);
  EXPECT_EQ(r->out_surface, 4);
  EXPECT_EQ(r->current, -2.0);
  EXPECT_EQ(r->sigma, 1.0e7);
  EXPECT_EQ(r->option, 1);
  EXPECT_EQ(own_current(s), 3.5e6);
  EXPECT_EQ(materials_[0].sigma, nullptr);
  EXPECT_EQ(materials_[0].flags & 3u, 0u);
  const std::string check = Check();
  EXPECT_NE(check.find("* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n"), std::string::npos);
  EXPECT_NE(check.find(" *** warning *** SIGMA of ELMCUR MAT_ID=2 should be zero! set to be zero to continue.\n"),
            std::string::npos);
}

TEST_F(ElementCurrentReaderDeath, BadCardsStop) {
  for (const char *card : {"ELMCUR 5 1 2 0\n2 1 2 1 0 0\n", "ELMCUR 5 0 0 0\n", "ELMCUR 5 1 0 0\n2 0 2 1 0 0\n",
                           "ELMCUR 5 1 0 0\n2 1 7 1 0 0\n", "ELMCUR 5 1 0 0\n2 1 2 1 -1 0\n",
                           "ELMCUR 5 1 0 0\n2 1 2 1 0 2\n", "ELMCUR 5 99999999 0 0\n2 1 2 1 0 0\n"}) {
    SCOPED_TRACE(card);
    EXPECT_EXIT(
        {
          Input(std::string("SOURCE\n") + card + "END\n");
          read_source_data();
        },
        testing::ExitedWithCode(1), "Error in card");
  }
}

}  // namespace
