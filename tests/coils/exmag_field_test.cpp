// The field of a magnetization given on its own mesh.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "coils/exmag_field.h"
#include "elements/gauss.h"
#include "test_support.h"

namespace {

// A cube [0, 0.2]^3 of 8 hexahedra, numbered 1..8, polarized 1.2 T along z.
std::string cube_mesh() {
  std::string s = "GRID    (I12,3E16.8)\n";
  char line[200];
  int id = 1;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        snprintf(line, sizeof line, "%12d%16.8e%16.8e%16.8e\n", id++, 0.1 * i, 0.1 * j, 0.1 * k);
        s += line;
      }
  s += "          -1\nCONC    (8I12)\n";
  int e = 1;
  // Matches the order in which the nodes were written, with i running fastest: the middle node
  // n(1, 1, 1) is 1 + 1 + 3 + 9 = 14.
  auto n = [](int i, int j, int k) { return 1 + i + 3 * j + 9 * k; };
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        // The lower face goes round first, then the upper one in the same order, so the first
        // element is 1, 2, 5, 4, 10, 11, 14, 13.
        const int v[8] = {n(i, j, k),         n(i + 1, j, k),     n(i + 1, j + 1, k),     n(i, j + 1, k),
                          n(i, j, k + 1),     n(i + 1, j, k + 1), n(i + 1, j + 1, k + 1), n(i, j + 1, k + 1)};
        // The 8I12 format takes eight integers a record, so the last three nodes go on a second
        // line.
        snprintf(line, sizeof line, "%12d%12d%12d%12d%12d%12d%12d%12d\n%12d%12d%12d\n", e++, 308, 1, v[0], v[1],
                 v[2], v[3], v[4], v[5], v[6], v[7]);
        s += line;
      }
  return s + "          -1\n";
}

// Order must hold eight element numbers; they are written as given, so a test can present them in
// a wrong order.
std::string magnetization(const int *order) {
  std::string s = "STEP    (2I5,E11.0)\n    1    1  0.000e+00\nEVAL   1(I8,6E13.0)\n";
  char line[100];
  for (int i = 0; i < 8; ++i) {
    snprintf(line, sizeof line, "%8d%13.5e%13.5e%13.5e%13.5e\n", order[i], 0.0, 0.0, 1.2, 1.2);
    s += line;
  }
  return s + "      -1\n";
}

class ExmagField : public ::testing::Test {
 public:
  ExmagField() {
    global_gauss = create_global_gauss(3, 7, 5);
  }
  // exmag_body is global and outlives the EXMAG_FIELD of a test, so it is released here.
  ~ExmagField() override { free_exmag_body(); }
  qvtest::RunDirectory run_;
};

TEST_F(ExmagField, FarFieldIsTheDipoleOfTheBody) {
  const int order[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qvtest::write_text(run_.path("EXMAG_mesh"), cube_mesh());
  qvtest::write_text(run_.path("EXMAG_magnetization"), magnetization(order));
  EXMAG_FIELD f;
  f.Read();
  ASSERT_EQ(exmag_body.no_elements, 8);
  // Dipole of moment m = (J / mu0) V at the centre (0.1, 0.1, 0.1).
  const double V = 0.008, J = 1.2;
  for (const double *p : {(const double[3]){0.1, 0.1, 3.1}, (const double[3]){2.5, -1.0, 0.7}}) {
    double x[3] = {p[0], p[1], p[2]}, B[3], A[3];
    f.B_Field(x, B, nullptr);
    f.A_Field(x, A, nullptr);
    const double r[3] = {p[0] - 0.1, p[1] - 0.1, p[2] - 0.1};
    const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // mu0 cancels between the moment and the field, which leaves 1.2 * 0.008 / (4 pi) = 7.6e-4.
    const double c = J * V / (4.0 * M_PI);
    const double Bd[3] = {c * 3 * r[2] * r[0] / std::pow(R, 5), c * 3 * r[2] * r[1] / std::pow(R, 5),
                          c * (3 * r[2] * r[2] / std::pow(R, 5) - 1 / std::pow(R, 3))};
    const double Ad[3] = {-c * r[1] / std::pow(R, 3), c * r[0] / std::pow(R, 3), 0.0};
    const double nb = std::sqrt(Bd[0] * Bd[0] + Bd[1] * Bd[1] + Bd[2] * Bd[2]);
    for (int k = 0; k < 3; ++k) {
      // Scaled by the whole vector, since at the first point r = (0, 0, 3) makes the x and y
      // components zero.
      EXPECT_NEAR(B[k], Bd[k], 1e-3 * nb);
      EXPECT_NEAR(A[k], Ad[k], 1e-3 * c / (R * R));
    }
  }
}

TEST_F(ExmagField, EntriesOutOfMeshOrderOrRepeatedStopTheRun) {
  qvtest::write_text(run_.path("EXMAG_mesh"), cube_mesh());
  for (const int *order : {(const int[8]){2, 1, 3, 4, 5, 6, 7, 8}, (const int[8]){1, 1, 2, 3, 4, 5, 6, 7}}) {
    qvtest::write_text(run_.path("EXMAG_magnetization"), magnetization(order));
    // Both lists have eight entries, as many as the mesh has elements, so the count alone cannot
    // trigger the message. The read runs in a child process because it ends in an exit.
    EXPECT_EXIT(EXMAG_FIELD().Read(), ::testing::ExitedWithCode(1), "メッシュと磁化の要素数が一致しません");
  }
}

}  // namespace
