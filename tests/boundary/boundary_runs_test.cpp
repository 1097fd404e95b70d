// Whole runs of the boundary conditions, evaluated from their solutions: the
// run directories of tests/cases/boundary_* go through pre-processing, the
// system matrices and the solve phase in a child process each (the program's
// globals belong to one run), which then writes the flux density at the
// centre of every volume element; the comparisons between runs are made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "mesh/meshed_model.h"
#include "quantities/B_in_a_v_element.h"
#include "test_support.h"
#include "whole_run_support.h"
#include "test_constants.h"

namespace {

using qvtest::kMu0;

// One volume element of a solved run: mean of its nodes, material id, volume
// and the flux density at the type's centre from the vector-potential unknowns of its edges
// (the whole field in the total-potential region, the field the source does
// not make in the reduced-potential region).
struct ElementField {
  double c[3];
  int material;
  double volume;
  double B[3];
};

// The control input of one run of a whole-run case.
std::string case_input(const std::string &run) {
  const char *root = getenv("QV_TEST_SOURCE_DIR");
  return qvtest::read_text(std::string(root ? root : "tests") + "/cases/" + run + "/input");
}

// Child process: the run's first three phases, then the element fields of
// its stored solution into "element_fields".
[[noreturn]] void solve_and_record(const std::string &dir) {
  qvtest::run_through_solve(dir);
  std::vector<double> x = qvtest::read_stored_step();
  if (x.empty()) std::exit(3);
  std::FILE *out = std::fopen((dir + "element_fields").c_str(), "w");
  for (int k = 0; k < no_v_elements; k++) {
    _V_ELEMENT *e = &v_elements[k];
    double c[3] = {0, 0, 0};
    const int nn = e->type->no_nodes;
    for (int p = 0; p < nn; p++) {
      c[0] += e->nodes[p]->x / nn;
      c[1] += e->nodes[p]->y / nn;
      c[2] += e->nodes[p]->z / nn;
    }
    double B[3];
    B_at_element_center_in_total_region(e, x.data(), B);
    std::fprintf(out, "%.12g %.12g %.12g %d %.12g %.15g %.15g %.15g\n", c[0], c[1], c[2], e->material_id, e->volume,
                 B[0], B[1], B[2]);
  }
  std::fclose(out);
  std::exit(0);
}

bool in_parent() { return GTEST_FLAG_GET(internal_run_death_test).empty(); }

// The test's scratch directory, emptied by the test itself only: each run's
// child re-runs the test up to its own run and must find the files of the
// runs before it.
std::string runs_dir() {
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string name = "qvruns_" + std::to_string(getuid()) + "_" +
                           std::to_string(std::hash<std::string>{}(program) % 1000000) + "_" + info->name();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::error_code ec;
  if (in_parent()) std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// Removes the test's scratch directory when the test (not a run's child) ends.
struct RunsDirectory {
  std::string path = runs_dir();
  ~RunsDirectory() {
    std::error_code ec;
    if (in_parent()) std::filesystem::remove_all(path, ec);
  }
};

// A run directory for a case input under a sub-directory of the test's own.
std::string prepare_run(const std::string &test_dir, const std::string &name, const std::string &input) {
  const std::string dir = test_dir + name + "/";
  std::filesystem::create_directories(dir);
  qvtest::write_text(dir + "input", input);
  return dir;
}

std::vector<ElementField> read_fields(const std::string &dir) {
  std::vector<ElementField> v;
  std::ifstream in(dir + "element_fields");
  ElementField f;
  while (in >> f.c[0] >> f.c[1] >> f.c[2] >> f.material >> f.volume >> f.B[0] >> f.B[1] >> f.B[2]) v.push_back(f);
  return v;
}

// Solves a run in its own child. Every run of a test is solved before the
// test compares anything: a child re-runs the test up to its own run.
#define SOLVE_RUN(dir) EXPECT_EXIT(solve_and_record(dir), ::testing::ExitedWithCode(0), "")

constexpr int kIron = 1;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm_inf(const double *c) { return std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])}); }

// Energy 0.5 B.H of the fields over the elements (mu_r 1000 in the iron).
double energy(const std::vector<ElementField> &f) {
  double w = 0;
  for (const ElementField &e : f) w += 0.5 * dot(e.B, e.B) / (kMu0 * (e.material == kIron ? 1000.0 : 1.0)) * e.volume;
  return w;
}

// Mean flux density of the iron.
std::array<double, 3> iron_mean_B(const std::vector<ElementField> &f) {
  std::array<double, 3> m{0, 0, 0};
  double v = 0;
  for (const ElementField &e : f)
    if (e.material == kIron) {
      for (int i = 0; i < 3; i++) m[i] += e.B[i] * e.volume;
      v += e.volume;
    }
  for (double &x : m) x /= v;
  return m;
}

