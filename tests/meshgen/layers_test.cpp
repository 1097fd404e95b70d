// The layered-model file "2D_to_3D": boundary positions (listed or divided
// by ratio rows), twist flags, layer materials, surface definitions, the
// read-once rule and the card errors.
#include "meshgen/layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/coordinate.h"
#include "meshgen_test_support.h"

using mgtest::GenRun;

namespace {

// A run directory whose layered-model file holds the text.
struct LayersRun : GenRun {
  // Clears the read-once state as well as the pointer and the layer count; without that,
  // read_layers would skip the file of every run after the first.
  explicit LayersRun(const std::string &text) {
    write("2D_to_3D", text);
    reset_read_layers_for_test();
    layers = nullptr;
    no_layers_2D_to_3D = 0;
  }
  ~LayersRun() { free_layers(); }
};

// This heading counts as card 1, so the control card is card 2 in the error messages.
const char *const kControl =
    "* NO_LAYERS * NO_BASE_MAT * NO_LAYER_DATA* NO_Z_DATA * COORD_ID * NO_SURFS * EX_DIREC *\n";

}  // namespace

TEST(Layers, DivisionRowsTwistMaterialsAndSurfaces) {
  LayersRun run(std::string(kControl) +
                "4 2 2 1 0 2 0 0.5 0.25\n"
                "* LAYER_NO * Z * RATIO * TWIST *\n"
                "1 0.0 2.0 1\n"
                "5 0.1 0.0 -1\n"
                "* BASE *\n5\n6\n"
                "* FROM TO MATS *\n"
                "0 99 7 8\n"
                "3 3 0 9\n"
                "* SURFS *\n5 11 1\n6 12 -5\n");
  read_layers();
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(no_layers_2D_to_3D, 4);
  EXPECT_EQ(layers->NO_LAYERS, 4);
  EXPECT_EQ(layers->EX_DIREC, 0);
  EXPECT_EQ(layers->PITCH, 0.5);
  EXPECT_EQ(layers->ROTOR_PITCH, 0.25);
  // Ratio 2 makes each layer twice as thick as the one below: 1 + 2 + 4 + 8 = 15 parts of 0.1,
  // with boundaries after 1, 3 and 7 parts.
  const double expected[5] = {0.0, 0.1 / 15, 0.3 / 15, 0.7 / 15, 0.1};
  for (int b = 0; b < 5; b++) EXPECT_NEAR(layers->z_coordinates[b], expected[b], 1e-15) << b;
  // The bottom boundary holds -1, and the others take the flag of the row that opens their
  // interval. The -1 on the closing row has no effect on them.
  const int twist[5] = {-1, 1, 1, 1, 1};
  for (int b = 0; b < 5; b++) EXPECT_EQ(layers->twist[b], twist[b]) << b;
  EXPECT_EQ(layers->base_material_IDs[0], 5);
  EXPECT_EQ(layers->base_material_IDs[1], 6);
  // The range 0 to 99 is limited to the layers 1 to 4, and the later record for layer 3 replaces
  // what the first one set there.
  const int materials[4][2] = {{7, 8}, {7, 8}, {0, 9}, {7, 8}};
  for (int l = 0; l < 4; l++)
    for (int i = 0; i < 2; i++) EXPECT_EQ(layers->material_IDs[l][i], materials[l][i]) << l << " " << i;
  EXPECT_EQ(layers->surface_base_mat_nos[1], 6);
  EXPECT_EQ(layers->surface_mat_nos[1], 12);
  EXPECT_EQ(layers->surface_layer_mat_nos[1], -5);
  EXPECT_EQ(layers->COORD, &GLOBAL_COORD);

  // Read once per run, also after the release.
  free_layers();
  EXPECT_EQ(layers, nullptr);
  EXPECT_EQ(no_layers_2D_to_3D, 4);
  // With the file gone, a second reading could not succeed. That read_layers returns and leaves
  // the pointer null shows it does not open the file again, even after the layers were released.
  std::remove(run.path("2D_to_3D").c_str());
  read_layers();
  EXPECT_EQ(layers, nullptr);
}

// A heading card between the positions is skipped. Layer 1 is in no material record and so keeps
// its base material 4, and the pitch missing from the control card becomes 0.
TEST(Layers, ListedPositionsKeepTheMaterialsOfTheBase) {
  LayersRun run(std::string(kControl) + "2 1 1 0 0 0 1\n* Z *\n0\n30\n* Z *\n90\n* BASE *\n4\n* FROM *\n2 2 4\n");
  read_layers();
  EXPECT_EQ(layers->EX_DIREC, 1);
  EXPECT_EQ(layers->z_coordinates[1], 30.0);
  EXPECT_EQ(layers->z_coordinates[2], 90.0);
  for (int b = 0; b < 3; b++) EXPECT_EQ(layers->twist[b], b == 0 ? -1 : 0);
  EXPECT_EQ(layers->material_IDs[0][0], 4);
  EXPECT_EQ(layers->PITCH, 0.0);
}

