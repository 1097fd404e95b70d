// The model chain, rotor renumbering, partner lists, the line and axis
// tests, surface-region counting and the current-model globals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mesh_test_support.h"

using meshtest::MeshRun;

// These tests call the mesh model helpers directly, mostly on zeroed local structures in which
// only the fields a helper needs are filled in. Each test creates a MeshRun first, because its
// constructor resets the shared settings, such as the calculation record, the number of meshes and
// the distance tolerances; a test's own settings must therefore be assigned after it. Results are
// read from the structures, from globals such as stator_model and no_nodes, and from the messages
// in the check file. The models of a run form a chain through next, and the mesh number stored in
// a node or element leads back to its model.
TEST(MeshedModel, ChainOfModels) {
  struct Case {
    int sliding;
    int meshes;
    std::vector<std::string> names;
  } cases[] = {
      {0, 1, {"Global Mesh"}},
      {1, 2, {"Stator Mesh", "Rotor Mesh1"}},
      {1, 3, {"Stator Mesh", "Rotor Mesh1", "Rotor Mesh2"}},
      {1, 8, {"Stator Mesh", "Rotor Mesh1", "Rotor Mesh2", "Rotor Mesh3", "Rotor Mesh4", "Rotor Mesh5",
              "Rotor Mesh6", "Rotor Mesh7"}},
  };
  for (const Case &c : cases) {
    MeshRun run;
    calculation.sliding_motion = c.sliding;
    number_of_meshes = c.meshes;
    // Cleared in each round, since the globals could still point to the chain of the round before;
    // the case without sliding relies on stator_model staying null.
    stator_model = rotor_model = nullptr;
    _MESHED_MODEL *first = set_meshed_model();
    EXPECT_EQ(first, global_model);
    int i = 0;
    for (_MESHED_MODEL *m = first; m; m = m->next, i++) {
      // Stops a chain that is too long before names is read past its end; a chain that is too
      // short is caught by the count after the loop.
      ASSERT_LT(i, c.meshes);
      EXPECT_STREQ(m->name, c.names[i].c_str());
      EXPECT_EQ(m->mesh_no, i);
      // The linked models also lie next to each other in one array, so a model can be reached by
      // its mesh number as an index.
      EXPECT_EQ(m, &first[i]);
      EXPECT_EQ(m->motion, nullptr);
    }
    EXPECT_EQ(i, c.meshes);
    if (c.sliding) {
      EXPECT_EQ(stator_model, first);
      // The rotor model is the last of the chain, for example first[2] with three meshes, not the
      // first one after the stator.
      EXPECT_EQ(rotor_model, &first[c.meshes - 1]);
    } else {
      EXPECT_EQ(stator_model, nullptr);
    }
  }
}

TEST(MeshedModelDeathTest, MoreMeshesThanTheMeshNumberHolds) {
  MeshRun run;
  calculation.sliding_motion = 1;
  // One more than the eight meshes that the chain test accepts.
  number_of_meshes = 9;
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // pattern is matched against stderr, and the asterisks are escaped because they are operators in
  // a regular expression.
  EXPECT_EXIT(set_meshed_model(), testing::ExitedWithCode(1),
              "\\*\\*\\*\\* Number of meshes 9 is not in the range 1 to 8 \\*\\*\\*\\*");
}

