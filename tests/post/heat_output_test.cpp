// Joule-heat tables of the print-out file and the heat result file.
#include "post/heat_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "json/tarn_json.h"
#include "test_support.h"

namespace {

// One zero-filled record serves both conducting materials; the tests expect figures taken from the
// heat arrays passed in, so only the pointer being set matters here.
_LinearProperty sigma_record{};
_LinearProperty *const some_sigma = &sigma_record;

// Materials: 1 air (no conductivity), 2 and 5 conductors; surface
// materials: 7 a thin conductor, 8 a linear impedance of zero conductivity,
// 9 a linear impedance.
struct Materials {
  // The global material tables point straight into these arrays, so the object has to stay alive
  // for as long as the print functions are called.
  _MAT_PROPERTY m[3] = {};
  _SMAT_PROPERTY s[3] = {};
  ThinConductorProperty thin{};
  LinearImpedanceProperty zero{}, imp{};
  Materials() {
    m[0].id = 1;
    m[1].id = 2;
    m[1].sigma = some_sigma;
    m[2].id = 5;
    m[2].sigma = some_sigma;
    s[0].id = 7;
    s[0].type = SMAT_THIN_CONDUCTOR;
    s[0].prop.thin_conductor = &thin;
    s[1].id = 8;
    s[1].type = SMAT_LINEAR_IMPEDANCE;
    s[1].prop.limear_impedance = &zero;
    s[2].id = 9;
    s[2].type = SMAT_LINEAR_IMPEDANCE;
    // This is the one value that sets material 9 apart from 8, whose conductivity stays at zero.
    imp.sigma = 1e6;
    s[2].prop.limear_impedance = &imp;
    mat_properties = m;
    no_mat_properties = 3;
    smat_properties = s;
    no_smat_properties = 3;
  }
  // Clears the globals before the arrays they point to go out of scope, leaving no dangling tables
  // for the next test.
  ~Materials() {
    mat_properties = nullptr;
    no_mat_properties = 0;
    smat_properties = nullptr;
    no_smat_properties = 0;
  }
};

// The print-out file is still open while it is read back, so buffered text must be flushed first.
// The result holds everything written since the file was opened.
std::string print_out_text(qvtest::RunDirectory &run) {
  fflush(ffile_print_out->fp);
  return qvtest::read_text(run.path("output"));
}

}  // namespace

// The same heats are printed with STATIC on and off. The row of thin conductor 7 is expected only
// when STATIC is 0.
TEST(HeatTables, SymmetryFactorAndJson) {
  struct Case {
    int is_static;
    const char *rows;
    const char *json;
  } cases[] = {
      {1, "            2       4.0000e+00\n            5       8.0000e+00\n        Total       4.0000e+01\n\n\n",
       "{\"HEAT\":{\"JOULE\":{\"2\":[ 4.00000000000e+00],\"5\":[ 8.00000000000e+00],\"TOTAL\":[ 4.00000000000e+01]}}}"},
      {0,
       "            2       4.0000e+00\n            5       8.0000e+00\n            7       1.2000e+01\n        Total "
       "      4.0000e+01\n\n\n",
       "{\"HEAT\":{\"JOULE\":{\"2\":[ 4.00000000000e+00],\"5\":[ 8.00000000000e+00],\"7\":[ 1.20000000000e+01],"
       "\"TOTAL\":[ 4.00000000000e+01]}}}"},
  };
  for (const Case &c : cases) {
    qvtest::RunDirectory run;
    ffile_open(ffile_print_out, "w");
    Materials materials;
    // The JSON tree is global, so it is restarted before and after each case to keep values from
    // carrying over.
    initTarnJson();
    calculation.STATIC = c.is_static;
    // Rows and total are both scaled by this factor: material 2 gives 1.0 * 4 = 4, and the total
    // gives 10.0 * 4 = 40.
    number_of_mesh_symmetry = 4.0;
    post_file_out.WIDE = 0;
    // Volume materials come first, then surface materials, in table order. The 100 of air and the
    // 50 and 60 of materials 8 and 9 must not appear. The total comes from the first argument, not
    // from adding the rows, which would give 24 rather than 40.
    double Q[6] = {100.0, 1.0, 2.0, 3.0, 50.0, 60.0};
    print_Q_average_in_elements(10.0, Q);
    const std::string heading =
        "*** Total Joule heatin loss in regions  **********************\n        MAT No.       Q (W)\n";
    EXPECT_EQ(print_out_text(run), heading + c.rows);
    EXPECT_EQ(toJSONTarnJson("%18.11e"), c.json);
    initTarnJson();
    number_of_mesh_symmetry = 1.0;
    calculation.STATIC = 0;
  }
}