// The element of f whose centre is at c (or null).
const ElementField *at(const std::vector<ElementField> &f, const double *c) {
  for (const ElementField &e : f)
    if (std::fabs(e.c[0] - c[0]) + std::fabs(e.c[1] - c[1]) + std::fabs(e.c[2] - c[2]) < 1e-9) return &e;
  return nullptr;
}

double largest_B(const std::vector<ElementField> &f) {
  double m = 0;
  for (const ElementField &e : f) m = std::max(m, std::sqrt(dot(e.B, e.B)));
  return m;
}

// Field of a unit dipole along z at the origin, at r.
void dipole_z(const double *r, double *B) {
  const double d = std::sqrt(dot(r, r));
  const double k = 1e-7 / (d * d * d);
  const double mz = r[2] / d;
  for (int i = 0; i < 3; i++) B[i] = k * (3 * mz * r[i] / d - (i == 2 ? 1.0 : 0.0));
}

// Least-squares dipole moment of the air field outside the cube of half-width
// `from` (elements that touch neither the iron nor its interface) and the
// relative misfit of the dipole field to it.
struct DipoleFit {
  double moment;
  double misfit;
};
DipoleFit fit_dipole(const std::vector<ElementField> &f, double from) {
  double bd = 0, dd = 0;
  for (const ElementField &e : f) {
    if (e.material == kIron || norm_inf(e.c) < from) continue;
    double d[3];
    dipole_z(e.c, d);
    bd += dot(e.B, d) * e.volume;
    dd += dot(d, d) * e.volume;
  }
  const double m = bd / dd;
  double rr = 0, bb = 0;
  for (const ElementField &e : f) {
    if (e.material == kIron || norm_inf(e.c) < from) continue;
    double d[3], r[3];
    dipole_z(e.c, d);
    for (int i = 0; i < 3; i++) r[i] = e.B[i] - m * d[i];
    rr += dot(r, r) * e.volume;
    bb += dot(e.B, e.B) * e.volume;
  }
  return {m, std::sqrt(rr / bb)};
}

}  // namespace

// The outer boundary fixed (A_t = 0, so Bn = 0 on it) and natural (Ht = 0):
// both runs complete, the iron is magnetised along the source field, and the
// walls bound the induced moment from both sides: confining the return flux
// (FAR 0) lowers it, the permeable walls of the natural condition raise it.
TEST(BoundaryRuns, FixedAndNaturalOuterBoundary) {
  const RunsDirectory runs;
  const std::string &dir = runs.path;
  const std::string fixed = prepare_run(dir, "fixed", case_input("boundary_far_conditions/fixed"));
  const std::string natural = prepare_run(dir, "natural", case_input("boundary_far_conditions/natural"));
  SOLVE_RUN(fixed);
  SOLVE_RUN(natural);
  const auto f0 = read_fields(fixed), f1 = read_fields(natural);
  ASSERT_EQ(f0.size(), 1000u);
  ASSERT_EQ(f1.size(), 1000u);
  const auto b0 = iron_mean_B(f0), b1 = iron_mean_B(f1);
  EXPECT_GT(b0[2], 1.0);
  EXPECT_GT(b1[2], b0[2]);
  EXPECT_LT(std::fabs(b0[0]) + std::fabs(b0[1]), 1e-6 * b0[2]);
  EXPECT_GT(fit_dipole(f1, 0.5).moment, fit_dipole(f0, 0.5).moment);
}

// A half model with a Bn = 0 plane: the field of every element equals that of
// the full model's element at the same place, and the energy is half.
void expect_half_of_full(const std::vector<ElementField> &full, const std::vector<ElementField> &half) {
  ASSERT_EQ(full.size(), 1000u);
  ASSERT_EQ(half.size(), 500u);
  const double scale = largest_B(full);
  ASSERT_GT(scale, 0.0);
  for (const ElementField &e : half) {
    const ElementField *g = at(full, e.c);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(e.B[i], g->B[i], 1e-6 * scale) << e.c[0] << " " << e.c[1] << " " << e.c[2];
  }
  EXPECT_NEAR(energy(half), 0.5 * energy(full), 1e-6 * energy(full));
}

TEST(BoundaryRuns, HalfModelWithBn0Plane) {
  const RunsDirectory runs;
  const std::string &dir = runs.path;
  const std::string full = prepare_run(dir, "full", case_input("boundary_bn0_half/full"));
  const std::string half = prepare_run(dir, "half", case_input("boundary_bn0_half/half"));
  // The same with far-boundary elements on the outer faces.
  const std::string full2 = prepare_run(dir, "full2", case_input("boundary_bn0_half/full_expansion"));
  const std::string half2 = prepare_run(dir, "half2", case_input("boundary_bn0_half/half_expansion"));
  SOLVE_RUN(full);
  SOLVE_RUN(half);
  SOLVE_RUN(full2);
  SOLVE_RUN(half2);
  {
    SCOPED_TRACE("A_t = 0 outside");
    expect_half_of_full(read_fields(full), read_fields(half));
  }
  {
    SCOPED_TRACE("far-boundary elements");
    expect_half_of_full(read_fields(full2), read_fields(half2));
  }
}

