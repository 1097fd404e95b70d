// Constraint potentials of the quadrilateral-triangle junctions: the file
// read back model by model, the slave lists built from the masters' entries,
// and files that do not fit the meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/allocate.h"
#include "dofs/nonconformal_potentials.h"
#include "dofs/unknowns.h"
#include "dofs/variables.h"
#include "input/element_controls.h"
#include "mesh/topology_services.h"
#include "test_support.h"

namespace {

// Two models of 6 and 5 edges numbered 1..n, chained.
struct TwoModels {
  // A member object is destroyed after the destructor's body has run, so the run directory is
  // still there while the meshes and potentials are released.
  qvtest::RunDirectory run;
  _MESHED_MODEL first{}, second{};
  TwoModels() {
    apply_nonconformal_mesh = 1;
    // The file handle is a global that outlives one fixture, so it is cleared here and again in
    // the destructor. Each TwoModels writes its own file.
    ffile_nonconformal_edges = nullptr;
    make(&first, 6, 0);
    make(&second, 5, 1);
    // Readers are given only the first model and reach the second through this link, so without it
    // the second block of the file would have no mesh.
    first.next = &second;
  }
  ~TwoModels() {
    FREE(&first.edges);
    FREE(&second.edges);
    free_potentials();
    apply_nonconformal_mesh = 0;
    ffile_nonconformal_edges = nullptr;
  }
  static void make(_MESHED_MODEL *m, int n, int mesh_no) {
    m->mesh_no = static_cast<unsigned char>(mesh_no);
    m->no_edges = n;
    // The array starts zeroed, so an edge has a null potential until a test sets one. The slave
    // test relies on this for e[3].
    m->edges = static_cast<_EDGE *>(CALLOC(static_cast<unsigned long>(n), sizeof(_EDGE), "test edges"));
    for (int i = 0; i < n; i++) m->edges[i].number = i + 1;
  }
  void write(const std::vector<int> &values) const {
    // The file is a plain run of 4-byte integers with no header. For each mesh in chain order it
    // holds a relation count, then nine values per relation: the slave, four masters and four
    // signs.
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    qvtest::write_text(run.path("nonconformal_edges"), bytes);
  }
};

// Model 1 has no junction; model 2 one: slave 5, masters 1 2 3 4.
const std::vector<int> file_of_two_models = {0, 1, 5, 1, 2, 3, 4, 1, -1, -1, 1};

TEST(NonconformalRelations, EdgeNumbersOfEachModelAreItsOwn) {
  TwoModels models;
  models.write(file_of_two_models);
  const std::vector<_NONCONFORMAL_EDGE_RELATION> r = read_nonconformal_edges(&models.first);
  ASSERT_EQ(r.size(), 1u);
  // Numbers in the file start at 1 within each mesh, so slave 5 of mesh 2 is edges[4] of the
  // second model, not an edge counted on from the six of the first.
  EXPECT_EQ(r[0].slave_edge, &models.second.edges[4]);
  for (int j = 0; j < 4; j++) EXPECT_EQ(r[0].master_edges[j], &models.second.edges[j]);
  EXPECT_EQ(std::vector<int>(r[0].signs, r[0].signs + 4), (std::vector<int>{1, -1, -1, 1}));
}

TEST(NonconformalRelations, SlaveTakesHalfTheSignedEntriesOfItsMasters) {
  TwoModels models;
  _EDGE *e = models.second.edges;
  e[0].potential = set_variable(nullptr, A_EDGE, 7, 1.0);
  e[1].potential = set_variable(nullptr, A_EDGE, 7, 1.0);  // with sign -1: cancels the first
  e[2].potential = set_variable(nullptr, A_EDGE_GIVEN, 3, 2.0);
  e[2].potential = set_variable(e[2].potential, A_EDGE, 9, -1.0);
  // e[3] has no potential and adds nothing.
  models.write(file_of_two_models);
  // Each master entry arrives as 0.5 x sign x coefficient. Master 3 has sign -1, so its 2.0
  // becomes -1.0 and its -1.0 becomes +0.5.
  apply_nonconformal_edge_relations(read_nonconformal_edges(&models.first));
  const _POTENTIAL *p = e[4].potential;
  ASSERT_NE(p, nullptr);
  // Four master entries give three slave entries, because the two with type A_EDGE and number 7
  // merge into one. The order is that of first appearance.
  ASSERT_EQ(p->count, 3);
  EXPECT_EQ(p->variables[0].no, 7);
  EXPECT_EQ(p->variables[0].type, A_EDGE);
  EXPECT_EQ(p->variables[0].coefficient, 0.0);  // 0.5 - 0.5, kept as a zero entry
  EXPECT_EQ(p->variables[1].type, A_EDGE_GIVEN);
  EXPECT_EQ(p->variables[1].no, 3);
  EXPECT_DOUBLE_EQ(p->variables[1].coefficient, -1.0);
  EXPECT_EQ(p->variables[2].no, 9);
  EXPECT_DOUBLE_EQ(p->variables[2].coefficient, 0.5);
}

TEST(NonconformalRelations, SlaveTakesTheSourceVariablesOfItsMastersLater) {
  TwoModels models;
  _EDGE *e = models.second.edges;
  e[0].potential = set_variable(nullptr, A_EDGE, 7, 1.0);
  e[0].potential = set_variable(e[0].potential, A_EDGE_SOURCE, 2, -1.0);
  e[3].potential = set_variable(nullptr, A_EDGE_SOURCE, 5, -1.0);
  e[4].potential = set_variable(nullptr, A_EDGE, 8, 1.0);  // not taken again
  models.write(file_of_two_models);
  // The call below takes no argument and finds the meshes through global_model, so the test points
  // it at its own chain and puts the old value back afterwards.
  _MESHED_MODEL *saved = global_model;
  global_model = &models.first;
  tie_nonconformal_source_variables();
  global_model = saved;
  const _POTENTIAL *p = e[4].potential;
  // One entry was there before and two source entries are added. The A_EDGE entry 7 of master 1 is
  // not copied at this stage, since only source variables are taken.
  ASSERT_EQ(p->count, 3);
  EXPECT_EQ(p->variables[0].type, A_EDGE);
  EXPECT_EQ(p->variables[0].no, 8);
  EXPECT_EQ(p->variables[1].type, A_EDGE_SOURCE);
  EXPECT_EQ(p->variables[1].no, 2);
  EXPECT_DOUBLE_EQ(p->variables[1].coefficient, -0.5);  // sign of m1 is +1
  EXPECT_EQ(p->variables[2].no, 5);
  EXPECT_DOUBLE_EQ(p->variables[2].coefficient, -0.5);  // sign of m4 is +1
}

TEST(NonconformalRelations, UnknownCountIsUnchangedWithoutSurfaces) {
  TwoModels models;
  // A mesh without junctions still needs its own count, so two meshes take two zeros.
  models.write({0, 0});
  _MESHED_MODEL *saved = global_model;
  global_model = &models.first;
  EXPECT_EQ(set_nonconformal_edge_potential(nullptr, 42), 42);
  global_model = saved;
}

TEST(NonconformalRelations, FilesThatDoNotFitTheMeshesStop) {
  struct Case {
    const char *name;
    std::vector<int> values;
    const char *message;
  };
  // A relation takes nine values, so a count of 2 needs 18 where only 9 follow. In the last case
  // both counts are 0 and the value 17 is left over as 4 bytes.
  const Case cases[] = {
      {"count beyond the file", {0, 2, 5, 1, 2, 3, 4, 1, 1, 1, 1}, "nonconformal_edges does not fit this run"},
      {"negative count", {-1}, "nonconformal_edges does not fit this run"},
      {"block of the second mesh missing", {0}, "nonconformal_edges does not fit this run"},
      {"edge beyond the mesh", {0, 1, 6, 1, 2, 3, 4, 1, 1, 1, 1}, "edge 6 of a nonconforming relation is not an edge of mesh 2"},
      {"edge 0", {0, 1, 5, 0, 2, 3, 4, 1, 1, 1, 1}, "edge 0 of a nonconforming relation"},
      {"sign 0", {0, 1, 5, 1, 2, 3, 4, 1, 0, 1, 1}, "sign 0 of a nonconforming relation"},
      {"bytes after the last block", {0, 0, 17}, "4 bytes after the relations of the last mesh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwoModels models;
    models.write(c.values);
    // The read runs in a child process, so its exit does not end the loop. The message is matched
    // as a pattern against the error output.
    EXPECT_EXIT(read_nonconformal_edges(&models.first), testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