TEST(MeshedModel, RenumberRotorMesh) {
  struct Case {
    // The expected offset is the previous maximum rounded up to a whole thousand: 1500 gives 2000,
    // 1000 stays 1000 and 0 gives 0. With 1500 and a rotor starting at 1, the first rotor number
    // becomes 2001, above those of the previous mesh.
    int previous_max, rotor_min, expected_offset;
  } cases[] = {{1500, 1, 2000}, {999, 1, 1000}, {0, 1, 0}, {1000, 1000, 1000}, {2500, 100, 3000}};
  for (const Case &c : cases) {
    MeshRun run;
    _NODE rotor_nodes[2] = {};
    rotor_nodes[0].number = c.rotor_min;
    rotor_nodes[1].number = c.rotor_min + 5;
    _V_ELEMENT volumes[1] = {};
    volumes[0].number = c.rotor_min;
    _S_ELEMENT surfaces[1] = {};
    surfaces[0].number = c.rotor_min + 1;
    _MESHED_MODEL previous{}, rotor{};
    // Nodes and elements get the same maximum, so one expected offset serves both numberings.
    previous.max_node_no = previous.max_element_no = c.previous_max;
    rotor.mesh_no = 1;
    rotor.nodes = rotor_nodes;
    rotor.no_nodes = 2;
    rotor.min_node_no = c.rotor_min;
    rotor.max_node_no = c.rotor_min + 5;
    rotor.v_elements = volumes;
    rotor.no_v_elements = 1;
    rotor.input_s_elements = surfaces;
    rotor.no_input_s_elements = 1;
    rotor.min_element_no = c.rotor_min;
    // Volume and surface elements share one range of numbers: the volume element has its minimum
    // and the surface element its maximum.
    rotor.max_element_no = c.rotor_min + 1;
    renumber_rotor_mesh(&previous, &rotor);
    int o = c.expected_offset;
    EXPECT_EQ(rotor_nodes[0].number, c.rotor_min + o);
    EXPECT_EQ(rotor_nodes[1].number, c.rotor_min + 5 + o);
    EXPECT_EQ(volumes[0].number, c.rotor_min + o);
    EXPECT_EQ(surfaces[0].number, c.rotor_min + 1 + o);
    EXPECT_EQ(rotor.node_no_offset, o);
    EXPECT_EQ(rotor.element_no_offset, o);
    EXPECT_EQ(rotor.min_node_no, c.rotor_min + o);
    EXPECT_EQ(rotor.max_element_no, c.rotor_min + 1 + o);
    std::string check = run.check_text();
    // An offset of 0 must leave no message. MeshRun is made anew in each round, which keeps the
    // messages of earlier cases out of this search.
    if (o == 0) {
      EXPECT_EQ(check.find("is added"), std::string::npos);
    } else {
      std::string n = "*** " + std::to_string(o) + " is added to node numbers of rotor mesh 1 ***\n";
      std::string e = "*** " + std::to_string(o) + " is added to element numbers of rotor mesh 1 ***\n";
      EXPECT_NE(check.find(n), std::string::npos);
      EXPECT_NE(check.find(e), std::string::npos);
    }
  }
}

TEST(MeshedModel, PeriodicPartnerLists) {
  MeshRun run;
  _NODE a{}, b{}, c{}, d{};
  b.number = 2;
  c.number = 3;
  d.number = 4;
  _CYCLIC first{}, second{};
  first.number = 0;
  second.number = 1;
  EXPECT_EQ(get_cyclic_node(&a, 0, 2), nullptr);  // no list
  // The last two arguments are the direction and the append switch.
  add_cyclic_node(&a, &b, &first, 1, 0);
  // Without append a second entry for the same condition is refused, whatever its direction.
  add_cyclic_node(&a, &c, &first, 0, 0);
  ASSERT_NE(a.cyclic, nullptr);
  EXPECT_EQ(a.cyclic->no_entries, 1);
  EXPECT_EQ(get_cyclic_node(&a, 0, 1), &b);
  // The refused entry was for direction 0, so nothing may be found there. In the lookups that
  // follow, 2 accepts either direction and 3 matches none.
  EXPECT_EQ(get_cyclic_node(&a, 0, 0), nullptr);
  EXPECT_EQ(get_cyclic_node(&a, 0, 2), &b);
  EXPECT_EQ(get_cyclic_node(&a, 0, 3), nullptr);
  add_cyclic_node(&a, &c, &first, 0, 1);  // appended
  add_cyclic_node(&a, &d, &second, 0, 0);
  ASSERT_EQ(a.cyclic->no_entries, 3);
  EXPECT_EQ(get_cyclic_node(&a, 0, 0), &c);
  EXPECT_EQ(get_cyclic_node(&a, 1, 2), &d);
  // The code combines the condition number with 4 for direction 1: condition 0 in direction 1
  // gives 4, and condition 1 in direction 0 gives 1.
  EXPECT_EQ(a.cyclic->entries[0].code, 0 | 4);
  EXPECT_EQ(a.cyclic->entries[2].code, 1);
  // Replaces the whole list of three entries by a single one.
  set_cyclic_node(&a, &d, 7);
  EXPECT_EQ(a.cyclic->no_entries, 1);
  EXPECT_EQ(get_cyclic_node(&a, 0, 0), &d);
}

