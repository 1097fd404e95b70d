/*
 * Checks the text tables and JSON records made from the field-source table: currents, voltages and
 * fluxes, then averaged Joule loss. A test appends sources, points them at local circuit data,
 * prints into ffile_print_out and compares the complete file with text built from the same column
 * formats. A second pass closes the file and reopens it for writing first, and empties
 * json_entries where the recorder is in use. Local data hung on a source or on the global circuit
 * must be detached before the test body ends, because the fixture clears both afterwards.
 */
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source_test_support.h"

namespace {

using qvtest::SourcesTest;

class SourceListing : public SourcesTest {
 protected:
  SourceListing() { ffile_open(ffile_print_out, "w"); }

  std::string Output() {
    // The file is still open for writing, so buffered text has to be pushed out before read_text
    // opens it by path; otherwise the comparison could see a cut or empty table.
    fflush(ffile_print_out->fp);
    return qvtest::read_text(run_.path("output"));
  }

  _FIELD_SOURCE *append(int type, int series_no) {
    _FIELD_SOURCE *s = allocate_field_source();
    s->type = type;
    s->SERIES_NO = series_no;
    return s;
  }

  // The overloads differ in how many values follow the ID; f must not ask for more than are
  // passed.
  static std::string format(const char *f, int id, double a) {
    char text[128];
    snprintf(text, sizeof text, f, id, a);
    return text;
  }
  static std::string format(const char *f, int id, double a, double b) {
    char text[128];
    snprintf(text, sizeof text, f, id, a, b);
    return text;
  }
  static std::string format(const char *f, int id, double a, double b, double c) {
    char text[160];
    snprintf(text, sizeof text, f, id, a, b, c);
    return text;
  }
};

const char *const kHeader =
    "***  Sources   *********************************************************\n"
    "       ID No.      Amplitude(Current)    Voltage              Flux \n";

TEST_F(SourceListing, EmptyTablePrintsOnlyTheHeadings) {
  print_source_data();
  EXPECT_EQ(Output(), std::string(kHeader) + "\n\n");
}

// A COIL source with a time function and a MAGNET source show their
// amplitude; a circuit-driven COIL (no time function) and conductor sources
// show their circuit quantities.
TEST_F(SourceListing, RowsByKindInBothWidths) {
  _TIME_EVOLUTION timed{};
  _FIELD_SOURCE *coil = append(SOURCE_COIL, 1);
  coil->time_evolution = &timed;
  coil->amplitude = 2.5;
  _FIELD_SOURCE *driven = append(SOURCE_COIL, 12);
  // Storage order is the reverse of the printed one: 0.125 is the flux, -3.0 the voltage and 40.0
  // the current, so the row reads 40.0, -3.0, 0.125.
  _CIRCUIT_PARM parm = {nullptr, 0.125, -3.0, 40.0, 0.0};
  driven->circuit_parm = &parm;
  _FIELD_SOURCE *magnet = append(SOURCE_MAGNET, 3);
  magnet->amplitude = 1.0;
  _POWER_SUPPLY supply = {};
  supply.id = 9;
  supply.current = 6.0;
  supply.voltage = 230.0;
  circuit.flag = 1;
  circuit.no_power_supplies = 1;
  circuit.power_supplies = &supply;
  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide);
    post_file_out.WIDE = wide;
    // Reopening with "w" empties the file, so the wide pass is not compared with the narrow rows
    // in front of it.
    ffile_close(ffile_print_out);
    ffile_open(ffile_print_out, "w");
    print_source_data();
    const char *amp = wide ? "       %5d       %16.8e\n" : "       %5d       %13.5e\n";
    const char *full = wide ? "       %5d       %16.8e      %16.8e      %16.8e\n"
                            : "       %5d       %13.5e      %13.5e      %13.5e\n";
    const char *ps = wide ? "       %5d       %16.8e      %16.8e\n" : "       %5d       %13.5e      %13.5e\n";
    const std::string expected = std::string(kHeader) + format(amp, 1, 2.5) + format(full, 12, 40.0, -3.0, 0.125) +
                                 format(amp, 3, 1.0) +
                                 "***  Power Sources   ***************************************************\n"
                                 "       ID No.         Current            Voltage  \n" +
                                 format(ps, 9, 6.0, 230.0) + "\n\n";
    EXPECT_EQ(Output(), expected);
  }
  // parm and supply die with this body, while the fixture clears the table and the circuit later,
  // so the pointers to them go now.
  driven->circuit_parm = nullptr;
  circuit = _CIRCUIT{};
}

struct JsonEntry {
  std::string tag, tag2;
  int id;
  double value;
  // Values compare exactly, which works here because numbers such as -0.5 * 300.0 = -150.0 have no
  // rounding.
  bool operator==(const JsonEntry &o) const {
    return tag == o.tag && tag2 == o.tag2 && id == o.id && value == o.value;
  }
};
std::ostream &operator<<(std::ostream &os, const JsonEntry &e) {
  return os << e.tag << "/" << e.tag2 << "/" << e.id << " = " << e.value;
}
// Global because record_json is a free function with no fixture to write to; clear it before a
// print whose calls are to be checked.
std::vector<JsonEntry> json_entries;
void record_json(const char *tag, const char *tag2, int id, double value) {
  json_entries.push_back({tag, tag2, id, value});
}

