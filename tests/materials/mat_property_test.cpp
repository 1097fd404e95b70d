/*
 * Tests the global tables of volume and surface materials: lookup by id, assignment to mesh
 * elements, output marks, the check for repeated ids and the marks set by current sources. Most
 * tests create a Tables object, which points the globals at its own arrays and clears them when it
 * goes out of scope. The assignment test passes small model records of its own, chained in a list,
 * so it needs no mesh. A missing volume material ends the run, while a missing surface material is
 * an ordinary result.
 */
#include "materials/mat_property.h"

#include <gtest/gtest.h>

#include "materials_fixture.h"

namespace {

using MatPropertyTest = qvtest::MaterialsTest;

// Three volume materials (ids 9, 2, 5; regions 0, 3, 1) and four surface
// materials of types 1, 3, 4 and 0 (ids 5, 6, 7, 8).
struct Tables {
  _MAT_PROPERTY mats[3] = {};
  _SMAT_PROPERTY smats[4] = {};
  // Installs this object's arrays as the global tables, so the object must live as long as
  // anything looks up a material, and two such objects must not be alive together.
  Tables() {
    const int ids[3] = {9, 2, 5}, regions[3] = {0, 3, 1};
    for (int i = 0; i < 3; ++i) {
      mats[i].id = ids[i];
      // The region number sits in the low bits of flags2, from where it is carried over to the
      // elements.
      mats[i].flags2 = static_cast<uint8_t>(regions[i]);
    }
    const int types[4] = {SMAT_LINEAR_IMPEDANCE, SMAT_GAP, SMAT_THIN_CONDUCTOR, SMAT_NONE};
    for (int i = 0; i < 4; ++i) {
      // Surface ids run from 5 to 8, so id 5 exists in both tables.
      smats[i].id = 5 + i;
      smats[i].type = types[i];
    }
    mat_properties = mats;
    no_mat_properties = 3;
    smat_properties = smats;
    no_smat_properties = 4;
  }
  // Without this the globals would point into a finished stack frame when the next test starts.
  ~Tables() {
    mat_properties = nullptr;
    no_mat_properties = 0;
    smat_properties = nullptr;
    no_smat_properties = 0;
  }
};

// The ids are stored as 9, 2, 5, so the lookup must not rely on sorted order. An unknown surface
// id returns null, but an unknown volume id ends the run.
TEST_F(MatPropertyTest, LookupByIdInAnyOrder) {
  Tables t;
  EXPECT_EQ(get_mat_property_ptr(5), &t.mats[2]);
  EXPECT_EQ(get_mat_property_ptr(9), &t.mats[0]);
  EXPECT_EQ(get_smat_property_ptr(7), &t.smats[2]);
  EXPECT_EQ(get_smat_property_ptr(9), nullptr);
  EXPECT_EXIT(get_mat_property_ptr(4), ::testing::ExitedWithCode(1), "\\*\\*\\*\\*\\* mat_property 4 is not found\\. ");
  // A MAT_ID and an SMAT_ID may be equal.
  check_mat_property_ids();
}

TEST_F(MatPropertyTest, EmptySurfaceTableFindsNothing) {
  EXPECT_EQ(get_smat_property_ptr(1), nullptr);
  int type = 0;
  EXPECT_EQ(surface_material_of_s_element(1, &type), nullptr);
  EXPECT_EQ(type, 0);
  check_mat_property_ids();
}

// The region replaces bits 4-5 of the element flags. Region 3 gives 3 << 4 = 0x30, and 0xC1 with
// region 1 becomes 0xD1.
TEST_F(MatPropertyTest, VolumeElementsTakeTheirMaterialAndRegion) {
  Tables t;
  const struct {
    int mat_id;
    uint8_t flags_in, flags_out;
    int index;
  } cases[] = {
      {2, 0x00, 0x30, 1},  // region 3
      {5, 0xC1, 0xD1, 2},  // region 1; other bits stay
      {9, 0x3F, 0x0F, 0},  // region 0 clears bits 4-5
  };
  for (const auto &c : cases) {
    uint8_t flags = c.flags_in;
    EXPECT_EQ(material_of_v_element(c.mat_id, 100, &flags), &t.mats[c.index]);
    EXPECT_EQ(flags, c.flags_out);
  }
  uint8_t flags = 0;
  // The message lists the known ids in table order, 9 2 5, not sorted.
  EXPECT_EXIT(material_of_v_element(4, 17, &flags), ::testing::ExitedWithCode(1),
              "mat_property 4 is not found to v_element 17 \n\\*\\*\\*\\* The mesh gives volume element 17 the "
              "material id 4, which is none of the MAT_IDs of the material section \\(9 2 5\\) \\*\\*\\*\\*");
}

TEST_F(MatPropertyTest, NoVolumeMaterialsStopAtTheFirstElement) {
  uint8_t flags = 0;
  EXPECT_EXIT(material_of_v_element(1, 1, &flags), ::testing::ExitedWithCode(1),
              "mat_property 1 is not found to v_element 1 \n.*material id 1, which is none of the MAT_IDs of the "
              "material section \\(none\\)");
}

// Material types 1, 3 and 4 set the element's property type to 2, 4 and 5. Type 0 returns its
// material but leaves the property type alone, and an unknown id returns null and leaves it alone
// too.
TEST_F(MatPropertyTest, SurfaceElementsTakeTheirMaterialAndPropertyType) {
  Tables t;
  const struct {
    int surface_id;
    int type_in, type_out;
    int index;  // -1: no surface material
  } cases[] = {
      {5, 0, 2, 0}, {6, 0, 4, 1}, {7, 0, 5, 2}, {8, 3, 3, 3}, {12, 3, 3, -1},
  };
  for (const auto &c : cases) {
    int type = c.type_in;
    _SMAT_PROPERTY *s = surface_material_of_s_element(c.surface_id, &type);
    EXPECT_EQ(s, c.index < 0 ? nullptr : &t.smats[c.index]) << c.surface_id;
    EXPECT_EQ(type, c.type_out) << c.surface_id;
  }
  // A nonlinear impedance gives the same property type as a linear one.
  t.smats[0].type = SMAT_NONLINEAR_IMPEDANCE;
  int type = 0;
  surface_material_of_s_element(5, &type);
  EXPECT_EQ(type, 2);
}

// The sign of the count chooses the meaning of the list: positive marks the listed ids, negative
// marks the others, and 0 marks everything. One list serves both tables, so id 5 addresses a
// volume and a surface material.
TEST_F(MatPropertyTest, OutputMarks) {
  Tables t;
  t.mats[0].flags = MAT_FLAG_CONDUCTOR;
  const int list[2] = {5, 6};
  // The count -1 uses one entry of the list, so 6 is not excluded here.
  set_file_output_mats_from(-1, list);  // all but 5
  EXPECT_EQ(t.mats[0].flags, MAT_FLAG_CONDUCTOR | MAT_FLAG_OUTPUT);
  EXPECT_EQ(t.mats[1].flags, MAT_FLAG_OUTPUT);
  EXPECT_EQ(t.mats[2].flags, 0);
  EXPECT_EQ(t.smats[0].flags, 0);
  EXPECT_EQ(t.smats[1].flags, 1);
  set_file_output_mats_from(2, list);  // only 5 and 6
  // A new call also takes away marks set earlier, but keeps the other bits, such as the conductor
  // flag.
  EXPECT_EQ(t.mats[0].flags, MAT_FLAG_CONDUCTOR);
  EXPECT_EQ(t.mats[2].flags, MAT_FLAG_OUTPUT);
  EXPECT_EQ(t.smats[0].flags, 1);
  EXPECT_EQ(t.smats[1].flags, 1);
  EXPECT_EQ(t.smats[2].flags, 0);
  post_file_out.NUMBER_OUTPUT_MATS = 0;  // all
  set_file_output_mats();
  for (const auto &m : t.mats) EXPECT_TRUE(m.flags & MAT_FLAG_OUTPUT);
  for (const auto &s : t.smats) EXPECT_EQ(s.flags & 1, 1);
}

// Both tables hold a repeated id at first. The volume table is checked first, so the surface
// message appears once the volume ids differ again.
TEST_F(MatPropertyTest, RepeatedIdsStopTheRun) {
  Tables t;
  t.mats[2].id = 2;
  t.smats[3].id = 5;
  EXPECT_EXIT(check_mat_property_ids(), ::testing::ExitedWithCode(1), "mat_property 2 is overlapped in input file!");
  t.mats[2].id = 5;
  EXPECT_EXIT(check_mat_property_ids(), ::testing::ExitedWithCode(1), "smat_property 5 is overlapped in input file!");
}

TEST_F(MatPropertyTest, MaterialIdLists) {
  // Twelve ids spread over two cards, with a comment line between them that must be skipped.
  Input("* MAT_IDS *\n1 2 3 4 5 6 7 8 9 10\n* more\n11 12\n4 5\n");
  _MAT_PROPERTY_REGION *r = read_mat_property_region(12);
  ASSERT_EQ(r->no_mat_ids, 12);
  EXPECT_EQ(r->nos[11], 12);
  EXPECT_EQ(in_mat_property_region(r, 11), 1);
  EXPECT_EQ(in_mat_property_region(r, 13), 0);
  // This read starts at the card after the first list, which shows that the first read stopped in
  // the right place.
  _MAT_PROPERTY_REGION *one_line = read_mat_property_region(2);
  EXPECT_EQ(one_line->nos[0], 4);
  const _MAT_PROPERTY_REGION empty = {0, nullptr};
  // An empty region has a null list, so the count must be respected before the list is touched.
  EXPECT_EQ(in_mat_property_region(&empty, 1), 0);
  EXPECT_EXIT(
      {
        Input("3 0 1\n");
        read_mat_property_region(3);
      },
      ::testing::ExitedWithCode(1), "Error in card No\\.1 in file input");
}

}  // namespace

