/*
 * Checks how the TIME section of the control input becomes entries of the global time_evolutions.
 * A test passes its cards to Input, calls read_time_variation, then looks entries up by id and
 * evaluates them; Check returns the echoed text. The order matters, because the reader also uses
 * globals such as frelease, calculation and omega_control, which must be set before it runs. Bad
 * input ends the process, so those tests run the failing call under EXPECT_EXIT and match the exit
 * code and message.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "source_test_support.h"
#include "test_constants.h"

namespace {

using qvtest::SourcesTest;
using TimeSection = SourcesTest;
using TimeSectionDeath = SourcesTest;

using qvtest::kPi;

// Lines starting with an asterisk are headings and may be left out. The table declares 3 points,
// so after its three rows the card "3 2" opens entry 3 with option 2 and is not a fourth row; "4
// 4" likewise opens entry 4.
const char *const kFourOptions =
    "* NO_DATA *\n"
    "4 0\n"
    "* TIME_ID * OPTION *\n"
    "1 0\n"
    "* C0 C1 C2 C3 C4 C5 C6\n"
    "0 0 0 0 2 0 0\n"
    "* TEXP TCYCLE PHASE\n"
    "0 0.02 90\n"
    "* TIME_ID * OPTION *\n"
    "2 1\n"
    "* NO_TIME_POINTS * CYCLE *\n"
    "3 0\n"
    "* time value\n"
    "0 0\n"
    "1 1\n"
    "2 1\n"
    "3 2\n"
    "* AMPLITUDE TCYCLE PHASE\n"
    "10 0.01 30\n"
    "4 4\n"
    "7 2\n";

TEST_F(TimeSection, ReadsOptionsZeroOneTwoAndFourWithEveryCardEchoed) {
  Input(kFourOptions);
  read_time_variation();
  ASSERT_EQ(time_evolutions.count, 4);

  _TIME_EVOLUTION *wave = time_evolution_pointer(1);
  EXPECT_EQ(wave->type, TIME_EVOLUTION_WAVE_FORM);
  EXPECT_DOUBLE_EQ(wave->amplitude, 2.0);
  EXPECT_DOUBLE_EQ(wave->phase, kPi / 2);
  EXPECT_DOUBLE_EQ(wave->omega, 2 * kPi / 0.02);
  // The phase is folded into C3 and C4: 2 cos(wt + pi/2); C4 keeps a tiny
  // non-zero cos(pi/2).
  EXPECT_DOUBLE_EQ(wave->form.wave_form->C3, -2.0);
  EXPECT_NE(wave->form.wave_form->C4, 0.0);
  EXPECT_NEAR(wave->form.wave_form->C4, 0.0, 1e-15);
  // At a quarter period the argument is pi/2 + pi/2, so the expected value is 2 cos(pi) = -2.
  EXPECT_NEAR(time_function(0.005, wave, 0), 2 * std::cos(2 * kPi * 0.005 / 0.02 + kPi / 2), 1e-12);

  _TIME_EVOLUTION *table = time_evolution_pointer(2);
  EXPECT_EQ(table->type, TIME_EVOLUTION_TABLE);
  EXPECT_EQ(table->form.time_table->n, 3);
  // The smallest time step is 1, and the shift is 1e-10 of it.
  EXPECT_DOUBLE_EQ(table->form.time_table->shift, 1e-10);
  EXPECT_DOUBLE_EQ(integral_of_time_function(0, 2, table), 1.5);

  _TIME_EVOLUTION *sine = time_evolution_pointer(3);
  EXPECT_EQ(sine->type, TIME_EVOLUTION_WAVE_FORM);  // a sinusoid is stored as a wave form
  EXPECT_DOUBLE_EQ(sine->amplitude, 10.0);
  EXPECT_DOUBLE_EQ(sine->phase, kPi / 6);
  EXPECT_DOUBLE_EQ(sine->omega, 2 * kPi / 0.01);
  for (double t : {0.0, 0.0013, 0.0071})
    EXPECT_NEAR(time_function(t, sine, 0), 10 * std::cos(2 * kPi * t / 0.01 + kPi / 6), 1e-9);

  _TIME_EVOLUTION *psim = time_evolution_pointer(4);
  EXPECT_EQ(psim->type, TIME_EVOLUTION_PSIM);
  EXPECT_EQ(psim->form.psim->psim_id, 7);
  EXPECT_EQ(psim->form.psim->psim_out_id, 2);
  // The key here is the co-simulator id 7 and not TIME_ID 4. An id without an entry returns null,
  // whereas time_evolution_pointer stops the run for an unknown id.
  EXPECT_EQ(get_PSIM_time_evolution(7), psim);
  EXPECT_EQ(get_PSIM_time_evolution(8), nullptr);
  EXPECT_EQ(get_PSIM_time_evolution(0), nullptr);
  EXPECT_EQ(time_evolutions.no_psim_inputs, 1);
  EXPECT_EQ(time_evolutions.no_psim_outputs, 1);
  EXPECT_EQ(PSIM_coupling_simulation, 1);

  // The echo prints the reader's own headings: entry 3 gets a TIME_ID heading although its input
  // had none. Only the presence of each piece is checked, not the order of the pieces.
  const std::string check = Check();
  const char *const echoes[] = {
      "* NO_DATA *\n4 0\n",
      "* TIME_ID * OPTION *\n1 0\n",
      "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n0 0 0 0 2 0 0\n",
      "*  TEXP   *   TCYCLE  *    PHASE4   *\n0 0.02 90\n",
      "* NO_TIME_POINTS * CYCLE *\n3 0\n*   Time (sec)   *   Value  *\n0 0\n1 1\n2 1\n",
      "* TIME_ID * OPTION *\n3 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n10 0.01 30\n",
      "* TIME_ID * OPTION *\n4 4\n* PSIM_ID* PSIM_OUT_ID \n7 2\n",
  };
  for (const char *echo : echoes) EXPECT_NE(check.find(echo), std::string::npos) << echo;
}

// An expression of t drives a time function: its value and derivative come
// from the compiled definition, and the card after it is read in place.
TEST_F(TimeSection, ExpressionOfTime) {
  // The line ";;" closes the expression. If the reader consumed too much or too little there, the
  // second entry would not come out as a table.
  Input("2 0\n* TIME_ID * OPTION *\n1 11\nf(t) = 5*t*t + sin(t)\n;;\n* TIME_ID * OPTION *\n2 1\n"
        "* NO_TIME_POINTS * CYCLE *\n2 0\n* Time * Value *\n0 0\n1 1\n");
  read_time_variation();
  ASSERT_EQ(time_evolutions.count, 2);
  _TIME_EVOLUTION *f = time_evolution_pointer(1);
  EXPECT_EQ(f->type, TIME_EVOLUTION_EXPRESSION);
  for (double t : {0.0, 0.5, 3.0}) {
    EXPECT_NEAR(time_function(t, f, 0), 5 * t * t + std::sin(t), 1e-12);
    // The derivative is that of the expression itself: 5*t*t + sin(t) gives 10 t + cos(t), which
    // is 1 at t = 0.
    EXPECT_NEAR(derivative_of_time_function(t, f), 10 * t + std::cos(t), 1e-12);
  }
  EXPECT_EQ(time_evolution_pointer(2)->type, TIME_EVOLUTION_TABLE);
  EXPECT_NE(Check().find("* FUNCTION f(t) * t(sec) *"), std::string::npos);
}

TEST_F(TimeSection, TableWhoseRowsShareOneTimeGetsShiftOne) {
  // Both rows are at time 4, so there is no non-zero step to scale the shift by.
  Input("1 0\n1 1\n2 0\n4 1\n4 2\n");
  read_time_variation();
  EXPECT_DOUBLE_EQ(time_evolution_pointer(1)->form.time_table->shift, 1.0);
}

TEST_F(TimeSection, WaveFormWithZeroPeriodAndOnlyConstantTerms) {
  // C0 = 1.5 and C1 = 2 give 1.5 + 2 * 2 = 5.5 at t = 2. A zero period is accepted because no
  // periodic term is present, and omega is then 0 instead of the result of a division by zero.
  Input("1 0\n3 0\n1.5 2 0 0 0 0 0\n0 0 0\n");
  read_time_variation();
  _TIME_EVOLUTION *e = time_evolution_pointer(3);
  EXPECT_EQ(e->omega, 0.0);
  EXPECT_DOUBLE_EQ(time_function(2.0, e, 0), 5.5);
}

// With both trigonometric coefficients the phase shifts the whole pair.
TEST_F(TimeSection, PhaseShiftsSineAndCosineTerms) {
  // With phase p the stored pair must equal C3 = 1.5 cos p + 0.5 sin p and C4 = 1.5 sin p - 0.5
  // cos p. Both have to be computed from the values on the card; overwriting one first would spoil
  // the other.
  Input("1 0\n1 0\n0 0 0 1.5 -0.5 0 0\n0 0.2 40\n");
  read_time_variation();
  _TIME_EVOLUTION *e = time_evolution_pointer(1);
  const double p = 40 * kPi / 180, w = 2 * kPi / 0.2;
  for (double t : {0.0, 0.013, 0.121})
    EXPECT_NEAR(time_function(t, e, 0), 1.5 * std::sin(w * t + p) - 0.5 * std::cos(w * t + p), 1e-12);
  // The amplitude is the C4 of the card, sign included, and not the combined magnitude sqrt(1.5^2
  // + 0.5^2) = 1.58.
  EXPECT_DOUBLE_EQ(e->amplitude, -0.5);
  EXPECT_DOUBLE_EQ(e->phase, p);
}

TEST_F(TimeSection, LookUpsReturnTheFirstEntryOfAnId) {
  Input("1 0\n5 2\n1 1 0\n");
  read_time_variation();
  // An entry appended later with the same id (as the plasma-current tables
  // are) is shadowed by the first.
  _TIME_EVOLUTION *later = allocate_time_evolution();
  later->time_id = 5;
  later->amplitude = 2.0;
  // Id 0 stands for no time evolution and gives null without stopping the run.
  EXPECT_EQ(time_evolution_pointer(0), nullptr);
  EXPECT_EQ(time_evolution_pointer(5), time_evolutions.data[0]);
  EXPECT_DOUBLE_EQ(time_evolution_pointer(5)->amplitude, 1.0);
}

// The TIME section itself may not define an id twice: the second entry
// would never be used. The card error names its TIME_ID card.
TEST_F(TimeSectionDeath, IdDefinedTwiceIsACardError) {
  // The second "5 2" is the fourth line, hence card No.4 in the message. The pattern joins the two
  // parts with (.|\n)* because line breaks may lie between them.
  Input("2 0\n5 2\n1 1 0\n5 2\n2 1 0\n");
  EXPECT_EXIT(read_time_variation(), testing::ExitedWithCode(1),
              "TIME_ID 5 is defined twice(.|\n)*Error in card No\\.4 ");
}

TEST_F(TimeSection, SinusoidOfAnAcRunTakesTheRunFrequencyFromRelease79) {
  _OMEGA_CONTROL omega{50.0, 2 * kPi * 50.0};
  // The global pointer refers to a local record, so whatever reads it has to run before this test
  // body ends.
  omega_control = &omega;
  calculation.AC = 1;
  // From 7.9 on the run frequency wins over the card: the period of 0.5 is replaced by 1 / 50 =
  // 0.02, and the run record stays as it was.
  frelease = 7.9;
  Input("1 0\n1 2\n3 0.5 0\n");
  read_time_variation();
  _TIME_EVOLUTION *e = time_evolution_pointer(1);
  EXPECT_DOUBLE_EQ(e->omega, 2 * kPi * 50.0);
  EXPECT_DOUBLE_EQ(e->form.wave_form->TCYCLE, 0.02);
  EXPECT_DOUBLE_EQ(omega.FREQUENCY, 50.0);
}

TEST_F(TimeSection, FirstSinusoidOfAnOlderAcInputSetsTheRunFrequency) {
  _OMEGA_CONTROL omega{0.0, 0.0};
  omega_control = &omega;
  calculation.AC = 1;
  frelease = 7.8;
  // The first period, 0.02, sets the run to 1 / 0.02 = 50 Hz. The second sinusoid keeps its own
  // period of 0.01 and must not change the run frequency again.
  Input("2 0\n1 2\n3 0.02 0\n2 2\n1 0.01 0\n");
  read_time_variation();
  EXPECT_DOUBLE_EQ(omega.FREQUENCY, 50.0);
  EXPECT_DOUBLE_EQ(omega.omega, 2 * kPi / 0.02);
  EXPECT_DOUBLE_EQ(time_evolution_pointer(2)->omega, 2 * kPi / 0.01);
}

TEST_F(TimeSection, ScalingChangesValuesNotTimes) {
  // Before scaling, the table gives 2 at t = 1, halfway between 1 and 3, and the wave form gives
  // C0 + C4 = 2 at t = 0. The factors 2 and -1 turn these into 4 and -2.
  Input("2 0\n1 1\n2 0\n0 1\n2 3\n2 0\n1 1 0 0 1 0 0\n0.5 0.1 0\n");
  read_time_variation();
  scale_time_evolution(time_evolution_pointer(1), 2.0);
  scale_time_evolution(time_evolution_pointer(2), -1.0);
  EXPECT_DOUBLE_EQ(time_function(1.0, time_evolution_pointer(1), 0), 4.0);
  EXPECT_DOUBLE_EQ(time_evolution_pointer(1)->form.time_table->time[1], 2.0);
  EXPECT_DOUBLE_EQ(time_function(0.0, time_evolution_pointer(2), 0), -2.0);
  EXPECT_DOUBLE_EQ(time_evolution_pointer(2)->form.wave_form->TEXP, 0.5);
}

TEST_F(TimeSectionDeath, UnknownIdStopsTheRun) {
  Input("1 0\n1 2\n1 1 0\n");
  read_time_variation();
  // The expected text is a regular expression, so its asterisks and full stops are escaped.
  EXPECT_EXIT(time_evolution_pointer(9), testing::ExitedWithCode(1),
              "\\*\\*\\*\\* Time Evolution ID 9 is not found\\. \\*\\*\\*\\*\\*\\*\\*");
}

// Bad cards stop the run with their card number (the physical line of the
// control input, headings included).
TEST_F(TimeSectionDeath, BadCardsStopWithTheirCardNumber) {
  struct Case {
    const char *name;
    const char *input;
    const char *message;
  };
  // Headings count as cards: the heading in "option 5" moves the error from card 2 to card 3. A
  // zero period or time constant is reported at card 4, where it stands, although the coefficient
  // that makes it illegal is on card 3. The missing table row is reported at card 5, the last line
  // present.
  const Case cases[] = {
      {"no entries", "* NO_DATA *\n0 0\n", "Error in card No\\.2 in file input"},
      {"TIME_ID 0", "1 0\n0 1\n", "Error in card No\\.2 in file input"},
      {"option 5", "1 0\n* id option\n1 5\n", "Error in card No\\.3 in file input"},
      {"not a number", "1 0\n1 x\n", "Error in card No\\.2 in file input"},
      {"zero period under C4", "1 0\n1 0\n0 0 0 0 1 0 0\n0.1 0 0\n", "Error in card No\\.4 in file input"},
      {"zero period under C5", "1 0\n1 0\n0 0 0 0 0 1 0\n0.1 0 0\n", "Error in card No\\.4 in file input"},
      {"zero time constant under C2", "1 0\n1 0\n0 0 1 0 0 0 0\n0 0.1 0\n", "Error in card No\\.4 in file input"},
      {"zero time constant under C6", "1 0\n1 0\n0 0 0 0 0 0 1\n0 0.1 0\n", "Error in card No\\.4 in file input"},
      {"negative period", "1 0\n1 0\n1 0 0 0 0 0 0\n0 -1 0\n", "Error in card No\\.4 in file input"},
      {"one table point", "1 0\n1 1\n1 0\n0 0\n", "Error in card No\\.3 in file input"},
      {"negative cycle", "1 0\n1 1\n2 -1\n0 0\n1 1\n", "Error in card No\\.3 in file input"},
      {"sinusoid period 0", "1 0\n1 2\n1 0 0\n", "Error in card No\\.3 in file input"},
      {"sinusoid period < 0", "1 0\n1 2\n1 -0.02 0\n", "Error in card No\\.3 in file input"},
      {"co-simulator id 0", "1 0\n1 4\n0 0\n", "Error in card No\\.3 in file input"},
      // The expression's three lines are counted: the bad card after it is line 6.
      {"card after an expression", "2 0\n1 11\nf(t)=t*t\n;;\n2 7\n", "Error in card No\\.6 in file input"},
      {"plasma currents without a plasma file", "1 4\n", "no ITER plasma file was given"},
      {"table row missing", "1 0\n1 1\n3 0\n0 0\n1 1\n", "Error in card No\\.5 in file input"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // Both calls run inside the death test's child process, so the exit ends only that child and
    // the loop goes on to the next case.
    EXPECT_EXIT(
        {
          Input(k.input);
          read_time_variation();
        },
        testing::ExitedWithCode(1), k.message);
  }
}

}  // namespace
