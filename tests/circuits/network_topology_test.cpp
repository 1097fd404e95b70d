/*
 * Checks how a network is split into independent loops. A test reads cards or builds elements by
 * calls, lets construct_network pick the independent elements, and then examines the dependence
 * lists, which say how much of each independent current flows in an element. The global network
 * holds the state, so elements and any change to their type or source must be in place before
 * construct_network runs. The last test feeds in networks without a valid loop structure and
 * expects the run to stop.
 */
#include <string>

#include "network_support.h"
#include "sources/field_sources.h"

namespace {

using network_test::NetworkCase;
using NetworkTopology = NetworkCase;
using NetworkTopologyDeath = NetworkCase;

// The loop coefficient of independent element x in e's current.
double coefficient(_NETWORK_ELEMENT *e, _NETWORK_ELEMENT *x) {
  for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
    if (d.element == x) return d.coefficient;
  // Zero means that the loop of x does not pass through e.
  return 0.0;
}

// Every tie-set is a closed loop: along it the coefficients balance at every node.
void expect_closed_loops() {
  for (_NETWORK_ELEMENT *x : network->independent_elements)
    for (auto &n : network->nodes) {
      // Coefficients of 1 and -1 add up exactly, so the sum is compared with zero without a
      // tolerance.
      double s = 0.0;
      for (auto &e : network->elements) {
        const double c = coefficient(e.get(), x);
        if (e->node1 == n.get()) s += c;
        if (e->node2 == n.get()) s -= c;
      }
      EXPECT_EQ(s, 0.0) << "loop of " << x->ID << " at node " << n->ID;
    }
}

TEST_F(NetworkTopology, SingleLoopHasOneUnknownAndEveryElementOnIt) {
  Read("R 1 1 2 1.0\nL 2 2 3 1e-3\nC 3 3 1 1e-6\nEND\n");
  EXPECT_EQ(network->no_nodes, 3);
  construct_network(nullptr, false);
  ASSERT_EQ(network->no_independent_elements, 1);
  EXPECT_EQ(network->no_unknown_elements, 1);
  _NETWORK_ELEMENT *x = network->independent_elements[0];
  for (auto &e : network->elements) EXPECT_EQ(std::fabs(coefficient(e.get(), x)), 1.0) << e->ID;
  expect_closed_loops();
}

TEST_F(NetworkTopology, ParallelPairMakesTheLaterCardIndependent) {
  Read("R 1 1 2 1.0\nR 2 1 2 2.0\nEND\n");
  construct_network(nullptr, false);
  ASSERT_EQ(network->no_independent_elements, 1);
  EXPECT_EQ(network->independent_elements[0]->ID, 2);
  // Both cards run from node 1 to node 2, so current going down element 2 comes back through
  // element 1 against its direction.
  EXPECT_EQ(coefficient(E(1), E(2)), -1.0);
}

TEST_F(NetworkTopology, CurrentSourcesAreIndependentWithoutUnknowns) {
  Read("CPS 1 1 2 0\nR 2 1 2 1.0\nVPS 3 2 3 0\nR 4 3 1 1.0\nSETI 3 0.5\nEND\n");
  construct_network(nullptr, false);
  EXPECT_TRUE(E(1)->independent());
  EXPECT_EQ(E(1)->unknown_index, -1);
  EXPECT_TRUE(E(3)->independent());  // a source with a start current
  EXPECT_GE(E(3)->unknown_index, 0);
  // Only the CPS current is given, so exactly one independent element has no unknown.
  EXPECT_EQ(network->no_unknown_elements, network->no_independent_elements - 1);
  expect_closed_loops();
}

TEST_F(NetworkTopology, LadderLoopsAllClose) {
  const int rungs = 40;
  create_network();
  auto add = [](int id, int type, int a, int b) {
    _NETWORK_ELEMENT *e = new_network_element(id, type);
    e->value = 1.0;
    set_nodes_to_element(e, a, b);
  };
  int id = 1;
  for (int k = 0; k < rungs; k++) {
    add(id++, NETWORK_R, k + 1, k + 2);
    add(id++, NETWORK_R, rungs + 2 + k, rungs + 3 + k);
  }
  // With 40 panels there are 80 rail elements and 41 rungs on 82 nodes, which gives 121 - 82 + 1 =
  // 40 loops.
  for (int k = 0; k <= rungs; k++) add(id++, NETWORK_R, k + 1, rungs + 2 + k);
  construct_network(nullptr, false);
  EXPECT_EQ(network->no_independent_elements, network->no_elements - network->no_nodes + 1);
  expect_closed_loops();
}

// A very long chain: the forest and the tie-sets are built without
// recursion, so no chain length overflows the stack.
TEST_F(NetworkTopology, LongSeriesChainClosesOneLoop) {
  const int n = 100000;
  create_network();
  for (int k = 0; k < n; k++) {
    _NETWORK_ELEMENT *e = new_network_element(k + 1, NETWORK_R);
    // The last element returns to node 1 and all of them point the same way round, hence a
    // coefficient of 1 everywhere.
    set_nodes_to_element(e, k + 1, k + 1 == n ? 1 : k + 2);
  }
  construct_network(nullptr, false);
  ASSERT_EQ(network->no_independent_elements, 1);
  _NETWORK_ELEMENT *x = network->independent_elements[0];
  for (auto &e : network->elements) ASSERT_EQ(coefficient(e.get(), x), 1.0) << e->ID;
}

TEST_F(NetworkTopology, RotorMarksReachEveryCoupledLoop) {
  // Three loops: the first holds a rotor coil series; a coupling listed
  // before the one that reaches the second loop passes the mark on to the
  // third. The marks run until nothing changes, whatever the list order.
  _FIELD_SOURCE coil{};
  coil.type = SOURCE_COIL;
  coil.IN_ROTOR = 1;
  // M 7 couples elements 3 and 5 and is listed before M 8, which couples 1 and 3, so a single pass
  // over the couplings in list order would miss element 5. Elements 9 and 10 have no coupling and
  // must stay unmarked.
  Read("R 1 1 2 1\nR 2 2 1 1\nL 3 3 4 1\nR 4 4 3 1\nL 5 5 6 1\nR 6 6 5 1\nR 9 7 8 1\nR 10 8 7 1\n"
       "M 7 3 5 0.1\nM 8 1 3 0.1\nEND\n");
  E(1)->type = NETWORK_FEM;
  E(1)->source = &coil;
  construct_network(nullptr, true);
  for (auto &e : network->elements)
    EXPECT_EQ((e->flags & NETWORK_IN_ROTOR) != 0, e->ID <= 6) << "element " << e->ID;
}

TEST_F(NetworkTopology, StructurePrintListsLoopsAndTieSets) {
  Read("VPS 1 1 2 0\nR 2 2 3 1.0\nR 3 3 1 1.0\nR 4 3 1 2.0\nEND\n");
  FILE *f = fopen(run_.path("structure").c_str(), "w");
  construct_network(f, false);
  // Closing the file flushes the text before it is read back.
  fclose(f);
  const std::string text = qvtest::read_text(run_.path("structure"));
  // Four elements on three nodes leave 4 - 3 + 1 = 2.
  EXPECT_NE(text.find("Number of independent elements = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Element dependences \n"), std::string::npos);
}

TEST_F(NetworkTopologyDeath, SingularNetworksStopNamingTheElement) {
  struct Case {
    const char *cards;
    const char *message;
  } cases[] = {
      {"CPS 1 1 2 0\nR 2 2 1 1\nCPS 3 3 4 0\nR 4 4 3 1\nCPS 5 2 3 0\nEND\n",
       "network element \\( ID=5 \\) does not close a loop"},
      {"R 1 1 2 1\nR 2 2 1 1\nR 3 2 3 1\nEND\n", "network node 3 is connected only to the element \\( ID=3 \\)"},
      {"VPS 1 1 2 0\nVPS 2 1 2 0\nR 3 1 2 1\nEND\n", "loop of the network element \\( ID=2 \\) holds only voltage"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cards);
    // The statement runs in a child process, so neither the exit nor the network it builds touches
    // the next case. The messages are regular expressions, hence the escaped brackets.
    EXPECT_EXIT(
        {
          Read(c.cards);
          construct_network(nullptr, false);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