#include "materials/mat_listing.h"
#include "sources/source_materials.h"

namespace {

// Source kinds 1, 4, 5 and 6 set the current region and active bits, together 0x0A. The other
// kinds tried here leave the flags at 0.
TEST_F(MatPropertyTest, CurrentSourcesMarkTheirMaterials) {
  const struct {
    int kind;
    uint8_t flags;
  } cases[] = {{1, 0x0A}, {4, 0x0A}, {5, 0x0A}, {6, 0x0A}, {0, 0x00}, {3, 0x00}, {-1, 0x00}};
  for (const auto &c : cases) {
    _MAT_PROPERTY m{};
    mark_material_of_field_source(&m, c.kind, nullptr);
    EXPECT_EQ(m.flags, c.flags) << c.kind;
    EXPECT_EQ(m.source_type, 0);
  }
  // Bits are only set.
  _MAT_PROPERTY m{};
  m.flags = MAT_FLAG_CONDUCTOR | MAT_FLAG_OUTPUT;
  mark_material_of_field_source(&m, 1, nullptr);
  EXPECT_EQ(m.flags, MAT_FLAG_CONDUCTOR | MAT_FLAG_CURRENT_REGION | MAT_FLAG_ACTIVE | MAT_FLAG_OUTPUT);
}

TEST_F(MatPropertyTest, WithoutSourcesTheMaterialsStayAsRead) {
  Tables t;
  // The call is repeated because it must also leave the materials alone when it runs more than
  // once.
  for (int call = 0; call < 3; ++call) set_mat_properties_of_current_and_magnet();
  for (const auto &m : t.mats) {
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.source_type, 0);
  }
}

}  // namespace