TEST(Layers, RatiosTwistZeroAndLongRecords) {
  // Ratio -2 divides like 0.5; TWIST 0 twists like 1; eleven base materials
  // in a record of 12 + 1 values.
  LayersRun run(std::string(kControl) +
                "2 11 2 1 0 1 0\n1 0 -2 0\n3 0.3 0 1\n* BASE *\n1 2 3 4 5 6 7 8 9 10 11\n"
                "* FROM *\n1 2 11 12 13 14 15 16 17 18 19 20\n21\n"
                "2 2 31 32 33 34 35 36 37 38 39 40 41\n"
                "* SURF *\n3 9 -3\n");
  read_layers();
  // The intervals stand as 2 to 1 over a height of 0.3, so the middle boundary is at 0.2.
  EXPECT_NEAR(layers->z_coordinates[1], 0.2, 1e-15);
  EXPECT_EQ(layers->twist[1], 1);
  EXPECT_EQ(layers->twist[2], 1);
  EXPECT_EQ(layers->material_IDs[0][10], 21);
  // The second record has its 13 values on one line, which is accepted as well as the split form.
  EXPECT_EQ(layers->material_IDs[1][0], 31);
  EXPECT_EQ(layers->material_IDs[1][10], 41);
  EXPECT_EQ(layers->surface_layer_mat_nos[0], -3);
}

// Each case gives the card at which reading must stop, counted from the heading. For equal
// positions the first 0 is card 3 and the repeated one card 4. When the file ends early, the
// number is that of the last card present.
TEST(Layers, CardErrors) {
  struct Case {
    const char *what;
    std::string text;
    int line;
  };
  const std::string c = kControl;
  const std::vector<Case> cases = {
      {"EX_DIREC 2", c + "1 1 1 0 0 0 2\n", 2},
      {"NO_LAYERS 0", c + "0 1 1 0 0 0 0\n", 2},
      {"equal positions", c + "2 1 1 0 0 0 0\n0\n0\n0\n", 4},
      {"first row not boundary 1", c + "2 1 1 1 0 0 0\n2 0 1 1\n3 1 0 1\n", 3},
      {"first row ratio 0", c + "2 1 1 1 0 0 0\n1 0 0 1\n3 1 0 1\n", 3},
      {"middle row ratio 0", c + "3 1 1 2 0 0 0\n1 0 1 1\n2 1 0 1\n4 2 0 1\n", 4},
      {"TWIST 2", c + "2 1 1 1 0 0 0\n1 0 1 2\n3 1 0 1\n", 3},
      {"last row below the top boundary", c + "2 1 1 1 0 0 0\n1 0 1 1\n2 1 0 1\n", 4},
      {"base material 0", c + "1 1 1 0 0 0 0\n0\n1\n0\n", 5},
      {"TO below LAYER_FROM", c + "2 1 1 0 0 0 0\n0\n1\n2\n5\n2 1 5\n", 7},
      {"LAYER_FROM above NO_LAYERS", c + "2 1 1 0 0 0 0\n0\n1\n2\n5\n3 4 5\n", 7},
      {"TO below the first layer", c + "2 1 1 0 0 0 0\n0\n1\n2\n5\n-3 0 5\n", 7},
      {"negative layer material", c + "2 1 1 0 0 0 0\n0\n1\n2\n5\n1 2 -5\n", 7},
      {"record line of 10 then 3", c + "1 11 1 0 0 0 0\n0\n1\n1 2 3 4 5 6 7 8 9 10 11\n1 1 1 2 3 4 5 6 7 8\n9 10 11\n",
       6},
      {"LAYER_POSITION 0", c + "2 1 1 0 0 1 0\n0\n1\n2\n5\n1 2 5\n5 9 0\n", 8},
      {"LAYER_POSITION NO_LAYERS+2", c + "2 1 1 0 0 1 0\n0\n1\n2\n5\n1 2 5\n5 9 4\n", 8},
      {"end of file", c + "2 1 1 0 0 0 0\n0\n1\n", 4},
  };
  for (const Case &k : cases) {
    LayersRun run(k.text);
    EXPECT_EXIT(read_layers(), testing::ExitedWithCode(1),
                "Error in card No\\." + std::to_string(k.line) + " in file .*2D_to_3D\n Job stops\\.")
        << k.what;
  }
}

// With two layers the boundaries run from 1 to 3, so -3, the top boundary reversed, is the lowest
// value allowed.
TEST(Layers, LowestLayerPositionAccepted) {
  LayersRun run(std::string(kControl) + "2 1 1 0 0 1 0\n0\n1\n2\n5\n1 2 5\n5 9 -3\n");
  read_layers();
  EXPECT_EQ(layers->surface_layer_mat_nos[0], -3);
}

TEST(Layers, EqualRatioDivision) {
  struct Case {
    double ratio;
    int n;
    std::vector<double> x;
  };
  // Ratio 0 divides evenly; ratio 2 splits 7 into 1, 2 and 4; ratio -2 splits 3 into 2 and 1. With
  // n = 0 a single value is written.
  const std::vector<Case> cases = {
      {0.0, 2, {1.0, 2.0, 3.0}},
      {2.0, 3, {0.0, 1.0, 3.0, 7.0}},
      {-2.0, 2, {0.0, 2.0, 3.0}},
      {5.0, 0, {4.0}},
  };
  for (const Case &c : cases) {
    // One extra element holds a marker, which shows that no more than n + 1 values are written.
    std::vector<double> x(c.x.size() + 1, -99.0);
    equal_ratio_division(c.x.front(), c.x.back(), c.n, c.ratio, x.data());
    for (size_t i = 0; i < c.x.size(); i++) EXPECT_NEAR(x[i], c.x[i], 1e-14) << c.ratio << " " << i;
    EXPECT_EQ(x[c.x.size()], -99.0);
  }
}