// The table lists the nonzero losses only; the JSON summary gets every
// conductor source's value, zero included, so that its per-period lists stay
// one value per period.
// Series on their own current (no circuit couples them) list the current
// they carry and "-" for the voltage and flux linkage no circuit solves
// for; the JSON summary gets only the numbers printed. A SUFCUR carries its
// time function times its terminals' CURRENT; one whose terminals differ
// has no single current. A series of a circuit keeps its full row.
TEST_F(SourceListing, SeriesOnTheirOwnCurrentListWhatTheyCarry) {
  _FIX_SURFACE same[2] = {{1, nullptr, 300.0, 0}, {2, nullptr, 300.0, 0}};
  _FIX_SURFACE differ[2] = {{1, nullptr, 300.0, 0}, {2, nullptr, 100.0, 0}};
  _CURRENT_FIX fix_same = {2, same, nullptr}, fix_differ = {2, differ, nullptr};
  // The row of source 4 must not come from these zeros: its current is amplitude times terminal
  // current, -0.5 * 300.0 = -150.0.
  _CIRCUIT_PARM zero = {nullptr, 0.0, 0.0, 0.0, 0.0};
  _FIELD_SOURCE *own = append(SOURCE_SUFCUR, 4);
  own->field.current_fix = &fix_same;
  own->amplitude = -0.5;
  own->circuit_parm = &zero;
  _FIELD_SOURCE *mixed = append(SOURCE_SUFCUR, 5);
  mixed->field.current_fix = &fix_differ;
  mixed->amplitude = 1.0;
  _CIRCUIT_PARM dc = {nullptr, 0.0, 0.0, 40.0, 0.0};
  _FIELD_SOURCE *bar = append(SOURCE_DCCURR, 6);
  bar->circuit_parm = &dc;
  bar->amplitude = 1.0;
  _CIRCUIT_PARM parm = {nullptr, 0.125, -3.0, 7.0, 0.0};
  _FIELD_SOURCE *driven = append(SOURCE_SUFCUR, 7);
  driven->field.current_fix = &fix_same;
  driven->circuit_parm = &parm;
  // Source 7 has the same 300.0 terminals as source 4, but as part of a circuit it lists 7.0, -3.0
  // and 0.125 from parm.
  driven->in_circuit = 1;
  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide);
    post_file_out.WIDE = wide;
    ffile_close(ffile_print_out);
    ffile_open(ffile_print_out, "w");
    json_entries.clear();
    print_source_data(record_json);
    const char *own_row = wide ? "       %5d       %16.8e                     -                     -\n"
                               : "       %5d       %13.5e                  -                  -\n";
    // No conversion takes the value here: the 0.0 handed to format is surplus, which printf
    // formats ignore.
    const std::string none = wide ? "       %5d                      -                     -                     -\n"
                                  : "       %5d                   -                  -                  -\n";
    const char *full = wide ? "       %5d       %16.8e      %16.8e      %16.8e\n"
                            : "       %5d       %13.5e      %13.5e      %13.5e\n";
    EXPECT_EQ(Output(), std::string(kHeader) + format(own_row, 4, -150.0) + format(none.c_str(), 5, 0.0) +
                            format(own_row, 6, 40.0) + format(full, 7, 7.0, -3.0, 0.125) + "\n\n");
    // Source 5 has no number to report and is absent; 4 and 6 give a current alone. Comparing
    // vectors also fixes the order of the calls.
    EXPECT_EQ(json_entries, (std::vector<JsonEntry>{{"SOURCES", "AMPLITUDE", 4, -150.0},
                                                    {"SOURCES", "AMPLITUDE", 6, 40.0},
                                                    {"SOURCES", "AMPLITUDE", 7, 7.0},
                                                    {"SOURCES", "VOLTAGE", 7, -3.0},
                                                    {"SOURCES", "FLUX", 7, 0.125}}));
  }
  for (_FIELD_SOURCE *s : {own, mixed, bar, driven}) s->circuit_parm = nullptr, s->field.current_fix = nullptr;
  post_file_out.WIDE = 0;
}

TEST_F(SourceListing, AveragedJouleLossOfConductorSources) {
  append(SOURCE_COIL, 1)->joule_loss = 5.0;  // not a conductor source
  append(SOURCE_DCCURR, 2)->joule_loss = 2.0;
  append(SOURCE_PHICOIL, 3)->joule_loss = 0.0;  // no row for a zero loss
  json_entries.clear();
  // The first argument scales the stored loss: 2.0 * 0.5 = 1.0 W for source 2.
  print_source_Q_average(0.5, record_json);
  const std::string heading =
      "*** Joule loss in sources  **********************\n"
      "        ID No.       Q (W)\n";
  EXPECT_EQ(Output(), heading + format("         %4d      %11.4e\n", 2, 1.0) + "\n\n");
  EXPECT_EQ(json_entries, (std::vector<JsonEntry>{{"HEAT", "SOURCE", 2, 1.0}, {"HEAT", "SOURCE", 3, 0.0}}));
  // Zeroes the stored loss of the coil too, although the loss table skips it.
  prepare_print_source_Q_average();
  for (int i = 0; i < field_sources.no_field_sources; ++i) EXPECT_EQ(field_sources.data[i]->joule_loss, 0.0);
  ffile_close(ffile_print_out);
  ffile_open(ffile_print_out, "w");
  json_entries.clear();
  print_source_Q_average(1.0, record_json);
  // With no loss left the heading still prints, and the recorder still gets a zero for sources 2
  // and 3.
  EXPECT_EQ(Output(), heading + "\n\n");
  EXPECT_EQ(json_entries, (std::vector<JsonEntry>{{"HEAT", "SOURCE", 2, 0.0}, {"HEAT", "SOURCE", 3, 0.0}}));
}

}  // namespace
