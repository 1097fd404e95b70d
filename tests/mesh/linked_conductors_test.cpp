// Which conductors of the total-potential region carry a current loop that
// the reduced-potential region links, on small hexahedral blocks of unit
// cells: the conductor cells, the total-potential air cells and the
// boundary conditions are chosen per case, the topology is built as in a
// run, and the verdict is that of the loop's topology.
#include <array>
#include <functional>
#include <string>

#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/linked_conductors.h"
#include "mesh/topology_test_support.h"

using namespace topotest;

namespace {

enum Cell { AIR_REDUCED, AIR_TOTAL, CONDUCTOR };
enum Plane { NO_PLANE, HT0, BN0 };

struct LinkCase {
  std::string name;
  int nx, ny, nz;
  std::function<Cell(int, int, int)> cell;
  Plane plane = NO_PLANE;
  std::vector<std::array<double, 4>> planes;  // a x + b y + c z + d = 0, all of the kind plane
  bool gap_cut = false;  // a gap surface across the conductor at x = 2, 1 < y < 2
  bool linked;
};

// A square ring of eight cells round the cell (2, 2) in the layer k = 1 of
// a 5 x 5 x 3 block.
bool in_ring(int i, int j) { return i >= 1 && i <= 3 && j >= 1 && j <= 3 && !(i == 2 && j == 2); }

Cell ring(int i, int j, int k) { return k == 1 && in_ring(i, j) ? CONDUCTOR : AIR_REDUCED; }

class LinkedConductorTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  TopologyRun run;
  _MAT_PROPERTY materials[3]{};
  _LinearProperty *sigma = nullptr;

  void SetUp() override {
    sigma = static_cast<_LinearProperty *>(CALLOC(1, sizeof(_LinearProperty), "sigma"));
    for (int k = 0; k < 3; k++) materials[k].id = k + 1;
    materials[CONDUCTOR].sigma = sigma;
    Potential_in_reduced_region = 1;
  }
  void TearDown() override {
    FREE(&sigma, "sigma");
    Ht0_planes = Bn0_planes = nullptr;
    Potential_in_reduced_region = 0;
  }

  // 1 when the run would be refused.
  int verdict(const LinkCase &c, bool eddy_currents, LinkedConductor *found) {
    Ht0_planes = Bn0_planes = nullptr;
    Block b = hex_block(c.nx, c.ny, c.nz);
    int e = 0;
    for (int k = 0; k < c.nz; k++)
      for (int j = 0; j < c.ny; j++)
        for (int i = 0; i < c.nx; i++, e++) b.elements[static_cast<size_t>(e)].region = c.cell(i, j, k) == AIR_REDUCED ? 1 : 0;
    _MESHED_MODEL *m = build_model(b.xyz, b.elements);
    e = 0;
    for (int k = 0; k < c.nz; k++)
      for (int j = 0; j < c.ny; j++)
        for (int i = 0; i < c.nx; i++, e++) {
          const Cell kind = c.cell(i, j, k);
          m->v_elements[e].material = &materials[kind];
          m->v_elements[e].material_id = materials[kind].id;
        }
    if (c.gap_cut) {
      // The face x = 2 of the cell (1, 1, 1): nodes (2,1,1) (2,2,1) (2,2,2) (2,1,2).
      auto id = [&](int i, int j, int k) { return 1 + i + (c.nx + 1) * (j + (c.ny + 1) * k); };
      add_input_s_elements(m, QUAD_N4E4, {{id(2, 1, 1), id(2, 2, 1), id(2, 2, 2), id(2, 1, 2)}}, S_ELEMENT_GAP);
    }
    for (const auto &p : c.planes) {
      _PLANES *&list = c.plane == HT0 ? Ht0_planes : Bn0_planes;
      list = add_plane(list, p[0], p[1], p[2], p[3]);
    }
    define_mesh(m, nullptr);
    LinkedConductorSettings settings;
    settings.eddy_currents = eddy_currents;
    settings.far_boundary_condition = 2;  // the outer faces pass neither the current nor the scalar potential's loops
    const int linked = find_linked_conductor(m, settings, found);
    free_model(m);
    return linked;
  }
};

