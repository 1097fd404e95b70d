// The solution file: written step by step, replayed step by step, and a
// restart that keeps every edge's value through a changed numbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "input/solver_controls.h"
#include "mesh_io/binary_check.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_files.h"
#include "mesh/unknowns_test_support.h"

namespace {

using namespace meshtest;

// The value of an edge: the sum over its A entries of coefficient x value.
double edge_value(const _EDGE *e, const double *x) {
  // Variable numbers start at 1, hence the - 1 on the index. Entries of other types are ignored,
  // and an edge without a potential has the value 0.
  double a = 0.0;
  if (e->potential)
    for (int i = 0; i < e->potential->count; i++)
      if (e->potential->variables[i].type == A_EDGE)
        a += e->potential->variables[i].coefficient * x[e->potential->variables[i].no - 1];
  return a;
}

// A mesh with compact pools and its map, ready to write solutions. initial_solution_no = -1 means
// a start without an old solution. The destructor resets the restart settings and `calculation`,
// which are globals that the tests change.
struct SolvedMesh : NumberedMesh {
  static constexpr int n = 5;
  SolvedMesh() {
    mark_tree_and_bn0(&model);
    total_no_unknowns = define_unknowns(field_sources);
    compress_potentials();
    initial_solution_no = -1;
    initial_solution_type = 0;
  }
  ~SolvedMesh() {
    free_potential_pools();
    initial_solution_no = -1;
    initial_solution_type = 0;
    calculation = CALCULATION{};
  }
  // Step 1 gives 11, 12, 13, 14, 15 and step 2 gives 21 to 25, so a value tells both its step and
  // its unknown.
  static std::vector<double> values_of(int step) {
    std::vector<double> v(n);
    for (int k = 0; k < n; k++) v[k] = 10.0 * step + k + 1;
    return v;
  }
  // "solutions" with the steps given.
  void write_steps(std::initializer_list<int> steps) {
    double time = 0.0, x[n];
    // Without a restart this returns 0 and fills x with zeros. It also leaves ffile_solutions open
    // behind the map and the header, which is why the steps can be written at once and the file is
    // closed only at the end.
    EXPECT_EQ(set_initial_solution2(n, time, x), 0);
    for (int k = 0; k < n; k++) EXPECT_EQ(x[k], 0.0);
    for (int s : steps) {
      std::vector<double> v = values_of(s);
      file_solutions_write_1(s, 0.5 * s, n, v.data(), ffile_solutions);
    }
    ffile_close(ffile_solutions);
  }
  // A restart reads old_solutions while it writes a new solutions file, so the finished file has
  // to be moved out of the way first.
  void keep_as_old_solutions() {
    std::filesystem::rename(run.path("solutions"), run.path("old_solutions"));
  }
};

TEST(SolutionFiles, WrittenAndReplayedStepByStep) {
  SolvedMesh mesh;
  mesh.write_steps({0, 1, 2});
  // Map (20 + 32 records x 12 + 5 entries x 16 + 4), header 8, 3 x (4 + 8 + 5 x 8).
  EXPECT_EQ(std::filesystem::file_size(mesh.run.path("solutions")), 488u + 8u + 3u * 52u);
  ffile_open(ffile_solutions, "r");
  int unknowns = 0;
  // The records can be reached only in file order: first the map, then the two header integers,
  // then the steps.
  ASSERT_EQ(file_solutions_skip(ffile_solutions, &unknowns), 5);
  EXPECT_EQ(bin_int(ffile_solutions), 0);  // no coil motion
  EXPECT_EQ(bin_int(ffile_solutions), 0);  // no COIL source
  int step = -1;
  double time = -1.0, x[5];
  for (int s = 0; s < 3; s++) {
    ASSERT_EQ(file_solutions_read_4(&step, &time, 5, x), 1);
    EXPECT_EQ(step, s);
    EXPECT_EQ(time, 0.5 * s);
    EXPECT_EQ(std::vector<double>(x, x + 5), SolvedMesh::values_of(s));
  }
  EXPECT_EQ(file_solutions_read_4(&step, &time, 5, x), 0);  // the end of the file ends the replay
  bin_end(ffile_solutions);
  ffile_close(ffile_solutions);
}

TEST(SolutionFiles, RecordCutShortStopsTheReplay) {
  SolvedMesh mesh;
  mesh.write_steps({0, 1});
  std::string bytes = qvtest::read_text(mesh.run.path("solutions"));
  // A record takes 4 + 8 + 40 = 52 bytes, so 40 remain of the second one: its step, its time and
  // three and a half values. This must count as an error, not as the regular end of the file.
  bytes.resize(bytes.size() - 12);
  qvtest::write_text(mesh.run.path("solutions"), bytes);
  auto replay = [] {
    ffile_open(ffile_solutions, "r");
    int unknowns = 0;
    file_solutions_skip(ffile_solutions, &unknowns);
    bin_int(ffile_solutions);
    bin_int(ffile_solutions);
    int step;
    double time, x[5];
    // The first record reads normally, and the exit comes on the second call.
    while (file_solutions_read_4(&step, &time, 5, x)) {
    }
  };
  EXPECT_EXIT(replay(), testing::ExitedWithCode(1), "solutions does not fit this run: its last step record is cut");
}

TEST(SolutionFiles, RestartKeepsEveryEdgeValueThroughANewNumbering) {
  SolvedMesh mesh;
  mesh.write_steps({0, 1, 2});
  mesh.keep_as_old_solutions();
  // The new run numbers the same unknowns in reverse order.
  for (int i = 0; i < mesh.model.no_edges; i++)
    if (_POTENTIAL *p = mesh.model.edges[i].potential)
      for (int k = 0; k < p->count; k++) p->variables[k].no = 6 - p->variables[k].no;
  // Selects step 1, whose time 0.5 and values 11 to 15 are expected back. The file still has the
  // old numbers, because the loop above changed only the lists in memory.
  initial_solution_no = 1;
  initial_solution_type = 0;
  double time = 0.0, x[5];
  EXPECT_EQ(set_initial_solution2(5, time, x), 5);
  ffile_close(ffile_solutions);
  EXPECT_EQ(time, 0.5);
  std::vector<double> old = SolvedMesh::values_of(1);
  for (int i = 0; i < mesh.model.no_edges; i++) {
    const _EDGE *e = &mesh.model.edges[i];
    if (!e->potential) continue;
    // The old numbering: 6 - new number.
    double old_value = old[6 - e->potential->variables[0].no - 1] * e->potential->variables[0].coefficient;
    // With one entry per list, new number 2 was old number 4, so its edge must get old[3] = 14
    // times its coefficient. Copying x by position would fail for every number but 3.
    EXPECT_EQ(edge_value(e, x), old_value);
  }
  // The new file starts with the new map and the header only.
  EXPECT_EQ(std::filesystem::file_size(mesh.run.path("solutions")), 488u + 8u);
}

TEST(SolutionFiles, AcRestartFromARealSolutionTakesTheRealParts) {
  SolvedMesh mesh;
  mesh.write_steps({0, 3});
  mesh.keep_as_old_solutions();
  calculation.AC = 1;
  calculation.STATIC = 0;
  // The step is found by its number, not by its place: 3 is the second record of this file.
  initial_solution_no = 3;
  initial_solution_type = 0;
  // An AC run keeps two numbers per unknown, so x has room for 10 although the call still passes
  // 5.
  double time = 0.0, x[10];
  set_initial_solution2(5, time, x);
  ffile_close(ffile_solutions);
  std::vector<double> old = SolvedMesh::values_of(3);
  for (int k = 0; k < 5; k++) {
    // Real parts lie at even positions and imaginary parts at odd ones. A real solution has no
    // imaginary part, so those become 0.
    EXPECT_EQ(x[2 * k], old[k]);
    EXPECT_EQ(x[2 * k + 1], 0.0);
  }
}

TEST(SolutionFiles, ComplexOldSolutionIntoAStaticRunAtAPhase) {
  SolvedMesh mesh;
  // An AC run's file: pairs per unknown.
  {
    double time = 0.0, x[10];
    // Here initial_solution_no is still -1, so the call only starts the file with its map and
    // header.
    set_initial_solution2(5, time, x);
    double pairs[10];
    for (int k = 0; k < 5; k++) {
      pairs[2 * k] = k + 1.0;
      pairs[2 * k + 1] = -(k + 1.0);
    }
    // The record is given 10 values while the map counts 5 unknowns, which makes it a complex
    // solution.
    file_solutions_write_1(0, 0.0, 10, pairs, ffile_solutions);
    ffile_close(ffile_solutions);
  }
  mesh.keep_as_old_solutions();
  initial_solution_no = 0;
  initial_solution_type = 1;
  // At phase 0 the imaginary parts, here the negatives of the real ones, must not show in the
  // result.
  initial_solution_phase = 0.0;
  double time = 0.0, x[5];
  set_initial_solution2(5, time, x);
  ffile_close(ffile_solutions);
  for (int k = 0; k < 5; k++) EXPECT_EQ(x[k], k + 1.0);  // real parts at phase 0
}

TEST(SolutionFiles, MissingStepOrForeignOldFileStops) {
  {
    SolvedMesh mesh;
    mesh.write_steps({0, 2, 4, 6});
    mesh.keep_as_old_solutions();
    // Step 5 falls between the written steps 4 and 6. The message names 6, the last step of the
    // file, and then the 5 asked for.
    initial_solution_no = 5;
    double time = 0.0, x[5];
    EXPECT_EXIT(set_initial_solution2(5, time, x), testing::ExitedWithCode(1),
                "initial_solution cannot be read from file old_solutions 6, 5");
  }
  {
    SolvedMesh mesh;
    // These bytes form no valid map, so the run has to stop before it looks for a step.
    qvtest::write_text(mesh.run.path("old_solutions"), std::string(64, '\x7f'));
    initial_solution_no = 0;
    double time = 0.0, x[5];
    EXPECT_EXIT(set_initial_solution2(5, time, x), testing::ExitedWithCode(1), "old_solutions does not fit this run");
  }
  {
    // A conflicting coefficient in the old map.
    SolvedMesh mesh;
    mesh.write_steps({0});
    mesh.keep_as_old_solutions();
    // The old file is already written, so changing the coefficients in memory makes the same edges
    // disagree between the old map and this run.
    for (int i = 0; i < mesh.model.no_edges; i++)
      if (_POTENTIAL *p = mesh.model.edges[i].potential) p->variables[0].coefficient = -1.0;
    initial_solution_no = 0;
    double time = 0.0, x[5];
    EXPECT_EXIT(set_initial_solution2(5, time, x), testing::ExitedWithCode(1),
                "Edge data in old_solutions is conflict for Edge No.");
  }
}

}  // namespace
