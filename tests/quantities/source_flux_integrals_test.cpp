// The element integral of A . J behind the flux linkage of conductors.
#include <cstring>

#include "quantities/source_flux_integrals.h"
#include "quantities_fixture.h"

using namespace qvq;

// A uniform A0 with a uniform J0 gives A0 . J0 V; A = B0 x r / 2 with J0
// gives (B0 x c / 2) . J0 V, c the centroid (the mean of the vertices of the
// affine images of hexahedra, prisms and tetrahedra).
TEST(SourceFluxIntegrals, ElementIntegralOfADotJ) {
  const double A0[3] = {0.3, -1.2, 0.7}, J0[3] = {2.0e6, 0.5e6, -1.0e6}, B0[3] = {0.2, -0.4, 1.1};
  const LocalCurrentDensity J = [&](double, double, double, double *j) { std::memcpy(j, J0, sizeof J0); };
  int linear_checked = 0;
  for (_V_ELEMENT_TYPE *t : all_types()) {
    if (std::strncmp(t->name, "PYRAMID", 7) == 0) continue;
    SCOPED_TRACE(t->name);
    SingleElement s(t, skew(), nullptr);
    const double V = s.measure();
    double a[54];
    ASSERT_LT(fit_edge_values(s, [&](const double *, double *A) { std::memcpy(A, A0, sizeof A0); }, a), 1e-10);
    const double uniform = (A0[0] * J0[0] + A0[1] * J0[1] + A0[2] * J0[2]) * V;
    EXPECT_NEAR(element_A_dot_J(&s.e, a, J), uniform, 1e-10 * std::fabs(uniform));
    if (fit_edge_values(s, uniform_B_potential(B0), a) > 1e-10) continue;  // no linear A in this space
    double c[3] = {0, 0, 0};
    const int nv = t->linear_type->no_nodes;
    for (int i = 0; i < nv; i++) {
      c[0] += s.node[i].x / nv, c[1] += s.node[i].y / nv, c[2] += s.node[i].z / nv;
    }
    double Ac[3];
    uniform_B_potential(B0)(c, Ac);
    const double linear = (Ac[0] * J0[0] + Ac[1] * J0[1] + Ac[2] * J0[2]) * V;
    EXPECT_NEAR(element_A_dot_J(&s.e, a, J), linear, 1e-9 * (std::fabs(linear) + 1e6 * V));
    ++linear_checked;
  }
  EXPECT_GE(linear_checked, 6);
}