TEST_P(LinkedConductorTest, LoopLinkedByTheReducedRegion) {
  const LinkCase &c = GetParam();
  LinkedConductor found;
  EXPECT_EQ(verdict(c, true, &found), c.linked ? 1 : 0) << c.name;
  if (c.linked) {
    EXPECT_EQ(found.material_id, CONDUCTOR + 1);
    EXPECT_EQ(found.region, 1);
  }
  // Without eddy currents nothing is refused.
  EXPECT_EQ(verdict(c, false, nullptr), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LinkedConductorTest,
    ::testing::Values(
        // A solid plate in reduced air.
        LinkCase{"solid_block", 5, 5, 3, [](int i, int j, int k) { return k == 1 && i >= 1 && i <= 3 && j >= 1 && j <= 3 ? CONDUCTOR : AIR_REDUCED; }, NO_PLANE, {}, false, false},
        // A ring in reduced air: the air links its current.
        LinkCase{"ring", 5, 5, 3, ring, NO_PLANE, {}, false, true},
        // The ring's hole filled with total-potential air.
        LinkCase{"ring_hole_filled", 5, 5, 3, [](int i, int j, int k) { return k == 1 && i == 2 && j == 2 ? AIR_TOTAL : ring(i, j, k); }, NO_PLANE, {}, false, false},
        // A total-potential air shell round the ring does not help: the reduced air beyond still links it.
        LinkCase{"ring_in_total_shell", 7, 7, 5, [](int i, int j, int k) {
                   const bool r = k == 2 && i >= 2 && i <= 4 && j >= 2 && j <= 4 && !(i == 3 && j == 3);
                   const bool shell = k >= 1 && k <= 3 && i >= 1 && i <= 5 && j >= 1 && j <= 5 && !(i == 3 && j == 3);
                   return r ? CONDUCTOR : shell ? AIR_TOTAL : AIR_REDUCED; }, NO_PLANE, {}, false, true},
        // A ring cut across by an insulating gap surface carries no net current.
        LinkCase{"ring_cut_by_gap", 5, 5, 3, ring, NO_PLANE, {}, true, false},
        // Half a ring on the plane x = 0 (the cells i <= 1 of the ring, hole cell on the plane).
        // Bn = 0: its current goes on through the image, the air links the whole ring.
        LinkCase{"half_ring_bn0_cut", 4, 5, 3, [](int i, int j, int k) { return k == 1 && i <= 1 && j >= 1 && j <= 3 && !(i == 0 && j == 2) ? CONDUCTOR : AIR_REDUCED; }, BN0, {{1, 0, 0, 0}}, false, true},
        // Ht = 0: no current crosses the cut, each half's current closes within it.
        LinkCase{"half_ring_ht0_cut", 4, 5, 3, [](int i, int j, int k) { return k == 1 && i <= 1 && j >= 1 && j <= 3 && !(i == 0 && j == 2) ? CONDUCTOR : AIR_REDUCED; }, HT0, {{1, 0, 0, 0}}, false, false},
        // The same half ring on an outer face with no condition: neither passes.
        LinkCase{"half_ring_open_cut", 4, 5, 3, [](int i, int j, int k) { return k == 1 && i <= 1 && j >= 1 && j <= 3 && !(i == 0 && j == 2) ? CONDUCTOR : AIR_REDUCED; }, NO_PLANE, {}, false, false},
        // A quarter ring between the Bn = 0 planes x = 0 and y = 0 (hole cell (0, 0)).
        LinkCase{"quarter_ring_bn0_cuts", 3, 3, 3, [](int i, int j, int k) { return k == 1 && i <= 1 && j <= 1 && !(i == 0 && j == 0) ? CONDUCTOR : AIR_REDUCED; }, BN0, {{1, 0, 0, 0}, {0, 1, 0, 0}}, false, true},
        // A ring resting on the plane z = 0 (half its height): with Ht = 0 the scalar potential
        // is fixed on the plane in the hole and outside, paths between them link the ring.
        LinkCase{"ring_on_ht0_plane", 5, 5, 2, [](int i, int j, int k) { return k == 0 && in_ring(i, j) ? CONDUCTOR : AIR_REDUCED; }, HT0, {{0, 0, 1, 0}}, false, true},
        // With Bn = 0 the image current runs the other way round: no loop of the air links it.
        LinkCase{"ring_on_bn0_plane", 5, 5, 2, [](int i, int j, int k) { return k == 0 && in_ring(i, j) ? CONDUCTOR : AIR_REDUCED; }, BN0, {{0, 0, 1, 0}}, false, false}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

}  // namespace
