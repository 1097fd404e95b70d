#include "sources/wave_guide_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/bit_array.h"
#include "core/coordinate.h"
#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "source_test_support.h"
#include "test_constants.h"

namespace {

using WaveGuideModeTest = qvtest::SourcesTest;

using qvtest::kPi;
constexpr double c0 = 299792458.0, eta0 = 376.7303134749689;
// WR-90 guide.
constexpr double a = 22.86e-3, b = 10.16e-3;

_WAVE_GUIDE_MODE port(int type, int kind, double A, double B, int M, int N, const _COORDINATE *frame,
                      _WG_MODE_PARAMETERS *p) {
  *p = {kind, A, B, M, N};
  _WAVE_GUIDE_MODE m{};
  m.coordinate = frame;
  m.type = type;
  m.in_out = 1;
  m.surface_mat_id = 5;
  m.mode.rect = p;
  if (type == WG_RECTANGULAR) {
    m.mode_distribution = rectangular_mode_distribution;
    m.mode_field_impedance = rectangular_mode_field_impedance;
  } else {
    m.mode_distribution = coaxial_mode_distribution;
    m.mode_field_impedance = coaxial_mode_field_impedance;
  }
  m.load_vector_by_mode = load_vector_by_wave_guide_mode;
  return m;
}

// The wave impedances of the guided modes: eta / sqrt(1 - (fc/f)^2) for TE,
// eta sqrt(1 - (fc/f)^2) for TM, eta for TEM; below cut-off the TE mode is
// the inductance mu0 / |beta| per unit length of guide.
TEST(WaveGuideMode, ImpedanceFollowsTheDispersionOfTheMode) {
  const double fc10 = 6.557e9;  // c / (2 a)
  const double fc11 = 0.5 * c0 * std::sqrt(1 / (a * a) + 1 / (b * b));
  const struct {
    int type, kind, M, N;
    double f;
    int evanescent;
    double Z, tolerance;
  } cases[] = {
      {WG_RECTANGULAR, WG_TE, 1, 0, 10e9, 0, 498.974, 1e-3},
      {WG_RECTANGULAR, WG_TE, 1, 0, fc10 * 1.001, 0, 0, 0},
      {WG_RECTANGULAR, WG_TE, 1, 0, fc10 * 0.999, 1, 0, 0},
      {WG_RECTANGULAR, WG_TE, 1, 0, 5e9, 1, 2 * kPi * 5e9 * 1.4134e-8, 5e-3},
      {WG_RECTANGULAR, WG_TM, 1, 1, 25e9, 0, eta0 * std::sqrt(1 - std::pow(fc11 / 25e9, 2)), 1e-9},
      {WG_RECTANGULAR, WG_TM, 1, 1, 10e9, 1, -eta0 * std::sqrt(std::pow(fc11 / 10e9, 2) - 1), 1e-9},
      {WG_COAXIAL, WG_TEM, 0, 0, 1e9, 0, eta0, 1e-12},
      {WG_COAXIAL, WG_TE, 1, 0, 1e9, 1, 0.0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind << " f " << c.f);
    _WG_MODE_PARAMETERS p;
    _WAVE_GUIDE_MODE m = port(c.type, c.kind, c.type == WG_COAXIAL ? 1e-3 : a, c.type == WG_COAXIAL ? 3e-3 : b, c.M,
                              c.N, &GLOBAL_COORD, &p);
    m.evanescent = 1 - c.evanescent;  // every evaluation off cut-off rewrites it
    const double Z = m.mode_field_impedance(&m, 2 * kPi * c.f);
    EXPECT_EQ(m.evanescent, c.evanescent);
    if (c.tolerance > 0) {
      EXPECT_NEAR(Z, c.Z, c.tolerance * std::fabs(c.Z));
    }
    if (c.type == WG_COAXIAL && c.kind != WG_TEM) {
      EXPECT_EQ(Z, 0.0);
    }
  }
}

// The transverse field is normalised over the cross-section, lies in the
// port plane, and the TE10 field vanishes on the side walls.
TEST(WaveGuideMode, ModeFieldIsNormalisedInThePortFrame) {
  const _COORDINATE frame = {6, 1, {0.1, -0.2, 0.3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  auto global = [&](double u, double v, double *x) {
    for (int i = 0; i < 3; i++) x[i] = frame.origin[i] + u * frame.EX[i] + v * frame.EY[i];
  };
  const struct {
    int type, kind, M, N;
  } cases[] = {{WG_RECTANGULAR, WG_TE, 1, 0}, {WG_RECTANGULAR, WG_TE, 0, 1}, {WG_RECTANGULAR, WG_TE, 2, 1},
               {WG_RECTANGULAR, WG_TM, 1, 1}, {WG_RECTANGULAR, WG_TM, 2, 3}, {WG_COAXIAL, WG_TEM, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind << " M " << c.M << " N " << c.N);
    _WG_MODE_PARAMETERS p;
    const bool coax = c.type == WG_COAXIAL;
    _WAVE_GUIDE_MODE m = port(c.type, c.kind, coax ? 1e-3 : a, coax ? 3.5e-3 : b, c.M, c.N, &frame, &p);
    const int K = 400;
    double sum = 0.0, h[3], x[3];
    for (int i = 0; i < K; i++) {
      for (int j = 0; j < K; j++) {
        double u, v, dA;
        if (coax) {  // midpoints in rho and phi
          const double rho = p.A + (i + 0.5) * (p.B - p.A) / K, phi = (j + 0.5) * 2 * kPi / K;
          u = rho * std::cos(phi);
          v = rho * std::sin(phi);
          dA = rho * (p.B - p.A) / K * 2 * kPi / K;
        } else {
          u = -a / 2 + (i + 0.5) * a / K;
          v = -b / 2 + (j + 0.5) * b / K;
          dA = a * b / (double(K) * K);
        }
        global(u, v, x);
        m.mode_distribution(&m, x, h);
        ASSERT_NEAR(h[0], 0.0, 1e-12);  // EZ of the frame is global x
        sum += (h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) * dA;
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-4);
  }
  _WG_MODE_PARAMETERS p;
  _WAVE_GUIDE_MODE m = port(WG_RECTANGULAR, WG_TE, a, b, 1, 0, &frame, &p);
  double x[3], h[3];
  for (double v : {-b / 2, 0.0, b / 3}) {
    global(-a / 2, v, x);
    m.mode_distribution(&m, x, h);
    EXPECT_NEAR(std::hypot(h[1], h[2]), 0.0, 1e-12);
    global(0.0, v, x);
    m.mode_distribution(&m, x, h);  // maximum o / a = sqrt(2 / (a b)) along EX (global y)
    EXPECT_NEAR(h[1], std::sqrt(2 / (a * b)), 1e-9 * h[1]);
    EXPECT_NEAR(h[2], 0.0, 1e-12);
  }
  // TM with a zero index has no field.
  m = port(WG_RECTANGULAR, WG_TM, a, b, 1, 0, &frame, &p);
  global(0.001, 0.002, x);
  m.mode_distribution(&m, x, h);
  EXPECT_EQ(std::hypot(h[0], std::hypot(h[1], h[2])), 0.0);
}

// A port of nx x ny bilinear quadrilaterals over the a x b rectangle of the
// plane z = 0 (centred at the origin). Every edge and node has its own
// unknown: edges first, then the node scalar potentials. Vertical edges
// point down (against the element's local edge direction) so that the edge
// signs take part.
struct PortMesh {
  int nx, ny;
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  std::vector<_POTENTIAL> lists;
  std::vector<_VARIABLE> variables;
  std::vector<_S_ELEMENT> elements;
  std::vector<_NODE *> element_nodes;
  std::vector<_EDGE *> element_edges;

  PortMesh(int nx_, int ny_, bool reversed) : nx(nx_), ny(ny_) {
    if (global_gauss == nullptr) create_global_gauss(3, 7, 5);
    set_gauss(global_gauss);
    set_v_element_types_of_orders(1, 1, 0);
    const int n_nodes = (nx + 1) * (ny + 1);
    nodes.resize(n_nodes);
    std::map<std::pair<int, int>, int> edge_of;  // (start, end) -> edge
    std::vector<std::pair<int, int>> ends;
    auto id = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i <= nx; i++) {
        _NODE &n = nodes[id(i, j)];
        n = _NODE{};
        n.x = -a / 2 + i * a / nx;
        n.y = -b / 2 + j * b / ny;
        n.number = id(i, j) + 1;
      }
    for (int j = 0; j <= ny; j++)
      for (int i = 0; i <= nx; i++) {
        if (i < nx) ends.push_back({id(i, j), id(i + 1, j)});
        if (j < ny) ends.push_back({id(i, j + 1), id(i, j)});
      }
    const int n_edges = (int)ends.size();
    edges.resize(n_edges);
    lists.resize(n_edges + n_nodes);
    variables.resize(n_edges + n_nodes);
    for (int e = 0; e < n_edges; e++) {
      edges[e] = _EDGE{};
      edges[e].number = e + 1;
      edges[e].start = &nodes[ends[e].first];
      edges[e].end = &nodes[ends[e].second];
      edge_of[ends[e]] = e;
      variables[e] = {1.0, e + 1, A_EDGE};
      lists[e] = _POTENTIAL{1, &variables[e], nullptr, 0, 0, nullptr, nullptr};
      edges[e].potential = &lists[e];
    }
    for (int k = 0; k < n_nodes; k++) {
      variables[n_edges + k] = {1.0, n_edges + k + 1, PHI_NODE};
      lists[n_edges + k] = _POTENTIAL{1, &variables[n_edges + k], nullptr, 0, 0, nullptr, nullptr};
      nodes[k].potential = &lists[n_edges + k];
    }
    _S_ELEMENT_TYPE *type = QUAD_N4E4;
    elements.resize(nx * ny);
    element_nodes.resize(4 * nx * ny);
    element_edges.resize(4 * nx * ny);
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        const int s = j * nx + i;
        int q[4] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
        if (reversed) std::swap(q[1], q[3]);
        _S_ELEMENT &el = elements[s];
        el = _S_ELEMENT{};
        el.number = s + 1;
        el.type = type;
        el.property_id = 5;
        el.nodes = &element_nodes[4 * s];
        el.edges = &element_edges[4 * s];
        for (int k = 0; k < 4; k++) el.nodes[k] = &nodes[q[k]];
        for (int k = 0; k < 4; k++) {
          const int p0 = q[type->edge_nodes[k][0] - 1], p1 = q[type->edge_nodes[k][1] - 1];
          auto f = edge_of.find({p0, p1});
          if (f != edge_of.end()) {
            el.edges[k] = &edges[f->second];
            set_bit(&el.edge_directions, k, 1);
          } else {
            el.edges[k] = &edges[edge_of.at({p1, p0})];
          }
        }
      }
  }
  int unknowns() const { return (int)variables.size(); }
  int no_edges() const { return (int)edges.size(); }
};

// A constant field c is reproduced by the edge functions with the
// circulations c . (end - start), and by the node gradients with the nodal
// values c . x; so sum_e L_e c . (end - start) = sum_k L_k c . x_k =
// integral of (n x h) . c over the port. For TE10 and n = +z, c = y: the
// integral of h_x over the rectangle, 2 b sqrt(2 a / b) / pi.
TEST_F(WaveGuideModeTest, LoadVectorCouplesTheModeToEdgesAndNodes) {
  const double expected = 2 * b * std::sqrt(2 * a / b) / kPi;
  const struct {
    bool reversed;
    int phi_gauge, surface_id, kind, M, N;
    double factor, integral;
  } cases[] = {
      {false, 0, 5, WG_TE, 1, 0, 1.0, expected},
      {true, 0, 5, WG_TE, 1, 0, 1.0, -expected},  // the port normal is the elements' own
      {false, 1, 5, WG_TE, 1, 0, 2.0, 2 * expected},  // edges only; times region_multi
      {false, 0, 7, WG_TE, 1, 0, 1.0, 0.0},       // no element of the port's surface
      {false, 0, 5, WG_TM, 1, 0, 1.0, 0.0},       // a TM mode with a zero index
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "reversed " << c.reversed << " Phi_gauge " << c.phi_gauge << " surface "
                                    << c.surface_id << " kind " << c.kind);
    PortMesh mesh(10, 4, c.reversed);
    Phi_gauge = c.phi_gauge;
    region_multi = c.factor;
    _WG_MODE_PARAMETERS p;
    _WAVE_GUIDE_MODE m = port(WG_RECTANGULAR, c.kind, a, b, c.M, c.N, &GLOBAL_COORD, &p);
    m.surface_mat_id = c.surface_id;
    const int n = mesh.unknowns();
    std::vector<double> work(n, 7.0);
    SPARSE_VECTOR *L = m.load_vector_by_mode(mesh.elements.data(), (int)mesh.elements.size(), n, &m, work.data());
    double by_edges = 0.0, by_nodes = 0.0, across = 0.0;
    for (int k = 0; k < L->count; k++) {
      const int i = L->index[k];
      if (k > 0) {
        EXPECT_LT(L->index[k - 1], i);
      }
      if (i < mesh.no_edges()) {
        const _EDGE &e = mesh.edges[i];
        by_edges += L->values[k] * (e.end->y - e.start->y);
        across += L->values[k] * (e.end->x - e.start->x);
      } else {
        by_nodes += L->values[k] * mesh.nodes[i - mesh.no_edges()].y;
      }
    }
    EXPECT_NEAR(by_edges, c.integral, 1e-6 * expected);
    EXPECT_NEAR(across, 0.0, 1e-9 * expected);  // (n x h) . x = -h_y = 0
    EXPECT_NEAR(by_nodes, c.phi_gauge == 0 ? c.integral : 0.0, 1e-6 * expected);
    if (c.integral == 0.0) {
      EXPECT_EQ(L->count, 0);
    }
    free_sparse_vector(L);
  }
  Phi_gauge = 1;
}

// Each port stores its impedance in the source table: the resistance of a
// propagating mode, the self-inductance Z / omega (mu0 / |beta|) of a mode
// below cut-off, 0 with MATCHING 0, whose computed value is still printed.
TEST_F(WaveGuideModeTest, FieldImpedanceEntersTheSourceTable) {
  ASSERT_NE(ffile_open(ffile_print_out, "w"), nullptr);
  std::vector<_WG_MODE_PARAMETERS> params(3);
  std::vector<_WAVE_GUIDE_MODE> modes;
  modes.push_back(port(WG_RECTANGULAR, WG_TE, a, b, 1, 0, &GLOBAL_COORD, &params[0]));
  modes.push_back(port(WG_RECTANGULAR, WG_TE, a, b, 1, 0, &GLOBAL_COORD, &params[1]));
  modes[1].in_out = 0;
  // TE10 of a guide half as wide is below cut-off at 10 GHz (fc = 13.1 GHz).
  modes.push_back(port(WG_RECTANGULAR, WG_TE, a / 2, b, 1, 0, &GLOBAL_COORD, &params[2]));
  _FIELD_SOURCE *coil = allocate_field_source();
  coil->type = SOURCE_ELMCUR;
  coil->SERIES_NO = 1;
  for (int k = 0; k < 3; k++) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = SOURCE_WGMODE;
    s->SERIES_NO = 3 + k;
    s->index = k + 1;
    s->field.mode = &modes[k];
  }
  const int n = field_sources.no_field_sources;
  std::vector<double> R(n, -1.0), L(n * n, -1.0);
  field_sources.resistances = R.data();
  field_sources.inductance = L.data();
  const double w = 2 * kPi * 10e9;
  set_field_impedance(&field_sources, w);
  const double beta = std::sqrt(std::pow(2 * kPi / a, 2) - w * w / (c0 * c0));
  EXPECT_EQ(R[0], -1.0);
  EXPECT_NEAR(R[1], 498.974, 0.5);
  EXPECT_EQ(R[2], 0.0);
  EXPECT_EQ(R[3], -1.0);  // the evanescent port's resistance is not touched
  EXPECT_NEAR(L[3 * n + 3], 1.2566370614359173e-6 / beta, 1e-12 / beta);
  EXPECT_EQ(L[1 * n + 1], -1.0);
  EXPECT_EQ(L[0], -1.0);
  field_sources.resistances = nullptr;
  field_sources.inductance = nullptr;
  ffile_close(ffile_print_out);
  const std::string printed = qvtest::read_text(run_.path("output"));
  EXPECT_NE(printed.find("\n**** Field impedance  of source series ID 4 is  4.98974e+02 ******\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("series ID 5 is "), std::string::npos);
}

// The WGMODE card and its mode line make the port; a card or line outside its
// range stops the run.
TEST_F(WaveGuideModeTest, SourceSectionReadsThePort) {
  Input("SOURCE\nWGMODE 7 5 0 1 1\n0 22.86e-3 10.16e-3 1 0\nEND\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 1);
  const _FIELD_SOURCE *s = field_sources.data[0];
  EXPECT_EQ(s->type, SOURCE_WGMODE);
  EXPECT_EQ(s->SERIES_NO, 7);
  const _WAVE_GUIDE_MODE *m = s->field.mode;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->surface_mat_id, 5);
  EXPECT_EQ(m->in_out, 1);
  EXPECT_EQ(m->coordinate, &GLOBAL_COORD);
  EXPECT_EQ(m->mode.rect->kind, WG_TE);
  EXPECT_DOUBLE_EQ(m->mode.rect->A, 22.86e-3);
  EXPECT_EQ(m->mode.rect->M, 1);
  EXPECT_EQ(m->mode_distribution, rectangular_mode_distribution);
  EXPECT_NE(Check().find("* TE(0), TM(1)*    A    *    B   *     M    *     N   *"), std::string::npos);
  for (const char *text : {"WGMODE 0 5 0 1 1\n0 1 1 1 0\n", "WGMODE 7 5 0 3 1\n", "WGMODE 7 5 0 1 2\n0 1 1 1 0\n",
                           "WGMODE 7 5 0 1 1\n0 1 1 0 0\n", "WGMODE 7 5 0 1 1\n2 1 1 1 0\n",
                           "WGMODE 7 5 0 2 1\n2 2e-3 1e-3 0 0\n", "WGMODE 7 5 0 1 1\n0 -1 1 1 0\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EXIT(
        {
          Input(std::string("SOURCE\n") + text + "END\n");
          read_source_data();
        },
        ::testing::ExitedWithCode(1), "Error in card No\\.");
  }
}

}  // namespace
