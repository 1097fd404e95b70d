/*
 * Feeds COIL card text to the reader and compares the resulting record with what the cards say. A
 * test writes its cards with Input, then Read makes a zeroed record for n elements and fills it
 * through read_coil_data; the conversion tests call Record and read_coil_source_data instead. The
 * current coordinate system, the line limit and the integration method are process-wide, so the
 * fixture resets them around a test, while a test that sets other globals puts them back itself.
 * Cards that must be refused are read inside EXPECT_EXIT, where a child process exits in place of
 * the test.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "coil_input_support.h"
#include "coils/coil_assembly.h"
#include "coils/meshed_coil.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "test_constants.h"

namespace {

using coil_test::CoilInput;
using CoilSection = CoilInput;
using CoilSectionDeath = CoilInput;

using qvtest::kDeg;

// The dynamic_cast checks which class the reader really built. The expectation is not fatal, so on
// a mismatch the null pointer is still returned and the result is usable only when the check held.
template <class T> T *as(const _EXTERNAL_FIELD *r, int i) {
  T *e = dynamic_cast<T *>(r->field[i].type);
  EXPECT_NE(e, nullptr) << "element " << i;
  return e;
}

// The position of an element card in this text is its index in r->field, and the tables and
// as<T>(r, i) calls below rely on it. A keyword ending in a minus sign takes one more line after
// its geometry, the four values of the NDIV card: loop- 100 is followed by 0 0 0 0, LOOP 10 by
// nothing. The last line of the first BRICK holds 11 values instead of 12 on purpose.
const char *const kSixteen =
    "UNIF 0.1 0.2 0.3 2\n"
    "DIPO 0.5\n"
    "LINE 100\n"
    "0 1 2 0 0 2\n"
    "LOOP 10 0.1 0.2 0.01 0.02\n"
    "loop- 100 0.1 0 0 0\n"
    "0 0 0 0\n"
    "GCE 5\n"
    "0 0 0 1 0 0\n"
    "0 0.01 0 0 0 0.02\n"
    "GCE- 5\n"
    "0 0 0 1 0 0\n"
    "0 0.01 0 0 0 0.02\n"
    "2 4 3 0\n"
    "ARC 7\n"
    "1 2 3 0.5 0.02 0.01\n"
    "10 20 0 90\n"
    "ARC- 7\n"
    "0 0 0 0.5 0.02 0.01\n"
    "0 0 0 100\n"
    "1 0 0 0\n"
    "FGCE 3\n"
    "0 0 0 0 0 1\n"
    "FARC 4\n"
    "0 0 1 0.3\n"
    "0 0 -45 45\n"
    "CONSTA 1 2 3\n"
    "RECT 50 0\n"
    "0 0 0 0.2 0.1 0.05 0.02 0.03\n"
    "RACE 60\n"
    "0 0 0.1 0.3 0.1 0.02 0.04\n"
    "BRICK 20\n"
    "* corners of the start face\n"
    "0 0 0 1 0 0 1 1 0 0 1 0\n"
    "0 0 1 1 0 1 1 1 1 0 1\n"
    "BRICK- 30\n"
    "0 0 0 1 0 0 1 1 0 0 1 0\n"
    "0 0 1 1 0 1 1 1 1 0 1 1\n"
    "0 0 0 0\n"
    "END\n";

TEST_F(CoilSection, EveryKindIsReadIntoItsClass) {
  Input(kSixteen);
  _EXTERNAL_FIELD *r = Read(16);
  // A keyword gives the same id with and without the minus sign, as 3 for both loops; ndiv is what
  // separates the pairs here.
  const int ids[] = {0, 1, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 10, 11, 12, 12};
  const char *names[] = {"UINF", "DIPO", "LINE", "LOOP", "LOOP", "GCE",  "GCE",  "ARC",
                         "ARC",  "FGCE", "FARC", "CONSTA", "RECT", "RACE", "BRICK", "BRICK"};
  // Plain cards give 0. The loop with NDIV 0 gets 360 / 30 = 12 pieces, and the 100 degree arc
  // gets 100 / 30 rounded up = 4 although its card says 1. GCE- keeps its 2, and BRICK- turns 0
  // into 1.
  const int ndiv[] = {0, 0, 0, 0, 12, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->field_ids[i], ids[i]);
    // Fatal, because the checks after it call through this pointer.
    ASSERT_NE(r->field[i].type, nullptr);
    EXPECT_STREQ(r->field[i].type->Name(), names[i]);
    EXPECT_TRUE(r->field[i].type->field_element);
    EXPECT_EQ(r->field[i].type->NumIntegralVolume(), 0);
    // No COORDID card appears in the text, so the elements keep the system the fixture set.
    EXPECT_EQ(r->field[i].coordinate, &GLOBAL_COORD);
    EXPECT_EQ(r->field[i].ndiv, ndiv[i]);
  }
  auto *unif = as<UNIFORM_FIELD>(r, 0);
  EXPECT_EQ(unif->flux_density[2], 0.3);
  EXPECT_EQ(unif->a_form, 2);
  EXPECT_EQ(as<DIPOLE_FIELD>(r, 1)->gradient, 0.5);
  auto *line = as<INFINITE_LINE>(r, 2);
  EXPECT_EQ(line->current, 100.0);
  EXPECT_EQ(line->line_point[2], 2.0);
  EXPECT_EQ(line->direction[0], 0.0);
  EXPECT_EQ(line->direction[2], 1.0);  // (0, 0, 2) normalised
  EXPECT_EQ(line->a_form, 0);
  auto *loop = as<Z_SYMMETRIC_LOOP>(r, 3);
  EXPECT_EQ(loop->radius, 0.1);
  EXPECT_EQ(loop->centre_z, 0.2);
  EXPECT_EQ(loop->radial_width, 0.01);
  EXPECT_EQ(loop->axial_width, 0.02);
  // loop- in lower case with NDIV 0 0 0 0: filament, 12 pieces, defaults 5, 0, 5.
  EXPECT_EQ(r->field[4].int_x, 5);
  EXPECT_EQ(r->field[4].int_y, 0);
  EXPECT_EQ(r->field[4].int_z, 5);
  auto *gce = as<GENERAL_CURRENT_ELEMENT>(r, 5);
  EXPECT_EQ(gce->end_point[0], 1.0);
  EXPECT_DOUBLE_EQ(gce->length, 1.0);  // SetGCE ran
  // The two width vectors run from the axis to the faces, so they are half widths: the section is
  // (2 * 0.01) * (2 * 0.02).
  EXPECT_DOUBLE_EQ(gce->section_area, 4 * 0.01 * 0.02);
  EXPECT_EQ(as<GENERAL_CURRENT_ELEMENT>(r, 6)->length, 0.0);  // GCE-: no SetGCE
  EXPECT_EQ(r->field[6].int_x, 4);
  EXPECT_EQ(r->field[6].int_y, 3);
  EXPECT_EQ(r->field[6].int_z, 3);
  auto *arc = as<ARC_ELEMENT>(r, 7);
  EXPECT_EQ(arc->centre[1], 2.0);
  EXPECT_EQ(arc->axial_width, 0.02);
  EXPECT_EQ(arc->radial_width, 0.01);
  EXPECT_DOUBLE_EQ(arc->alpha, 10 * kDeg);
  EXPECT_DOUBLE_EQ(arc->beta, 20 * kDeg);
  EXPECT_DOUBLE_EQ(arc->phi2, M_PI / 2);
  auto *fgce = as<FGENERAL_CURRENT_ELEMENT>(r, 9);
  EXPECT_EQ(fgce->end_point[2], 1.0);
  auto *farc = as<FARC_ELEMENT>(r, 10);
  EXPECT_EQ(farc->radius, 0.3);
  EXPECT_DOUBLE_EQ(farc->phi1, -M_PI / 4);
  EXPECT_EQ(as<CONST_A_FIELD>(r, 11)->vector_potential[1], 2.0);
  auto *rect = as<EM_RectangleCOIL>(r, 12);
  EXPECT_EQ(rect->current, 50.0);
  // Four straight bars and four quarter arcs; INTEGRAL 0 adds no integration elements to them.
  EXPECT_EQ(rect->no_elements, 8);
  EXPECT_EQ(rect->corner_radius, 0.05);
  auto *race = as<EM_RaceTrackCOIL>(r, 13);
  EXPECT_EQ(race->no_elements, 4);  // INTEGRAL missing reads as 0
  EXPECT_EQ(race->dim_b, 0.1);
  EXPECT_EQ(race->height, 0.04);
  auto *brick = as<BRICK_ELEMENT>(r, 14);
  EXPECT_EQ(brick->current, 20.0);
  EXPECT_EQ(brick->start_corners[2][1], 1.0);
  EXPECT_EQ(brick->end_corners[3][2], 0.0);  // the short line's missing value
  EXPECT_EQ(r->into_meshed_coil, 1);           // a BRICK asks for meshed coils
  EXPECT_EQ(r->field[15].int_x, 5);
  // The reader echoes its input to the check file, a heading line followed by the card, so the
  // searches below span both lines to pin their order.
  const std::string check = Check();
  EXPECT_NE(check.find("*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\nUNIF 0.1 0.2 0.3 2\n"),
            std::string::npos);
  EXPECT_NE(check.find("FARC    *  current(A)  *\nFARC 4\n"), std::string::npos);
  EXPECT_NE(check.find("BRICK    *  current(A)  *\nBRICK 20\n* SX1(m)"), std::string::npos);
  EXPECT_NE(check.find("*RECT    *  VARIABLE::CURRENT(A)  * INTEGRAL *\nRECT 50 0\n"), std::string::npos);
  EXPECT_NE(check.find("*END of COIL *\nEND\n"), std::string::npos);
}

TEST_F(CoilSection, NdivCardDefaultsAndArcPieces) {
  struct Case {
    const char *body;
    int ndiv, ix, iy, iz;
  };
  // The four expected numbers follow from the last card of the body. INTX 0 becomes 5. INTY 0
  // stays 0 and forces INTZ to 5, even where the card says 9; with INTY 3, an INTZ of 0 comes out
  // as 3. An arc has at least one piece per 30 degrees: 90 degrees with NDIV 1 gives 3, -10 to 90
  // with NDIV 0 gives 4, while a larger NDIV of 5 is kept. A loop given NDIV 3 is not raised to
  // 12.
  const Case cases[] = {
      {"GCE- 1\n0 0 0 1 0 0\n0 1 0 0 0 1\n2 4 3 0\n", 2, 4, 3, 3},
      {"GCE- 1\n0 0 0 1 0 0\n0 1 0 0 0 1\n1 0 2 7\n", 1, 5, 2, 7},
      {"GCE- 1\n0 0 0 1 0 0\n0 1 0 0 0 1\n0 0 0 9\n", 1, 5, 0, 5},
      {"ARC- 1\n0 0 0 1 0.1 0.1\n0 0 0 90\n1 0 0 0\n", 3, 5, 0, 5},
      {"ARC- 1\n0 0 0 1 0.1 0.1\n0 0 0 90\n5 0 0 0\n", 5, 5, 0, 5},
      {"ARC- 1\n0 0 0 1 0.1 0.1\n0 0 -10 90\n0 0 0 0\n", 4, 5, 0, 5},
      {"LOOP- 1 1 0 0 0\n3 2 1 1\n", 3, 2, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    Input(std::string(c.body) + "END\n");
    _EXTERNAL_FIELD *r = Read(1);
    EXPECT_EQ(r->field[0].ndiv, c.ndiv);
    EXPECT_EQ(r->field[0].int_x, c.ix);
    EXPECT_EQ(r->field[0].int_y, c.iy);
    EXPECT_EQ(r->field[0].int_z, c.iz);
    // Closed on each pass so that the next Input can rewrite and reopen the file; the records stay
    // until the fixture frees them.
    ffile_close(ffile_control_input);
  }
}

// Option cards stand between the elements and act on those read after them, which is why INTEG and
// SYMMETRY appear twice with different values: the two RECT cards are identical and differ only in
// the options in force.
TEST_F(CoilSection, OptionCards) {
  Input(
      "LINE_APPROX 0\n"
      "INTEGRAL_METHOD 2\n"
      "DELTA 0.5\n"
      "CONDUCTIVITY 1e6\n"
      "INTEG 2 3 4 5\n"
      "SYMMETRY 0 0 0\n"
      "RECT 1 1\n0 0 0 0.2 0.1 0.05 0.02 0.03\n"
      "INTEG 0 1 1 1\n"
      "SYMMETRY -1 0 0\n"
      "RECT 1 1\n0 0 0 0.2 0.1 0.05 0.02 0.03\n"
      "GCE 1\n0 0 0 1 0 0\n0 1 0 0 0 1\n"
      "END\n");
  _EXTERNAL_FIELD *r = Read(3);
  EXPECT_EQ(LINE_APP_LIMIT, 1000.0);  // 0 leaves the limit alone
  EXPECT_EQ(integral_method, 2);
  integral_method = 0;
  // The first RECT: INTEG 2 3 4 5 and symmetry 0 0 0 -> 8 + 8 sub-elements.
  EXPECT_EQ(r->field[0].ndiv, 2);
  EXPECT_EQ(r->field[0].int_z, 5);
  EXPECT_EQ(as<EM_RectangleCOIL>(r, 0)->no_elements, 16);
  // The second: NDIV 0 becomes 1; XSYMMETRY -1 builds no integration elements.
  EXPECT_EQ(r->field[1].ndiv, 1);
  EXPECT_EQ(r->field[1].int_x, 1);
  EXPECT_EQ(as<EM_RectangleCOIL>(r, 1)->no_elements, 8);
  EXPECT_EQ(as<EM_RectangleCOIL>(r, 1)->symmetry, nullptr);
  // INTEG applies to RECT and RACE only.
  EXPECT_EQ(r->field[2].ndiv, 0);
  // The record keeps the values of the last SYMMETRY card, here -1 over the earlier 0.
  ASSERT_NE(r->symmetry, nullptr);
  EXPECT_EQ(r->symmetry->XSYMMETRY, -1);
  const std::string check = Check();
  EXPECT_NE(check.find("   INTEG_DELTA is set to 1.0 in the version.\n!"), std::string::npos);
  EXPECT_NE(check.find("   No use CONDUCTIVITY in the version.\n!"), std::string::npos);
}

// The element count given to Read, not the END card, decides when the body is complete. With n = 1
// the UNIF card fills the record, so card 2 has to be END and LINE_APPROX is refused there.
TEST_F(CoilSectionDeath, OptionCardAfterTheLastElementIsTakenAsTheClosingCard) {
  Input("UNIF 0 0 1 0\nLINE_APPROX 20\nEND\n");
  EXPECT_EXIT(Read(1), testing::ExitedWithCode(1), "Error in card No.2 in file");
}

// The system chosen by COORDID outlives the record: the first element precedes the card and is
// global, the second uses it, and a separate Read afterwards still starts with it.
TEST_F(CoilSection, CoordinateSystemStaysForLaterSources) {
  _COORDINATE frames[1] = {};
  frames[0].id = 3;
  frames[0].type = 1;
  // Local x, y, z lie along global y, z, x, a cyclic exchange that keeps the frame right-handed.
  frames[0].EX[1] = 1.0;
  frames[0].EY[2] = 1.0;
  frames[0].EZ[0] = 1.0;
  coordinates = frames;
  no_coordinates = 1;
  Input("CONSTA 0 0 1\nCOORDID 3\nCONSTA 0 0 1\nEND\nCONSTA 1 0 0\nEND\n");
  _EXTERNAL_FIELD *first = Read(2);
  _EXTERNAL_FIELD *second = Read(1);
  EXPECT_EQ(first->field[0].coordinate, &GLOBAL_COORD);
  EXPECT_EQ(first->field[1].coordinate, &frames[0]);
  EXPECT_EQ(second->field[0].coordinate, &frames[0]);
  // The global pointer must not outlast frames, which is local to this test.
  coordinates = nullptr;
  no_coordinates = 0;
}

TEST_F(CoilSectionDeath, CardErrors) {
  const char *const bodies[] = {
      "GCE 1\n0 0 0 0 0 0\n",                       // start and end coincide
      "GCE 1\n0 0 0 1 0 0\n0 0 0 0 0 1\n",          // zero width vector
      "ARC 1\n0 0 0 1 0 0.1\n",                     // zero axial width
      "ARC 1\n0 0 0 1 0.1 0.1\n0 0 30 30\n",        // span not positive
      "FARC 1\n0 0 0 1\n0 0 40 10\n",               // span negative
      "UNIF 0 0 1 3\n",                             // A_FORM 3
      "SYMMETRY 2 0 0\n",                           // switch 2
      "LOOP 1 0 0 0 0\n",                           // radius 0
      "LINE 1\n0 0 0 0 0 0\n",                      // no direction
      "RECT 1 0\n0 0 0 0.2 0.1 0 0.02 0.03\n",     // R = 0
      "RACE 1 0\n0 0 0 0 0.1 0.02 0.04\n",          // A = 0
      "INTEG 1 -1 0 0\n",                           // negative INTX
      "GCE- 1\n0 0 0 1 0 0\n0 1 0 0 0 1\n0 -1 0 0\n",  // negative NDIV card value
      "WIRE 1\n",                                   // unknown keyword
      "UNIF 0 0 x 0\n",                             // value that does not convert
      "MESH 1 0\n",                                 // MESH_ID 0
      "BRICK 1\n0 0 0 1 0 0 1 1 0 0 1 zero\n",      // BRICK value that does not convert
  };
  for (const char *body : bodies) {
    SCOPED_TRACE(body);
    // END is added so that a body cut short after its bad card does not run into the end of the
    // file, which is reported with a different message.
    Input(std::string(body) + "END\n");
    // The exit happens in the child process, so the loop goes on here with the input still open,
    // and it must be closed before the next body.
    EXPECT_EXIT(Read(1), testing::ExitedWithCode(1), "Error in card No.");
    ffile_close(ffile_control_input);
  }
}

// A RECT or RACE named by an INTEG card but without integration
// sub-elements (INTEGRAL 0, or every part cut away by a SYMMETRY card) has no
// force or inductance to integrate: refused when either is asked for, read
// when neither is.
TEST_F(CoilSectionDeath, IntegratedAssemblyWithoutSubElements) {
  const struct {
    const char *body;
    int coil_force, calc_ind;
    const char *message;
  } rows[] = {
      {"INTEG 1 1 1 1\nRECT 1 0\n0 0 0 0.2 0.1 0.05 0.02 0.03\n", 1, 0,
       "COIL_FORCE 1: the force of COIL element RECT with NDIV 1 and no integration sub-elements"},
      {"INTEG 2 1 1 1\nSYMMETRY -1 0 0\nRACE 1 1\n0 0 0 0.2 0.1 0.02 0.04\n", 0, 1,
       "CALC_IND 1: the inductance of COIL element RACE with NDIV 2 and no integration sub-elements"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.body);
    // Both switches are set before the read because the refusal comes from the reader itself, not
    // from a later integration.
    post_file_out.COIL_FORCE = r.coil_force;
    calculate_COIL_inductance = r.calc_ind;
    Input(std::string(r.body) + "END\n");
    EXPECT_EXIT(Read(1), testing::ExitedWithCode(1), r.message);
    ffile_close(ffile_control_input);
    // The fixture does not reset these two, and the same body must now be accepted with both off.
    post_file_out.COIL_FORCE = 0;
    calculate_COIL_inductance = 0;
    Input(std::string(r.body) + "END\n");
    // Read returns the record it allocated itself, so what counts here is that it returns at all
    // instead of ending the process.
    EXPECT_NE(Read(1), nullptr);
    ffile_close(ffile_control_input);
  }
}

// A BRICK needs 24 values, 12 for each face. The text stops after the start face and has no END,
// so the reader meets the end of the file.
TEST_F(CoilSectionDeath, EndOfInputInsideABrick) {
  Input("BRICK 1\n0 0 0 1 0 0 1 1 0 0 1 0\n");
  EXPECT_EXIT(Read(1), testing::ExitedWithCode(1), "input is insufficient");
}

TEST_F(CoilSection, BricksAndConductorsOfConvertedSourcesBecomeMeshedCoils) {
  // A BRICK always, a LOOP, GCE and ARC with INTO_MESHED_COIL; other kinds stay.
  Input("BRICK 50\n0 0 0 0.1 0 0 0.1 0.2 0 0 0.2 0\n0 0 1 0.1 0 1 0.1 0.2 1 0 0.2 1\nEND\n"
        "LOOP 10 0.1 0 0.01 0.02\nUNIF 0 0 1 0\nGCE- 20\n0 0 0 0 0 1\n0.05 0 0 0 0.1 0\n2 3 3 3\n"
        "ARC 5\n0 0 0 0.3 0.02 0.02\n0 0 0 30\nEND\n");
  _EXTERNAL_FIELD *brick = Record(1);
  // Conversion belongs to read_coil_source_data. Read alone would leave a BRICK_ELEMENT with the
  // flag set, as the sixteen-element test shows.
  read_coil_source_data(brick);
  _EXTERNAL_FIELD *mixed = Record(4);
  mixed->into_meshed_coil = 1;
  read_coil_source_data(mixed);
  ffile_close(ffile_control_input);
  EXPECT_EQ(brick->into_meshed_coil, 1);
  ASSERT_EQ(brick->field_ids[0], COIL_MESH);
  // The id checked just above is what makes this static_cast valid, hence the fatal assertion.
  const auto *b = static_cast<MESHED_COIL *>(brick->field[0].type);
  ASSERT_EQ(b->no_elems, 1);
  // Current density is the current over the section, 50 / 0.02 = 2500, directed from the start
  // face to the end face along z.
  EXPECT_NEAR(b->elems[0].J[0][2], 50.0 / (0.1 * 0.2), 1e-9);
  const int expected_ids[4] = {COIL_MESH, COIL_UNIF, COIL_MESH, COIL_MESH};
  // Segments are 15 degrees, doubled until there are at least 6: 360 / 15 = 24, and 30 / 15 = 2
  // becomes 4, then 8. The 0 for UNIF is not compared, since the loop skips elements that are not
  // meshed.
  const int hexahedra[4] = {24, 0, 1, 8};  // full circle 24 segments, 30 degrees 8
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(mixed->field_ids[k], expected_ids[k]);
    if (expected_ids[k] != COIL_MESH) continue;
    EXPECT_EQ(static_cast<MESHED_COIL *>(mixed->field[k].type)->no_elems, hexahedra[k]);
    EXPECT_EQ(mixed->field[k].coordinate, &GLOBAL_COORD);
  }
  // The card asked for 2 divisions, but the mesh of this straight bar is a single hexahedron.
  EXPECT_EQ(mixed->field[2].ndiv, 1);  // an integration element keeps one division
  EXPECT_EQ(mixed->field[0].ndiv, 0);
}

TEST_F(CoilSection, ConvertedLoopIsTheDipoleOfItsPolygon) {
  Input("LOOP 1000 0.3 0.1 0.02 0.04\nEND\nLOOP 1000 0.3 0.1 0.02 0.04\nEND\n");
  _EXTERNAL_FIELD *analytic = Read(1);
  _EXTERNAL_FIELD *meshed = Record(1);
  meshed->into_meshed_coil = 1;
  read_coil_source_data(meshed);
  ffile_close(ffile_control_input);
  // Far away both are dipoles; the 24 chords enclose (24 / 2 pi) sin(2 pi / 24)
  // of the ring's area, and so of its moment.
  const double ratio = 24.0 / (2.0 * M_PI) * std::sin(2.0 * M_PI / 24.0);
  double p[3] = {0.2, 0.1, 3.0}, Ba[3], Bm[3];
  B_source_field_at_a_point(analytic, p, Ba);
  B_source_field_at_a_point(meshed, p, Bm);
  // The tolerance is scaled by the whole field, because near the axis the x and y components are
  // much smaller than z.
  const double n = std::sqrt(Ba[0] * Ba[0] + Ba[1] * Ba[1] + Ba[2] * Ba[2]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Bm[k], ratio * Ba[k], 1e-3 * n);
}

// Goes through the outer SOURCE reader, which creates the record itself. The first END closes the
// coil body and the second closes the SOURCE section.
TEST_F(CoilSection, SourceReaderTakesTheCoilBodies) {
  Input(
      "SOURCE\n"
      "COIL 1 0 2 0 0 2 0\n"
      "LOOP 10 0.1 0 0 0\n"
      "RACE 5 0\n0 0 0 0.3 0.1 0.02 0.04\n"
      "END\n"
      "END\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 1);
  _EXTERNAL_FIELD *r = field_sources.data[0]->field.external;
  EXPECT_EQ(r->potential, 2u);
  EXPECT_EQ(r->field_ids[0], COIL_LOOP);
  EXPECT_EQ(r->field_ids[1], COIL_RACE);
  // This record was not made by Record, so the fixture does not know it. Its coil data is freed
  // here, before clear_field_sources drops the source through which it was reached.
  free_coil_data(r);
  clear_field_sources();
}

}  // namespace
