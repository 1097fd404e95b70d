// Fixture of the circuit tests: the field-source fixture with an empty
// circuit, and helpers that make sources and read a CIRCUIT section.
#pragma once
#include <string>

#include "../sources/source_test_support.h"
#include "circuits/circuit_currents.h"
#include "circuits/circuit_input.h"
#include "core/allocate.h"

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

}  // namespace qvtest