// Two poles: the sector y >= 0 with the antiperiodic half turn reproduces the
// full model's field in every element of the sector; the other half of the
// full model is its antiperiodic image, B(Rx) = -R B(x).
void expect_sector_of_full(const std::vector<ElementField> &full, const std::vector<ElementField> &sector) {
  ASSERT_EQ(full.size(), 1000u);
  ASSERT_EQ(sector.size(), 500u);
  const double scale = largest_B(full);
  ASSERT_GT(scale, 0.0);
  for (const ElementField &e : sector) {
    const ElementField *g = at(full, e.c);
    ASSERT_NE(g, nullptr);
    const double image_c[3] = {-e.c[0], -e.c[1], e.c[2]};
    const ElementField *h = at(full, image_c);
    ASSERT_NE(h, nullptr);
    const double image_B[3] = {e.B[0], e.B[1], -e.B[2]};
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(e.B[i], g->B[i], 1e-6 * scale) << e.c[0] << " " << e.c[1] << " " << e.c[2];
      EXPECT_NEAR(image_B[i], h->B[i], 1e-6 * scale) << e.c[0] << " " << e.c[1] << " " << e.c[2];
    }
  }
  EXPECT_NEAR(energy(sector), 0.5 * energy(full), 1e-6 * energy(full));
}

TEST(BoundaryRuns, AntiperiodicTwoPoleSector) {
  const RunsDirectory runs;
  const std::string &dir = runs.path;
  const std::string full = prepare_run(dir, "full", case_input("boundary_antiperiodic_sector/full"));
  const std::string sector = prepare_run(dir, "sector", case_input("boundary_antiperiodic_sector/sector"));
  // The same with far-boundary elements, whose variables the sector's paired
  // outer edges and nodes share with the opposite sign.
  const std::string full2 = prepare_run(dir, "full2", case_input("boundary_antiperiodic_sector/full_expansion"));
  const std::string sector2 = prepare_run(dir, "sector2", case_input("boundary_antiperiodic_sector/sector_expansion"));
  SOLVE_RUN(full);
  SOLVE_RUN(sector);
  SOLVE_RUN(full2);
  SOLVE_RUN(sector2);
  {
    SCOPED_TRACE("A_t = 0 outside");
    expect_sector_of_full(read_fields(full), read_fields(sector));
  }
  {
    SCOPED_TRACE("far-boundary elements");
    expect_sector_of_full(read_fields(full2), read_fields(sector2));
  }
}

// Far-boundary elements: outside the magnetised iron the field the source
// does not make is the iron's dipole field. The expansion on the outer faces
// lets it follow that field out to the boundary, where A_t = 0 bends it; the
// iron's field lies between the bounds that the fixed and the natural outer
// boundary give.
TEST(BoundaryRuns, FarBoundaryElementsFollowTheDipoleField) {
  const RunsDirectory runs;
  const std::string &dir = runs.path;
  const std::string fixed = prepare_run(dir, "fixed", case_input("boundary_far_expansion/fixed"));
  const std::string expansion = prepare_run(dir, "expansion", case_input("boundary_far_expansion/expansion"));
  const std::string natural = prepare_run(dir, "natural", case_input("boundary_far_conditions/natural"));
  // Tetrahedra: far-boundary elements on triangles.
  const std::string fixed_t = prepare_run(dir, "fixed_t", case_input("boundary_far_expansion/fixed_tetra"));
  const std::string expansion_t = prepare_run(dir, "expansion_t", case_input("boundary_far_expansion/expansion_tetra"));
  SOLVE_RUN(fixed);
  SOLVE_RUN(expansion);
  SOLVE_RUN(natural);
  SOLVE_RUN(fixed_t);
  SOLVE_RUN(expansion_t);
  const auto f0 = read_fields(fixed), f2 = read_fields(expansion), f1 = read_fields(natural);
  ASSERT_EQ(f0.size(), 1000u);
  ASSERT_EQ(f2.size(), 1000u);
  ASSERT_EQ(f1.size(), 1000u);
  // Outside the first air layer round the iron, and in the outermost layer.
  for (const auto &[a, b] : {std::pair{f0, f2}, std::pair{read_fields(fixed_t), read_fields(expansion_t)}}) {
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    const DipoleFit d0 = fit_dipole(a, 0.5), d2 = fit_dipole(b, 0.5);
    const DipoleFit o0 = fit_dipole(a, 0.9), o2 = fit_dipole(b, 0.9);
    EXPECT_GT(d2.moment, 0.0);
    EXPECT_LT(d2.misfit, 0.5 * d0.misfit) << a.size();
    EXPECT_LT(o2.misfit, 0.2 * o0.misfit) << a.size();
  }
  const double b0 = iron_mean_B(f0)[2], b1 = iron_mean_B(f1)[2], b2 = iron_mean_B(f2)[2];
  EXPECT_GT(b2, b0);
  EXPECT_LT(b2, b1);
}
