/*
 * Feeds short card decks to the network reader and checks what they leave behind: the elements,
 * flags and counts, or an exit whose message names the offending element or card. Most tests go
 * through the fixture's Read, which fills the global network, and then look elements up by ID with
 * E. The last test builds its nonlinear laws directly, without cards. Throughout, a law gives
 * voltage with the opposite sign to the current, so a resistance R appears as the slope -R.
 */
#include <string>

#include "circuits/network_switch.h"
#include "circuits/nonlinear_network_element.h"
#include "core/table.h"
#include "network_support.h"

namespace {

using network_test::NetworkCase;
using NetworkInput = NetworkCase;
using NetworkInputDeath = NetworkCase;

TEST_F(NetworkInput, CardsMakeElementsInCardOrder) {
  Read("* heading\n"
       "r 1 1 2 4.5\n"
       "L 2 2 3 1e-3\n"
       "C 3 3 1 2e-6\n"
       "NOTACARD 9 9 9\n"
       "cps1 5 1 3 0 1000 1\n"
       "CPS1 6 1 3 0 50 0\n"
       "SETV 3 12.5\n"
       "VPS 7 2 4 3\n"
       "R 8 4 1 1\n"
       "SETI 7 0.25\n"
       "END\n");
  // Seven element cards give nine elements, because each CPS1 card makes a pair: the source under
  // its own ID and a companion under the negated ID right after it. Card names are read in either
  // case.
  ASSERT_EQ(network->no_elements, 9);
  const int ids[] = {1, 2, 3, 5, -5, 6, -6, 7, 8};
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(network->elements[k]->ID, ids[k]);
    EXPECT_EQ(network->elements[k]->index, k);
  }
  EXPECT_DOUBLE_EQ(E(1)->value, 4.5);
  EXPECT_EQ(E(1)->INITIAL_VOLTAGE, NETWORK_UNSET_VOLTAGE);
  EXPECT_DOUBLE_EQ(E(3)->INITIAL_VOLTAGE, 12.5);
  EXPECT_DOUBLE_EQ(E(-5)->value, 1000.0);
  EXPECT_TRUE(E(-5)->flags & NETWORK_PRINT);
  EXPECT_FALSE(E(-6)->flags & NETWORK_PRINT);
  EXPECT_EQ(E(-5)->node1, E(5)->node1);
  EXPECT_EQ(E(7)->time_id, 3);
  EXPECT_DOUBLE_EQ(E(7)->current, 0.25);
  EXPECT_TRUE(E(7)->flags & NETWORK_INITIAL_CURRENT);
  // Ten cards count: the heading and END are left out, while NOTACARD, SETV and SETI are included
  // although they make no element.
  EXPECT_EQ(no_NETWORK, 10);
  EXPECT_EQ(network->no_nodes, 4);
}

TEST_F(NetworkInput, TablesAndNonlinearCardsMarkTheAnalysis) {
  calculation.TRANSIENT = 1;
  Read("TABLE 2\n1 2\n0 0\n1 -2\n3 3\n-1 1\n0 0\n1 -4\n"
       "TAB 1 1 2 3\nD1 2 2 1 0.01 1e6\nM 3 1 2 0.5\nEND\n");
  EXPECT_EQ(calculation.nonlinear_network, 1);
  EXPECT_EQ(calculation.nonlinear_solution, 1);
  ASSERT_EQ(network->no_xy_tables, 2);
  double v = 0.0, s = 0.0;
  // The last segment of table 3 runs from (0, 0) to (1, -4), so a current of 2 gives -4 * 2 = -8.
  V_and_dVdI(E(1)->law, 2.0, &v, &s);  // table 3, last segment extended
  EXPECT_DOUBLE_EQ(v, -8.0);
  EXPECT_DOUBLE_EQ(s, -4.0);
  ASSERT_EQ(network->mutual_inductance_list.size(), 1u);
  EXPECT_EQ(network->mutual_inductance_list[0].element1, E(1));
  EXPECT_EQ(network->mutual_inductance_list[0].element2, E(2));
}

