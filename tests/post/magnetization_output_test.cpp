// The magnetization result file and its table file, which never replaces an
// "initial_magnetization.dat" that the run read as input.
#include "post/magnetization_output.h"

#include <string>

#include <gtest/gtest.h>

#include "motion/motion.h"

#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "test_support.h"

namespace magnetization_output_test {

// The element values the writer is given here. Element 1: a magnet with
// M = (0, 0, 1.2), rate 0.5; element 2: a magnet with M = 0; element 3: not
// magnetic.
void given_magnetization(_V_ELEMENT *e, double m[4]) {
  m[0] = m[1] = m[3] = 0.0;
  m[2] = e->number == 1 ? 1.2 : 0.0;
  m[3] = e->number == 1 ? 0.5 : 0.0;
}

struct Magnets {
  qvtest::RunDirectory run;
  _NODE n[4] = {};
  _NODE *list[4] = {&n[0], &n[1], &n[2], &n[3]};
  _MAT_PROPERTY magnet{}, iron{};
  _V_ELEMENT e[3] = {};
  Magnets(int mode) {
    set_v_element_types_of_orders(1, 1, 0);
    magnet.flags = MAT_FLAG_OUTPUT | MAT_FLAG_MAGNETIC;
    iron.flags = MAT_FLAG_OUTPUT;
    for (int k = 0; k < 3; ++k) {
      e[k].number = k + 1;
      e[k].type = TETRA_N4E6;
      e[k].nodes = list;
      e[k].material = k < 2 ? &magnet : &iron;
      e[k].material_id = k < 2 ? 4 : 5;
    }
    v_elements = e;
    no_v_elements = 3;
    post_data_file = 2;
    post_file_out = _POST_FILE_OUT{};
    post_file_out.ELEM_OUT = 1;
    post_file_out.MAGNETIZATION = mode;
    calculation = CALCULATION{};
    set_output_file_type();
  }
  ~Magnets() {
    close_magnetization_table();
    initial_magnetization_is_input = 0;
    v_elements = nullptr;
    no_v_elements = 0;
    post_file_out = _POST_FILE_OUT{};
  }
  std::string write() {
    char buffer[2048] = {};
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    output_magnetization_file(f, 2, 0.25, given_magnetization);
    fclose(f);
    return buffer;
  }
};


TEST(MagnetizationFile, MagnetElementsWithMagnetization) {
  Magnets m(1);
  EXPECT_EQ(magnetization_output_missing(), nullptr);
  EXPECT_EQ(m.write(),
            "STEP    (2I5,E11.0)\n    2    1  2.500e-01\nEVAL   2(I8,6E13.0)\n"
            "       1  0.00000e+00  0.00000e+00  1.20000e+00  1.20000e+00\n      -1\n");
}

TEST(MagnetizationFile, TableFileWithRate) {
  Magnets m(4);
  qvtest::write_text(m.run.path("initial_magnetization.dat"), "an older table that is longer than the new one\n\n\n");
  m.write();
  close_magnetization_table();
  EXPECT_EQ(qvtest::read_text(m.run.path("initial_magnetization.dat")),
            "Time= 2.50000e-01\n   No   Prop.No        Mx(T)        My(T)        Mz(T)        |M|(T)      Rate\n"
            "           1            4  0.00000000e+00  0.00000000e+00  1.20000000e+00  1.20000000e+00  "
            "5.00000000e-01\n");
}

TEST(MagnetizationFile, InputFileIsNeverOverwritten) {
  Magnets m(4);
  const std::string input = "GRID    (I12,3E16.8)\n      -1\n";
  qvtest::write_text(m.run.path("initial_magnetization.dat"), input);
  initial_magnetization_is_input = 1;
  const std::string text = m.write();
  EXPECT_NE(text.find("       1  0.00000e+00  0.00000e+00  1.20000e+00  1.20000e+00  5.00000e-01\n"),
            std::string::npos);
  EXPECT_EQ(qvtest::read_text(m.run.path("initial_magnetization.dat")), input);
  EXPECT_NE(m.run.check_text().find("initial_magnetization.dat is an input"), std::string::npos);
}

TEST(MagnetizationFile, MovingMeshesAreRefusedByName) {
  Magnets m(1);
  calculation.MOTION = 1;
  calculation.coil_motion = 1;
  EXPECT_EQ(magnetization_output_missing(), nullptr);  // coils move through a standing mesh
  // Deforming regions carried by a global motion (MOTION 4) are placed and
  // turned with it.
  static _MOTION carrying{};
  global_motion = &carrying;
  calculation.mesh_motion = 1;
  EXPECT_EQ(magnetization_output_missing(), nullptr);
  // A deforming mesh beside a sliding rotor is not placed.
  global_motion = nullptr;
  calculation.coil_motion = 0;
  calculation.sliding_motion = 1;
  EXPECT_STREQ(magnetization_output_missing(), "field vectors of moving meshes");
  post_file_out.MAGNETIZATION = 2;  // values that are not turned
  EXPECT_EQ(magnetization_output_missing(), nullptr);
  calculation = CALCULATION{};
}

}  // namespace magnetization_output_test