TEST(HeatTables, CycleAverageTables) {
  qvtest::RunDirectory run;
  ffile_open(ffile_print_out, "w");
  Materials materials;
  initTarnJson();
  post_file_out.WIDE = 1;
  double Q[6] = {100.0, 1.0, 2.0, 3.0, 50.0, 60.0};
  // Indexed by surface material alone: 3.0 belongs to thin conductor 7, which the impedance table
  // leaves out, so only the 6.0 of material 9 is listed.
  double Qs[3] = {3.0, 0.0, 6.0};
  print_Q_total_av_in_regions(0.0, Q);      // no conductor: no table
  print_Q_total_av_in_imp_regions(0.0, Qs);  // likewise
  // With nothing written so far, the later comparison sees only the two tables printed after this
  // point.
  EXPECT_EQ(print_out_text(run), "");
  print_Q_total_av_in_regions(6.0, Q);
  print_Q_total_av_in_imp_regions(6.0, Qs);
  const std::string line(92, '*');
  EXPECT_EQ(print_out_text(run),
            "\n\n\n" + line +
                "\n***      Total Joule heatin loss ( 1 cycle average ) in regions       **********************\n" +
                line +
                "\n        MAT No.       Q (W)\n"
                "            2        1.00000000e+00\n            5        2.00000000e+00\n            7        3.00000000e+00\n"
                "        Total       6.0000e+00\n\n\n\n\n"
                "\n\n\n" +
                line +
                "\n***      Total Joule heatin loss ( 1 cycle average ) in impedance_elements regions       ***\n" +
                line +
                "\n        MAT No.       Q (W)\n"
                "            9        6.00000000e+00\n        Total        6.00000000e+00\n\n\n\n\n");
  // Both tables feed one tree, and IMPEDANCE comes before JOULE although it is printed second.
  EXPECT_EQ(toJSONTarnJson("%18.11e"),
            "{\"HEAT\":{\"IMPEDANCE\":{\"9\":[ 6.00000000000e+00],\"TOTAL\":[ 6.00000000000e+00]},\"JOULE\":{\"2\":[ "
            "1.00000000000e+00],\"5\":[ 2.00000000000e+00],\"7\":[ 3.00000000000e+00],\"TOTAL\":[ "
            "6.00000000000e+00]}}}");
  initTarnJson();
  post_file_out.WIDE = 0;
}

// Heat file: elements without heat get no row; the density is Q / volume.
TEST(HeatFile, DataSetAndTextForms) {
  qvtest::RunDirectory run;
  set_v_element_types_of_orders(1, 1, 0);
  Materials materials;
  // Both elements use this output material, so the missing row of element 11 is due to its zero
  // heat alone.
  materials.m[1].flags = MAT_FLAG_OUTPUT;
  // All nodes sit at the origin; the expected rows rest on the volume and centre assigned by hand
  // below.
  _NODE n[4] = {};
  _NODE *list[4] = {&n[0], &n[1], &n[2], &n[3]};
  double centre[3] = {0.25, 0.5, 0.75};
  _V_ELEMENT e[2] = {};
  for (int i = 0; i < 2; ++i) {
    e[i].number = 10 + i;
    e[i].type = TETRA_N4E6;
    e[i].nodes = list;
    e[i].material = &materials.m[1];
    e[i].material_id = 2;
    e[i].volume = 0.5;
    e[i].centre = centre;
  }
  v_elements = e;
  no_v_elements = 2;
  // Indexed by element position: element 10 gives 3.0 / 0.5 = 6.0 W/m3.
  double Q[2] = {3.0, 0.0};
  post_data_file = 2;
  post_file_out = _POST_FILE_OUT{};
  // Takes no arguments, so the output settings are put in place before the call.
  set_output_file_type();
  char buffer[2048] = {};
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  output_heat_file(f, 4, 0.5, Q);
  // Switches the second call to the text form, which lists material, centre and density, whereas
  // the data set lists density and heat.
  post_file_out.HEAT = 2;
  output_heat_file(f, 4, 0.5, Q);
  // Closing flushes the stream into the buffer, so the comparison has to come afterwards.
  fclose(f);
  EXPECT_EQ(std::string(buffer),
            "STEP    (2I5,E11.0)\n    4    1  5.000e-01\nEVAL   4(I8,6E13.0)\n      10  6.00000e+00  3.00000e+00\n"
            "      -1\n"
            "Time= 5.00000e-01\n   No   Prop.No    X(m)         Y(m)        Z(m)        Q(W/m3)\n"
            "      10        2  2.50000e-01  5.00000e-01  7.50000e-01  6.00000e+00\n\n");
  // The element array is local to this test, so the global pointer must not outlive it.
  v_elements = nullptr;
  no_v_elements = 0;
  post_file_out = _POST_FILE_OUT{};
}
