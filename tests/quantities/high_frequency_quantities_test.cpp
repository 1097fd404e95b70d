#include "quantities/high_frequency_quantities.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/bit_array.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "quantities_fixture.h"
#include "test_support.h"

namespace {

using cplx = std::complex<double>;

// Two tetrahedra (6 edges, 4 nodes each, no shared entity) of materials 0
// and 1; every edge and node has its own unknown, edges first. Edge 2 of the
// first element runs against its global edge.
struct TwoElements {
  _EDGE edges[12]{};
  _NODE nodes[8]{};
  _POTENTIAL lists[20]{};
  _VARIABLE variables[20]{};
  _EDGE *element_edges[12];
  _NODE *element_nodes[8];
  _V_ELEMENT elements[2]{};
  _MAT_PROPERTY materials[2]{};
  std::vector<double> x;  // complex solution, interleaved

  TwoElements() {
    qvq::ensure_types();
    for (int k = 0; k < 20; k++) {
      variables[k] = {1.0, k + 1, k < 12 ? A_EDGE : PHI_NODE};
      lists[k] = _POTENTIAL{1, &variables[k], nullptr, 0, 0, nullptr, nullptr};
    }
    for (int k = 0; k < 12; k++) {
      edges[k].potential = &lists[k];
      element_edges[k] = &edges[k];
    }
    for (int k = 0; k < 8; k++) {
      nodes[k].potential = &lists[12 + k];
      element_nodes[k] = &nodes[k];
    }
    for (int e = 0; e < 2; e++) {
      _V_ELEMENT &el = elements[e];
      el.number = e + 1;
      el.type = TETRA_N4E6;
      el.edges = &element_edges[6 * e];
      el.nodes = &element_nodes[4 * e];
      for (int j = 0; j < 6; j++) set_bit(el.edge_directions, j, !(e == 0 && j == 2));
      materials[e].id = 10 + e;
      el.material = &materials[e];
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    x.resize(40);
    for (double &v : x) v = d(rng);
    v_elements = elements;
    no_v_elements = 2;
    mat_properties = materials;
    no_mat_properties = 2;
  }
  ~TwoElements() {
    v_elements = nullptr;
    no_v_elements = 0;
    mat_properties = nullptr;
    no_mat_properties = 0;
  }
  // Local values of element e: signed edge phasors, then node phasors.
  std::vector<cplx> local(int e, bool with_nodes) const {
    std::vector<cplx> u;
    for (int j = 0; j < 6; j++) {
      const int k = 6 * e + j;
      const double s = (e == 0 && j == 2) ? -1.0 : 1.0;
      u.push_back(s * cplx(x[2 * k], x[2 * k + 1]));
    }
    for (int l = 0; with_nodes && l < 4; l++) {
      const int k = 12 + 4 * e + l;
      u.push_back(cplx(x[2 * k], x[2 * k + 1]));
    }
    return u;
  }
};

// A symmetric matrix of n unknowns as its packed lower triangle by rows.
std::vector<double> packed_matrix(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> K(n * (n + 1) / 2);
  for (double &v : K) v = d(rng);
  return K;
}

// Re(u^H K u) over the packed symmetric K.
double hermitian_form(const std::vector<double> &K, const std::vector<cplx> &u) {
  const int n = (int)u.size();
  double s = 0.0;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      const int i = r >= c ? r : c, j = r >= c ? c : r;
      s += K[i * (i + 1) / 2 + j] * std::real(std::conj(u[r]) * u[c]);
    }
  return s;
}

void write_stream(const std::string &path, const std::vector<std::pair<int, std::vector<double>>> &records) {
  FILE *f = fopen(path.c_str(), "wb");
  for (const auto &r : records) {
    const int head[2] = {r.first, (int)r.second.size()};
    fwrite(head, sizeof head, 1, f);
    fwrite(r.second.data(), sizeof(double), r.second.size(), f);
  }
  const int end = -1;
  fwrite(&end, sizeof end, 1, f);
  // A record after the closing -1 belongs to a sub-stream and is not read.
  const int late[2] = {1, 1};
  const double big = 1e30;
  fwrite(late, sizeof late, 1, f);
  fwrite(&big, sizeof big, 1, f);
  fclose(f);
}

// The table holds the cycle averages 1/4 Re(a^H H a), 1/4 w^2 Re(b^H E b) and
// 1/2 w^2 Re(b^H C b) per material, with b the edge and node phasors; a
// material without a record in a stream shows 0; doubling omega quadruples
// the electric energy and the loss and keeps the magnetic energy.
TEST(HighFrequencyQuantities, TableHoldsTheCycleAveragesPerMaterial) {
  qvtest::RunDirectory run;
  TwoElements mesh;
  Phi_option = 0;
  const std::vector<double> H0 = packed_matrix(6, 1), H1 = packed_matrix(10, 2), E0 = packed_matrix(10, 3),
                            E1 = packed_matrix(10, 4), C0 = packed_matrix(10, 5);
  // The h records of edge-element runs may carry node rows; the magnetic form
  // reads the edge block only.
  write_stream(run.path("element_h_matrices"), {{1, H0}, {2, H1}});
  write_stream(run.path("element_e_matrices"), {{1, E0}, {2, E1}});
  write_stream(run.path("element_c_matrices"), {{1, C0}});
  std::vector<double> H1_edges(H1.begin(), H1.begin() + 21);
  for (double w : {2.0, 4.0}) {
    SCOPED_TRACE(w);
    double magnetic[2], electric[2], joule[2];
    integral_quantity_in_AC(w, ffile_element_h_matrices, mesh.x.data(), magnetic, HF_MAGNETIC_FORM);
    integral_quantity_in_AC(w, ffile_element_e_matrices, mesh.x.data(), electric, HF_ELECTRIC_FORM);
    integral_quantity_in_AC(w, ffile_element_c_matrices, mesh.x.data(), joule, HF_CONDUCTION_FORM);
    EXPECT_NEAR(0.5 * magnetic[0], 0.25 * hermitian_form(H0, mesh.local(0, false)), 1e-12);
    EXPECT_NEAR(0.5 * magnetic[1], 0.25 * hermitian_form(H1_edges, mesh.local(1, false)), 1e-12);
    EXPECT_NEAR(0.5 * electric[0], 0.25 * w * w * hermitian_form(E0, mesh.local(0, true)), 1e-11);
    EXPECT_NEAR(0.5 * electric[1], 0.25 * w * w * hermitian_form(E1, mesh.local(1, true)), 1e-11);
    EXPECT_NEAR(joule[0], 0.5 * w * w * hermitian_form(C0, mesh.local(0, true)), 1e-11);
    EXPECT_EQ(joule[1], 0.0);
  }
  ASSERT_NE(ffile_open(ffile_print_out, "w"), nullptr);
  integral_quantities_in_high_frequency(2.0, mesh.x.data());
  ffile_close(ffile_print_out);
  const std::string printed = qvtest::read_text(run.path("output"));
  const double m0 = 0.25 * hermitian_form(H0, mesh.local(0, false));
  const double j0 = 0.5 * 4.0 * hermitian_form(C0, mesh.local(0, true));
  char line[200];
  snprintf(line, sizeof line, "           10      %12.5e        %12.5e        %12.5e\n", m0,
           0.25 * 4.0 * hermitian_form(E0, mesh.local(0, true)), j0);
  EXPECT_NE(printed.find("\n*** Integral average quantities in regions  **********************\n"
                         "        MAT No.  magnetic energy (J)   electric_energy(J)   Joule loss(W)\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(line), std::string::npos) << printed;
  EXPECT_NE(printed.find("         Total     "), std::string::npos);
  EXPECT_NE(printed.find("        0.00000e+00\n         Total"), std::string::npos) << printed;  // material 11: no loss
}

// One edge unknown a with the one-value matrix M: 1/4 M |a|^2 of magnetic energy.
TEST(HighFrequencyQuantities, SingleEdgeGivesAQuarterOfTheForm) {
  qvtest::RunDirectory run;
  TwoElements mesh;
  std::fill(mesh.x.begin(), mesh.x.end(), 0.0);
  mesh.x[0] = 3.0;
  mesh.x[1] = -4.0;  // |a| = 5
  std::vector<double> H(21, 0.0);
  H[0] = 2.0;
  write_stream(run.path("element_h_matrices"), {{1, H}});
  double magnetic[2];
  integral_quantity_in_AC(1.0, ffile_element_h_matrices, mesh.x.data(), magnetic, HF_MAGNETIC_FORM);
  EXPECT_DOUBLE_EQ(0.5 * magnetic[0], 0.25 * 2.0 * 25.0);
  EXPECT_EQ(magnetic[1], 0.0);
}

}  // namespace
