/*
 * Feeds control-input text to read_source_data and checks the field_sources table it fills, the
 * echo in the check file and the way bad cards end the run. Coil element cards go to the
 * coil_data_reader hook, which a test with coils installs first. Reading stores just the time IDs;
 * read_time_variation must follow on the same file before set_time_to_source can link them and
 * amplitudes can be set. Runs that must stop do so inside EXPECT_EXIT, in a child process, so the
 * parent's tables keep their state.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kav_io.h"
#include "source_test_support.h"

namespace {

using qvtest::SourcesTest;
using SourceSection = SourcesTest;
using SourceSectionDeath = SourcesTest;

// Stands in for the coil reader: takes the element cards of the source and
// echoes them.
void echo_coil_elements(_EXTERNAL_FIELD *record) {
  // Takes exactly no_elements cards, as the COIL card announced. One too few would leave an
  // element card to be read as a source keyword, one too many would swallow the next source or
  // END.
  for (int i = 0; i < record->no_elements; ++i) {
    char first[64];
    KavIO::readInputFileLine(ffile_control_input, first);
    std::string kind;
    KavIO::fromReadLine(ffile_control_input, "", "%s", [] { return true; }, &kind);
  }
}

// Text ahead of the SOURCE card is passed over, and the keywords come in mixed case. By the
// heading, the card of coil 2 reads: series 2, no time function, 1 element, no motion, in the
// rotor, POTENTIAL 2, INTO_MESHED_COIL 1.
const char *const kCoils =
    "* job title\n"
    "OTHER\n"
    "* SOURCE *\n"
    "SOURCE\n"
    "*COIL * SERIES_NO * TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
    "COIL 1 2 2 0 0 0 0\n"
    "UNIF 0 0 1\n"
    "LOOP 1 2 3\n"
    "coil 2 0 1 0 1 2 1\n"
    "GCE 1 2\n"
    "Coil 3 1 1 0 0 5 0\n"
    "ARC 5\n"
    "End\n";

TEST_F(SourceSection, ReadsCoilSourcesWithEveryCardEchoed) {
  // Must come before the read: the fixture installs refuse_coil_element_cards, which stops the run
  // at the first element card.
  coil_data_reader = echo_coil_elements;
  // IN_ROTOR 1 of the second coil: a sliding-surface run with a rotor mesh.
  calculation.sliding_motion = 1;
  number_of_meshes = 2;
  Input(kCoils);
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 3);
  EXPECT_EQ(field_sources.has_coil, 1);
  // Counts elements, not sources: 2 + 1 + 1 = 4 for three coils.
  EXPECT_EQ(no_COIL, 4);
  struct Expected {
    int series, time_id, elements, in_rotor;
    unsigned potential;
    int into_meshed;
  };
  // POTENTIAL is not always stored as written: the cards give 0, 2 and 5, the records hold 1, 2
  // and 1.
  const Expected expected[] = {{1, 2, 2, 0, 1, 0}, {2, 0, 1, 1, 2, 1}, {3, 1, 1, 0, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const _FIELD_SOURCE *s = field_sources.data[i];
    EXPECT_EQ(s->type, SOURCE_COIL);
    EXPECT_EQ(s->index, i);
    EXPECT_EQ(s->SERIES_NO, expected[i].series);
    EXPECT_EQ(s->time_id, expected[i].time_id);
    // Still null for a coil with TIME_ID 2, since the link is made later by set_time_to_source.
    EXPECT_EQ(s->time_evolution, nullptr);
    EXPECT_EQ(s->IN_ROTOR, expected[i].in_rotor);
    EXPECT_EQ(s->field.external->no_elements, expected[i].elements);
    EXPECT_EQ(s->field.external->potential, expected[i].potential);
    EXPECT_EQ(s->field.external->into_meshed_coil, expected[i].into_meshed);
    EXPECT_EQ(s->field.external->motion_id, 0);
    ASSERT_NE(s->circuit_parm, nullptr);
    EXPECT_EQ(s->circuit_parm->current, 0.0);
    EXPECT_EQ(s->functions, nullptr);
    EXPECT_EQ(s->load_vector, nullptr);
    EXPECT_EQ(s->in_circuit, 0);
  }
  const std::string check = Check();
  // The pieces are searched one by one, so text between them is not checked. The COIL heading is
  // the reader's own, spaced differently from the input's.
  const char *const echoes[] = {
      "* SOURCE *\nOTHER\n* SOURCE *\nSOURCE\n",
      "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n"
      "COIL 1 2 2 0 0 0 0\nUNIF 0 0 1\nLOOP 1 2 3\n",
      "coil 2 0 1 0 1 2 1\nGCE 1 2\n",
      "Coil 3 1 1 0 0 5 0\nARC 5\n",
      "*END of SOURCE *\nEnd\n",
  };
  for (const char *echo : echoes) EXPECT_NE(check.find(echo), std::string::npos) << echo;
}

TEST_F(SourceSection, CoilMotionRunKeepsTheMotionId) {
  coil_data_reader = echo_coil_elements;
  calculation.coil_motion = 1;
  Input("SOURCE\nCOIL 4 0 1 3 0 0 0\nUNIF 1\nEND\n");
  read_source_data();
  EXPECT_EQ(field_sources.data[0]->field.external->motion_id, 3);
}

TEST_F(SourceSection, EmptySectionAppendsNothing) {
  Input("source\nend\n");
  read_source_data();
  EXPECT_EQ(field_sources.no_field_sources, 0);
  EXPECT_EQ(field_sources.has_coil, 0);
  EXPECT_EQ(no_coils_in_field_sources(), 0);
}

// Sources, then the TIME section, then the set-up of pre-processing and the
// amplitudes of a step.
TEST_F(SourceSection, AmplitudesFollowTheTimeFunctions) {
  coil_data_reader = echo_coil_elements;
  // The TIME section follows END directly. Time function 2 is a table through (0, 0) and (1, 10),
  // so at time 0.25 coil 1 gets 10 * 0.25 = 2.5.
  Input(
      "SOURCE\n"
      "COIL 1 2 1 0 0 0 0\nUNIF 1\n"
      "COIL 2 0 1 0 0 0 0\nUNIF 1\n"
      "COIL 3 1 1 0 0 0 0\nUNIF 1\n"
      "END\n"
      "2\n"
      "2 1\n2 0\n0 0\n1 10\n"
      "1 2\n4 1 0\n");
  // Both reads move through one open file, so they must follow the order of its sections; the
  // linking step needs both tables.
  read_source_data();
  read_time_variation();
  set_time_to_source();
  field_sources.data[2]->in_circuit = 1;  // driven by a circuit: amplitude 0
  set_amplitude_of_field_sources(0.25);
  EXPECT_DOUBLE_EQ(field_sources.data[0]->amplitude, 2.5);
  EXPECT_EQ(field_sources.data[1]->time_evolution, nullptr);
  EXPECT_EQ(field_sources.data[1]->amplitude, 0.0);
  EXPECT_NE(field_sources.data[2]->time_evolution, nullptr);
  EXPECT_EQ(field_sources.data[2]->amplitude, 0.0);
  EXPECT_EQ(fieldSourcesIncludeExternalCurrentNotInCircuit(&field_sources), 1);
}

TEST_F(SourceSectionDeath, CoilWithAnUnknownTimeIdStopsInPreProcessing) {
  coil_data_reader = echo_coil_elements;
  Input("SOURCE\nCOIL 1 7 1 0 0 0 0\nUNIF 1\nEND\n1\n1 2\n1 1 0\n");
  // Reading accepts TIME_ID 7, because the time functions are not known yet. It fails when the
  // link is looked up, so these two reads stay outside the exit check.
  read_source_data();
  read_time_variation();
  EXPECT_EXIT(set_time_to_source(), testing::ExitedWithCode(1), "Time Evolution ID 7 is not found");
}

TEST_F(SourceSectionDeath, BadCardsStopWithTheirCardNumber) {
  struct Case {
    const char *name;
    const char *input;
    const char *message;
  };
  // Messages are regular expressions, hence the escaped dots and brackets. Card numbers count
  // comment lines too: COILS is card 3, after SOURCE and a comment. The element case relies on the
  // fixture's refusing reader still being installed.
  const Case cases[] = {
      {"unknown keyword", "SOURCE\n* comment\nCOILS 1 0 1 0 0 0 0\n", "Error in card No\\.3 in file input"},
      {"section card of two words", "SOURCE X\n", "Error in card No\\.1 in file input"},
      {"SERIES_NO 0", "SOURCE\nCOIL 0 0 1 0 0 0 0\n", "Error in card No\\.2 in file input"},
      {"negative TIME_ID", "SOURCE\nCOIL 1 -1 1 0 0 0 0\n", "Error in card No\\.2 in file input"},
      {"no elements", "SOURCE\nCOIL 1 0 0 0 0 0 0\n", "Error in card No\\.2 in file input"},
      {"IN_ROTOR 2", "SOURCE\nCOIL 1 0 1 0 2 0 0\n", "Error in card No\\.2 in file input"},
      {"negative POTENTIAL", "SOURCE\nCOIL 1 0 1 0 0 -1 0\n", "Error in card No\\.2 in file input"},
      {"not a number", "SOURCE\nCOIL 1 x 1 0 0 0 0\n", "Error in card No\\.2 in file input"},
      {"coil element cards", "SOURCE\nCOIL 1 0 1 0 0 0 0\nUNIF 0 0 1\n",
       "no reader of COIL elements was installed \\(element UNIF\\).*\n.*Error in card No\\.3 in file input"},
      {"no END", "SOURCE\n", "input is insufficient"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // The child reads with a fresh copy of the parent's tables, so no case sees what an earlier
    // one stored.
    EXPECT_EXIT(
        {
          Input(k.input);
          read_source_data();
        },
        testing::ExitedWithCode(1), k.message);
  }
}

// Kinds whose readers the run sequence did not install are refused by name at
// their card.
TEST_F(SourceSectionDeath, KindsOfLaterReadersAreRefusedByName) {
  struct Case {
    const char *keyword;
    int electro_static, thermal_static;
  };
  // The lower-case entry shows that the message repeats the keyword as typed. The comment card
  // puts the keyword on card 3.
  const Case cases[] = {{"CIRCUIT", 0, 0}, {"NETWORK", 0, 0}, {"network", 0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keyword);
    EXPECT_EXIT(
        {
          calculation.electro_static = k.electro_static;
          calculation.thermal_static = k.thermal_static;
          Input(std::string("SOURCE\n* card\n") + k.keyword + " 1 1 1 1\n");
          read_source_data();
        },
        testing::ExitedWithCode(1),
        std::string("no reader of the SOURCE keyword ") + k.keyword + " was installed.*\n.*Error in card No\\.3 in file input");
  }
}

// Keywords that the analysis does not allow: the message in the check file,
// the card not echoed, then the card error.
TEST_F(SourceSectionDeath, KeywordsOutsideTheirAnalysisAreRefused) {
  struct Case {
    const char *keyword;
    int STATIC, electro_static, thermal_static;
    const char *message;
  };
  // The flags of a row are those under which its keyword is refused, for example STATIC 1 for
  // SUFCUR, or no flag at all for EPOTSUF, which needs electro_static.
  const Case cases[] = {
      {"SUFCUR", 1, 0, 0, "**** SUFCUR cannot be used in static calculation.****\n"},
      {"SUFCUR2", 1, 0, 0, "**** SUFCUR2 cannot be used in static calculation.****\n"},
      {"MPOTSUF", 0, 1, 0, "**** MPOTSUF can be used only in magnetic calculation.****\n"},
      {"EPOTSUF", 0, 0, 0, "**** EPOTSUF can be used only in electro_static calculation.****\n"},
      {"EPOTVOL", 0, 0, 0, "**** EPOTVOL can be used only in electro_static calculation.****\n"},
      {"POTNODE", 0, 0, 0, "**** POTNODE can be used only in electro_static calculation.****\n"},
      {"TEMPSUF", 0, 0, 0, "**** TEMPSUF can be used only in thermal_static calculation.****\n"},
      {"HEATVOL", 0, 0, 0, "**** HEATVOL can be used only in thermal_static calculation.****\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keyword);
    const std::string card = std::string(k.keyword) + " 1 1 1 1\n";
    EXPECT_EXIT(
        {
          calculation.STATIC = k.STATIC;
          calculation.electro_static = k.electro_static;
          calculation.thermal_static = k.thermal_static;
          Input("SOURCE\n" + card);
          read_source_data();
        },
        testing::ExitedWithCode(1), "Error in card No\\.2 in file input");
    // The child wrote this file in the run directory, so its text is still there for the parent
    // after the exit.
    const std::string check = Check();
    EXPECT_NE(check.find(k.message), std::string::npos);
    // Not echoed as a card read: the card's text appears only in the lines
    // after the card error that say what was read.
    const size_t error_at = check.find("Error in card No.2");
    // The comparison below depends on this: npos is the largest size_t, so no position could lie
    // after it.
    EXPECT_NE(error_at, std::string::npos);
    EXPECT_TRUE(check.find(card) == std::string::npos || check.find(card) > error_at);
  }
}

// SUFCUR gives one terminal surface, SUFCUR2 one per part card; a CURRENT of
// 0 stands for 1 A, and a SUFCUR source after another is still read.
TEST_F(SourceSection, ReadsSurfaceCurrentSources) {
  calculation.STATIC = 1;
  calculation.STEADY_CURRENT = 1;  // allowed in a steady-current run
  calculation.sliding_motion = 1;  // IN_ROTOR 1 of the last source: a rotor mesh
  number_of_meshes = 2;
  // Starts at 1 so that the 0 checked after the read can be seen to come from the reader.
  Phi_gauge = 1;
  // A SUFCUR card gives series, time ID, surface, current, IN_ROTOR and material: the last one is
  // series 6, no time function, surface 12, 7.5 A, rotor, material 3. A SUFCUR2 card gives its
  // series, then its part count.
  Input("SOURCE\nSUFCUR 4 2 11 0 0 0\nSUFCUR2 5 3 0\n3 7 0 0\n2 8 -2.5 0\n1 9 4.0 0\nSUFCUR 6 0 12 7.5 1 3\nEND\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 3);
  EXPECT_EQ(Phi_gauge, 0);
  struct Surface {
    int surface, mat;
    double current;
  };
  // Surface comes first here but second on a part card: 3 7 0 0 becomes surface 7, material 3, and
  // its current 0 becomes 1.0.
  const std::vector<std::vector<Surface>> expected = {
      {{11, 0, 1.0}}, {{7, 3, 1.0}, {8, 2, -2.5}, {9, 1, 4.0}}, {{12, 3, 7.5}}};
  const int series[] = {4, 5, 6}, time_ids[] = {2, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    SCOPED_TRACE(s->SERIES_NO);
    EXPECT_EQ(s->type, SOURCE_SUFCUR);
    EXPECT_EQ(s->SERIES_NO, series[i]);
    EXPECT_EQ(s->time_id, time_ids[i]);
    EXPECT_EQ(s->index, i);
    ASSERT_NE(s->circuit_parm, nullptr);
    const _CURRENT_FIX *fix = s->field.current_fix;
    // Fatal on mismatch, because the loop uses fix->count to index the expected list.
    ASSERT_EQ(fix->count, static_cast<int>(expected[i].size()));
    for (int k = 0; k < fix->count; ++k) {
      EXPECT_EQ(fix->fix_surfaces[k].surface_mat_id, expected[i][k].surface);
      EXPECT_EQ(fix->fix_surfaces[k].mat_id, expected[i][k].mat);
      EXPECT_DOUBLE_EQ(fix->fix_surfaces[k].current, expected[i][k].current);
      EXPECT_EQ(fix->magnetic_flux[k], 0.0);
    }
  }
  EXPECT_EQ(field_sources.data[2]->IN_ROTOR, 1);
  EXPECT_NE(Check().find("* MAT_ID * S_MAT_ID_IN * CURRENT *\n"), std::string::npos);
}

// MPOTSUF: the surface and its time function; only a source with a time
// function counts a given potential when read (the numbering recounts).
TEST_F(SourceSection, ReadsMagneticPotentialSurfaces) {
  Input("SOURCE\nMPOTSUF 3 30 1\nmpotsuf 4 31 0\nEND\n");
  read_source_data();
  ASSERT_EQ(field_sources.no_field_sources, 2);
  EXPECT_EQ(no_given_potentials, 1);
  const int series[] = {3, 4}, surfaces[] = {30, 31}, time_ids[] = {1, 0};
  for (int i = 0; i < 2; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    SCOPED_TRACE(series[i]);
    EXPECT_EQ(s->type, SOURCE_MPOTSUF);
    EXPECT_EQ(s->SERIES_NO, series[i]);
    EXPECT_EQ(s->time_id, time_ids[i]);
    EXPECT_EQ(s->index, i);
    EXPECT_EQ(s->in_circuit, 0);
    ASSERT_NE(s->field.magnetic_potential_surface, nullptr);
    EXPECT_EQ(s->field.magnetic_potential_surface->SURFACE_MAT_ID, surfaces[i]);
    // Set for series 4 as well, although it has no time function and was left out of
    // no_given_potentials.
    EXPECT_EQ(s->field.magnetic_potential_surface->given, 1);
  }
  for (const char *card : {"MPOTSUF 0 30 1\n", "MPOTSUF 3 0 1\n", "MPOTSUF 3 30 -1\n"}) {
    SCOPED_TRACE(card);
    EXPECT_EXIT(
        {
          Input(std::string("SOURCE\n") + card + "END\n");
          read_source_data();
        },
        testing::ExitedWithCode(1), "Error in card No\\.");
  }
}

// Bad surface-current cards stop at their card; a part count larger than the
// rest of the file stops before anything is sized by it.
TEST_F(SourceSectionDeath, BadSurfaceCurrentCardsStop) {
  // One fault per entry: series 0, surface 0, IN_ROTOR 2, material -1, no parts, a part count the
  // file cannot hold, and material 0 on a part card. The pattern below leaves the card number
  // open.
  const char *const cards[] = {"SUFCUR 0 0 1 1.0 0 0\n", "SUFCUR 1 0 0 1.0 0 0\n", "SUFCUR 1 0 1 1.0 2 0\n",
                               "SUFCUR 1 0 1 1.0 0 -1\n", "SUFCUR2 1 0 0\n", "SUFCUR2 1 2000000000 0\n",
                               "SUFCUR2 1 1 0\n0 5 1.0 0\n"};
  for (const char *card : cards) {
    SCOPED_TRACE(card);
    EXPECT_EXIT(
        {
          Input(std::string("SOURCE\n") + card + "END\n");
          read_source_data();
        },
        testing::ExitedWithCode(1), "Error in card No\\.");
  }
}

}  // namespace
