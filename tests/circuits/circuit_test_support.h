// Fixture of the circuit tests: the field-source fixture with an empty
// circuit, and helpers that make sources and read a CIRCUIT section.
#pragma once
#include <string>

#include "../sources/source_test_support.h"
#include "circuits/circuit_currents.h"
#include "circuits/circuit_input.h"
#include <vector>

#include "core/allocate.h"
#include "solvers/sparse_vector.h"

namespace qvtest {

class CircuitTest : public SourcesTest {
 protected:
  CircuitTest() { reset_static_circuit_block(); }
  ~CircuitTest() override { reset_static_circuit_block(); }

  // A source of the table with its circuit record.
  _FIELD_SOURCE *Source(int type, int series_no) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = type;
    s->SERIES_NO = series_no;
    s->index = field_sources.no_field_sources - 1;
    s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
    return s;
  }
  // Reads a CIRCUIT section (the lines after its keyword line).
  void ReadCircuit(const std::string &text) {
    Input(text);
    read_circuit_data();
  }
};

// A circuit of n series and P supplies filled by hand (external matrices,
// connection matrix when K is given) over sources of the table.
class CircuitTerms : public CircuitTest {
 protected:
  void Make(int n, int P, const std::vector<double> &K = {}) {
    circuit.flag = 1;
    circuit.scale = 1.0;
    circuit.no_series = n;
    circuit.no_power_supplies = P;
    circuit.coil_ids = CALLOC_T<int>(n, "circuit.coil_ids");
    circuit.field_sources = CALLOC_T<_FIELD_SOURCE *>(n, "circuit.field_sources");
    circuit.power_supplies = CALLOC_T<_POWER_SUPPLY>(P, "circuit.power_supplies");
    for (double **m : {&circuit.external_inductance, &circuit.external_resistance, &circuit.inductance,
                       &circuit.resistance})
      *m = CALLOC_T<double>(n * n, "circuit matrix");
    circuit.power_supply_inductance = CALLOC_T<double>(P * P, "circuit.power_supply_inductance");
    circuit.power_supply_resistance = CALLOC_T<double>(P * P, "circuit.power_supply_resistance");
    circuit.connection_matrix.matrix = CALLOC_T<double>(n * P, "circuit.connection_matrix.matrix");
    circuit.connection_matrix.given = K.empty() ? 0 : 1;
    for (size_t k = 0; k < K.size(); ++k) circuit.connection_matrix.matrix[k] = K[k];
    for (int s = 0; s < n; ++s) {
      circuit.field_sources[s] = Source(SOURCE_PHICOIL, s + 1);
      circuit.field_sources[s]->in_circuit = 1;
    }
    for (int p = 0; p < P; ++p) circuit.power_supplies[p].id = p + 1;
  }
  void Supply(int p, int type, double amplitude, double phase = 0.0) {
    _TIME_EVOLUTION *e = allocate_time_evolution();
    e->amplitude = amplitude;
    e->phase = phase;
    circuit.power_supplies[p].type = type;
    circuit.power_supplies[p].time_evolution = e;
  }
  void Load(int s, const std::vector<double> &f) {
    std::vector<double> dense(f);
    circuit.field_sources[s]->load_vector = shrink_vector_to_sparse(static_cast<int>(f.size()), dense.data());
  }
  ~CircuitTerms() override {
    for (int s = 0; s < circuit.no_series; ++s) free_sparse_vector(circuit.field_sources[s]->load_vector);
    for (int s = 0; s < circuit.no_series; ++s) circuit.field_sources[s]->load_vector = nullptr;
  }
};

}  // namespace qvtest