namespace {

// The least model records the assignment works on.
struct TestVElement {
  int number;
  int material_id;
  _MAT_PROPERTY *material;
  uint8_t flags;
};
struct TestSElement {
  int property_type;
  int property_id;
  _SMAT_PROPERTY *property;
};
// The next pointer chains the models, and null ends the chain. The assignment works on these
// records through their field names, so the names must stay as they are.
struct TestModel {
  TestModel *next;
  int no_v_elements;
  TestVElement *v_elements;
  int no_input_s_elements;
  TestSElement *input_s_elements;
};

// The chain starts at the stator, so the rotor is reached through next. Its flags 0x01 with region
// 3 become 0x31, which shows that the region is merged in and not written over the flags.
TEST_F(MatPropertyTest, AssignmentOverEveryModel) {
  Tables t;
  TestVElement rotor_v[1] = {{7, 2, nullptr, 0x01}};
  TestVElement stator_v[2] = {{1, 9, nullptr, 0}, {2, 5, nullptr, 0}};
  TestSElement stator_s[2] = {{0, 6, nullptr}, {3, 40, nullptr}};
  TestModel rotor = {nullptr, 1, rotor_v, 0, nullptr};
  TestModel stator = {&rotor, 2, stator_v, 2, stator_s};
  set_mat_properties_to_elements(&stator);
  EXPECT_EQ(stator_v[0].material, &t.mats[0]);
  EXPECT_EQ(stator_v[1].material, &t.mats[2]);
  EXPECT_EQ(stator_v[1].flags, 0x10);
  EXPECT_EQ(rotor_v[0].material, &t.mats[1]);
  EXPECT_EQ(rotor_v[0].flags, 0x31);
  EXPECT_EQ(stator_s[0].property, &t.smats[1]);
  EXPECT_EQ(stator_s[0].property_type, 4);
  EXPECT_EQ(stator_s[1].property, nullptr);  // no surface material 40: kept as the mesh gave it
  EXPECT_EQ(stator_s[1].property_type, 3);
  TestVElement bad_v[1] = {{12, 4, nullptr, 0}};
  TestModel bad = {nullptr, 1, bad_v, 0, nullptr};
  // The bad model is added at the end of the chain, so its error appears after the earlier models
  // have been passed.
  rotor.next = &bad;
  EXPECT_EXIT(set_mat_properties_to_elements(&stator), ::testing::ExitedWithCode(1),
              "mat_property 4 is not found to v_element 12 ");
}

}  // namespace