// The message must name the cause, as several decks differ from a valid one by a single value. In
// the last deck the window 0.015 to 0.025 runs past the period of 0.02.
TEST_F(NetworkInputDeath, BadCardsStopNamingTheElement) {
  struct Case {
    const char *cards;
    const char *message;
  } cases[] = {
      {"TAB 4 1 2 7\nEND\n", "Network element ID=4: table 7 is not given by an earlier TABLE card"},
      {"TABLE 1\n2 2\n0 0\n1 1\nTAB 4 1 2 7\nEND\n", "Network element ID=4: table 7"},
      {"R 1 1 2 1\nR 1 2 1 1\nEND\n", "NETWORK ID 1 is overlapped in input file"},
      {"L 1 1 2 1\nSETV 1 3\nEND\n", "Voltage cannot be assigned to network element ID=1"},
      {"CPS 1 1 2 0\nSETI 1 3\nEND\n", "Current cannot be assigned to network element ID=1"},
      {"M 1 2 3 0.1\nL 2 1 2 1\nL 3 2 1 1\nEND\n", "Network element ID=2 cannot be found"},
      {"R 1 1 1 5\nEND\n", "Error in card No.1"},
      {"R 1 1 2 -5\nEND\n", "Error in card No.1"},
      {"D2 1 1 2 0 1\nEND\n", "Error in card No.1"},
      {"CPS1 1 1 2 0 10 2\nEND\n", "Error in card No.1"},
      {"R 1 1 x 5\nEND\n", "Error in card No.1"},
      {"R 1 1 2 5\n", "input is insufficient"},
      {"SWITCH 1 1 2 0.1 1e6\n1 0.02 0 0\n0.015 0.025\nEND\n", "switching windows of network element ID=1 do not lie"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cards);
    // Each deck is read in a child process, so its exit and the elements it made leave the next
    // case untouched.
    EXPECT_EXIT(Read(c.cards), testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(NetworkInput, SwitchResistanceFollowsItsWindows) {
  Read("SWITCH 4 1 2 0.5 1e6\n2 0.02 0 0\n0.002 0.005\n0.01 0.015\n"
       "SWITCH 5 2 1 1 2\n1 0.02 1 0\n90 180\nEND\n");
  const NetworkSwitch *s = E(4)->network_switch;
  EXPECT_EQ(network->time_dependent, 1);
  struct {
    double t;
    int shift;
    double r;
  } cases[] = {
      {0.001, 0, 1e6},   {0.003, 0, 0.5},  {0.005, 0, 0.5},   {0.005, 1, 1e6},  {0.002, -1, 1e6},
      {0.002, 1, 0.5},   {0.023, 0, 0.5},  {-0.017, 0, 0.5},  {0.017, 0, 1e6},
  };
  // Times fold into the 0.02 period: 0.023 and -0.017 both become 0.003, inside the first window.
  // At an edge the shift picks the side, so 0.005 is on with shift 0 but off with shift 1, and
  // 0.002 is off with shift -1.
  for (const auto &c : cases) EXPECT_EQ(getSwitchResistance(s, c.t, c.shift), c.r) << c.t << " " << c.shift;
  const NetworkSwitch *p = E(5)->network_switch;  // 90 to 180 degrees of 0.02 s
  EXPECT_EQ(getSwitchResistance(p, 0.007, 0), 1.0);
  EXPECT_EQ(getSwitchResistance(p, 0.004, 0), 2.0);
  // Windows given in degrees are stored as times: 90 / 360 * 0.02 = 0.005.
  EXPECT_DOUBLE_EQ(p->timing->onTimes[0], 0.005);
}

TEST(NetworkLaws, DiodesAndTablesGiveVoltageAndSlope) {
  double v = 0.0, s = 0.0;
  _NONLINEAR_NETWORK_ELEMENT *d1 = create_diode1(1e-3, 1e6);
  V_and_dVdI(d1, 0.0, &v, &s);
  EXPECT_EQ(v, 0.0);
  // Zero current counts as reverse, so the slope there is the large resistance.
  EXPECT_EQ(s, -1e6);
  V_and_dVdI(d1, 1e-12, &v, &s);
  EXPECT_EQ(s, -1e-3);
  _NONLINEAR_NETWORK_ELEMENT *d2 = create_diode2(0.05, 1e-9);
  V_and_dVdI(d2, 0.0, &v, &s);
  EXPECT_EQ(v, 0.0);
  EXPECT_DOUBLE_EQ(s, -0.05 / 1e-9);
  // At this current the logarithm's argument (i + I0) / I0 has fallen to 0.01; below it the law
  // goes on as a straight line, since the logarithm has no value from -I0 down.
  const double ic = -0.99e-9;
  double v_lin = 0.0, s_lin = 0.0;
  V_and_dVdI(d2, ic, &v_lin, &s_lin);
  EXPECT_NEAR(v_lin, -0.05 * std::log(0.01), 1e-12);
  V_and_dVdI(d2, ic * (1 - 1e-9), &v, &s);  // just above the knee: the logarithm
  EXPECT_NEAR(v, v_lin, 1e-6 * std::fabs(v_lin));
  EXPECT_NEAR(s, s_lin, 1e-6 * std::fabs(s_lin));
  V_and_dVdI(d2, -10e-9, &v, &s);
  EXPECT_NEAR(v, -0.05 * ((-10e-9 - ic) / 0.01e-9 + std::log(0.01)), 1e-9);
  _XY_TABLE *t = create_xy_table(1, 3, 2);
  const double xs[] = {-1, 0, 2}, ys[] = {1, 0, -4};
  for (int k = 0; k < 3; k++) {
    t->x[k] = xs[k];
    t->y[0][k] = ys[k];
  }
  _NONLINEAR_NETWORK_ELEMENT *tab = create_table_input_element(t);
  V_and_dVdI(tab, 5.0, &v, &s);
  EXPECT_DOUBLE_EQ(v, -10.0);
  V_and_dVdI(tab, -3.0, &v, &s);  // far back down: the first segment extended
  EXPECT_DOUBLE_EQ(v, 3.0);
  EXPECT_DOUBLE_EQ(s, -1.0);
  for (auto *e : {d1, d2, tab}) delete_nonlinear_network_element(e);
  delete_xy_table(&t);
}

}  // namespace
