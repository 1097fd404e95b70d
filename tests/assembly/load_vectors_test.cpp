// Right-hand sides summed from the field sources' load vectors.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/load_vectors.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"
#include "test_support.h"

// Checks how the loads of the entries in the global source table add up to a right-hand side, in
// time steps and as AC phasors, and how a coil's two motion slots change places. Each test fills
// the table through a fixture that gives its sources one shared time evolution, calls the summing
// or swapping routine, and compares the result with values worked out by hand.
SPARSE_VECTOR *one_component_sparse_vector(int position, double value);

namespace {

// Sources on a table cleared before and after; f(t) = 2 + 3 t.
struct Sources {
  _WAVE_FORM wave{2.0, 3.0, 0, 0, 0, 0, 0, 1.0, 1.0, 0.0};
  _TIME_EVOLUTION evolution{};
  // Read before a test can change the global, so the destructor can put it back.
  int saved_direct = Direct_Current;
  Sources() {
    clear_field_sources();
    evolution.type = TIME_EVOLUTION_WAVE_FORM;
    evolution.form.wave_form = &wave;
    evolution.amplitude = 2.0;
    evolution.phase = M_PI / 2;
  }
  // The position counts from zero: a load at 0 ends up in rhs[0].
  _FIELD_SOURCE *add(int type, int position, double value, int in_circuit = 0) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = type;
    s->time_evolution = &evolution;
    s->load_vector = one_component_sparse_vector(position, value);
    s->in_circuit = (short)in_circuit;
    return s;
  }
  ~Sources() {
    // The evolution is a member of this fixture, not a heap block, so the sources drop their
    // pointers to it before the table is cleared.
    for (int k = 0; k < field_sources.no_field_sources; k++) field_sources.data[k]->time_evolution = nullptr;
    clear_field_sources();
    Direct_Current = saved_direct;
  }
};

TEST(LoadVectors, SourcesScaledByTheirTimeFunctions) {
  qvtest::RunDirectory run;
  Sources sources;
  sources.add(SOURCE_COIL, 0, 1.0);
  sources.add(SOURCE_MAGNET, 1, 10.0);
  sources.add(SOURCE_COIL, 2, 100.0, 1);     // driven by a circuit: nothing
  sources.add(SOURCE_WGMODE, 2, 1000.0);     // wave-guide ports load their own analyses
  sources.add(SOURCE_ELMCUR, 2, 5.0);        // its own current is in the load: factor 1
  // The 99s must vanish, which shows that the sum overwrites the vector rather than adding to it.
  std::vector<double> rhs(3, 99.0);
  total_load_vector(2.0, 3, rhs.data());
  // At t = 2, f = 2 + 3 * 2 = 8, giving 1 * 8 and 10 * 8; the last entry is 5 * 1.
  EXPECT_EQ(rhs, (std::vector<double>{8.0, 80.0, 5.0}));
  Direct_Current = 1;  // the time derivative 3 instead; no constant current
  total_load_vector(2.0, 3, rhs.data());
  EXPECT_EQ(rhs, (std::vector<double>{3.0, 30.0, 0.0}));
}

TEST(LoadVectors, PhasorsOfTheSourcesInAC) {
  qvtest::RunDirectory run;
  Sources sources;
  sources.add(SOURCE_COIL, 1, 1.5);
  std::vector<COMPLEX> rhs(2);
  total_load_vector_in_AC(100.0, 2, rhs.data());
  EXPECT_NEAR(rhs[1].re, 0.0, 1e-15);
  // Amplitude 2 at phase pi/2 is the phasor 2j, and 1.5 * 2j = 3j.
  EXPECT_NEAR(rhs[1].im, 3.0, 1e-15);
  EXPECT_EQ(rhs[0].re, 0.0);
  sources.add(SOURCE_MAGNET, 0, 1.0)->time_evolution = nullptr;
  // The exit happens in a child process, so the test itself carries on.
  EXPECT_EXIT(total_load_vector_in_AC(100.0, 2, rhs.data()), testing::ExitedWithCode(1),
              "No set Field_sources in CIRCUIT or NETWORK");
}

TEST(LoadVectors, SwappingTheMovingCoilSlots) {
  Sources sources;
  _FIELD_SOURCE *coil = sources.add(SOURCE_COIL, 0, 1.0);
  SPARSE_VECTOR *a = one_component_sparse_vector(0, 1), *b = one_component_sparse_vector(0, 2);
  coil->motion_load_vectors[0] = a;
  coil->motion_load_vectors[1] = b;
  int saved = calculate_COIL_inductance;
  calculate_COIL_inductance = 1;
  for (int levels : {1, 2}) {
    swap_load_vector_of_COIL_MOTION(levels);
    EXPECT_EQ(coil->motion_load_vectors[0], b);
    EXPECT_EQ(coil->motion_load_vectors[1], a);
    // The expectation turns with the slots, so the second pass must bring back the starting order.
    std::swap(a, b);
  }
  calculate_COIL_inductance = saved;
}

}  // namespace