TEST(MeshedModel, AxisAndLineTests) {
  MeshRun run;
  distance_for_judgement2 = 1e-12;
  _NODE n{};
  // The limit is a squared distance: 5e-7 squared is 2.5e-13, below 1e-12, while 2e-6 squared is
  // 4e-12, above it. The z value plays no part, as the axis is the z axis.
  n.x = 5e-7;
  n.z = 3.0;
  EXPECT_EQ(node_on_axis(&n), 1);
  n.x = 2e-6;
  EXPECT_EQ(node_on_axis(&n), 0);
  LINE line{{1, 0, 0}, {2, 0, 0}};
  _NODE beyond{}, behind{}, off{};
  beyond.x = 5;
  behind.x = -1;
  off.x = 1.5;
  off.y = 0.1;
  // Mode 0 takes the line as endless both ways, so points outside the two given ones still lie on
  // it.
  EXPECT_EQ(node_on_line(&beyond, &line, 0), 1);
  EXPECT_EQ(node_on_line(&behind, &line, 0), 1);
  EXPECT_EQ(node_on_line(&off, &line, 0), 0);
  // Mode 1: the ray from the point nearer the origin through the other.
  EXPECT_EQ(node_on_line(&beyond, &line, 1), 1);
  EXPECT_EQ(node_on_line(&behind, &line, 1), 0);
  // Swapping the two points must not turn the ray round, because its start is chosen by distance
  // from the origin and not by order.
  LINE reversed{{2, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(node_on_line(&beyond, &reversed, 1), 1);
  EXPECT_EQ(node_on_line(&behind, &reversed, 1), 0);
}

TEST(MeshedModel, SurfaceRegionsAndGapElements) {
  MeshRun run;
  _MESHED_MODEL m{};
  // A model without surface elements gives zero counts and no gap array.
  set_s_region(&m);
  EXPECT_EQ(m.no_impedance_elements, 0);
  EXPECT_EQ(m.no_thin_conductor_elements, 0);
  EXPECT_EQ(m.gap_elements, nullptr);
  EXPECT_EQ(m.no_gap_elements, 0);

  // Only the addresses of these integers are used, to give the elements non-null and distinct
  // properties; they must not be read as records.
  static int material_a, material_b;  // stand-ins for surface material records
  _SMAT_PROPERTY *mat = reinterpret_cast<_SMAT_PROPERTY *>(&material_a);
  _SMAT_PROPERTY *other = reinterpret_cast<_SMAT_PROPERTY *>(&material_b);
  _S_ELEMENT s[6] = {};
  s[0].property_type = S_ELEMENT_IMPEDANCE, s[0].property = mat;
  s[1].property_type = S_ELEMENT_GAP, s[1].property = mat;
  s[2].property_type = S_ELEMENT_PLAIN;
  s[3].property_type = S_ELEMENT_THIN_CONDUCTOR, s[3].property = other;
  s[4].property_type = S_ELEMENT_GAP, s[4].property = other;
  s[5].property_type = S_ELEMENT_GAP;  // no surface material: not counted
  _NODE node_array[3] = {};
  m.input_s_elements = s;
  m.no_input_s_elements = 6;
  m.nodes = node_array;
  m.no_nodes = 3;
  set_s_region(&m);
  EXPECT_EQ(m.no_impedance_elements, 1);
  EXPECT_EQ(m.no_thin_conductor_elements, 1);
  ASSERT_EQ(m.no_gap_elements, 2);
  _S_ELEMENT **first_fields = reinterpret_cast<_S_ELEMENT **>(m.gap_elements);
  EXPECT_EQ(first_fields[0], &s[1]);
  // The records are stepped over by their size in bytes, and each begins with the pointer to its
  // surface element. The order follows the element array: s[1], then s[4].
  EXPECT_EQ(*reinterpret_cast<_S_ELEMENT **>(reinterpret_cast<char *>(m.gap_elements) + gap_element_record_size()),
            &s[4]);
  // The call also leaves the global node array and count set to this model.
  EXPECT_EQ(nodes, node_array);
  EXPECT_EQ(no_nodes, 3);
  FREE(&m.gap_elements);
}

TEST(MeshedModel, GlobalMeshCoversTheModelAndTheOnesAfterIt) {
  MeshRun run;
  _MESHED_MODEL models[2] = {};
  models[0].next = &models[1];
  models[0].no_nodes = 10, models[1].no_nodes = 5;
  models[0].no_v_elements = 4, models[1].no_v_elements = 3;
  models[0].no_edges = 20, models[1].no_edges = 11;
  models[1].no_gap_elements = 2;
  // Counts are added up along next, here 10 + 5 nodes and 4 + 3 volume elements, so starting at
  // the last model gives that model's own numbers.
  get_global_mesh(&models[0]);
  EXPECT_EQ(no_nodes, 15);
  EXPECT_EQ(no_v_elements, 7);
  EXPECT_EQ(no_edges, 31);
  EXPECT_EQ(no_gap_elements, 2);
  get_global_mesh(&models[1]);
  EXPECT_EQ(no_nodes, 5);
}

TEST(MeshedModel, MotionLookupByMeshNumber) {
  MeshRun run;
  calculation.sliding_motion = 1;
  number_of_meshes = 3;
  _MESHED_MODEL *first = set_meshed_model();
  // Made-up addresses that are compared but must not be dereferenced.
  _MOTION *m0 = reinterpret_cast<_MOTION *>(0x10), *m1 = reinterpret_cast<_MOTION *>(0x20),
          *m2 = reinterpret_cast<_MOTION *>(0x30);
  first[0].motion = m0, first[1].motion = m1, first[2].motion = m2;
  _NODE n{};
  n.state = 2u << NODE_STATE_MESH_NO_SHIFT;
  EXPECT_EQ(get_motion_of_node(&n), m2);
  // A node of mesh 2 gets the motion of mesh 0, whereas a node of mesh 0 itself gets that of mesh
  // 1.
  EXPECT_EQ(get_stator_motion_of_node(&n), m0);
  n.state = 0;
  EXPECT_EQ(get_stator_motion_of_node(&n), m1);
  _V_ELEMENT e{};
  e.flags = 1u << V_ELEMENT_FLAG_MESH_NO_SHIFT;
  EXPECT_EQ(get_motion_of_element(&e), m1);
}

TEST(MeshedModel, ReplaceElementNode) {
  MeshRun run;
  _NODE a{}, b{}, c{};
  // Node a stands in the list twice, and both places must change while b stays. The element points
  // to this local list, so the result can be read from it directly.
  _NODE *list[4] = {&a, &b, &a, &c};
  _V_ELEMENT e{};
  e.type = TETRA_N4E6;
  e.nodes = list;
  replaceVelementNode(&e, &a, &c);
  EXPECT_EQ(list[0], &c);
  EXPECT_EQ(list[1], &b);
  EXPECT_EQ(list[2], &c);
}
