/*
 * Turns the cards of the NETWORK block into the elements, couplings, start values and tables of
 * the shared network object. read_network_data looks at the first word of a line, upper-cases it
 * and hands the card to a reader, which scans the same line again with its own format. Two-node
 * element cards share one layout table and one reader, which creates the element, ties it to its
 * nodes and fills in what its type needs. Cards act in input order, so M, TR, SETV and SETI need
 * their elements, and TAB its table, on earlier cards. A bad reference stops the run, while an
 * unknown word is reported and skipped.
 */
#include "circuits/network_input.h"

#include <string>

#include "circuits/circuit_input.h"
#include "circuits/network.h"
#include "circuits/network_switch.h"
#include "circuits/nonlinear_network_element.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/table.h"
#include "core/text_input.h"
#include "input/calculation.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

// Ties a keyword to the element type it creates and to the scan format of its card. Several
// keywords can share a type: D1, D2, EQ and TAB all give NETWORK_NONLINEAR, and CPS1 gives
// NETWORK_CPS, so the reader must branch on the keyword where the type alone does not decide.
struct ElementCardLayout {
  const char *keyword;
  int type;
  const char *header;
  const char *format;
};

// The element cards with two nodes.
const ElementCardLayout kElementCards[] = {
    {"R", NETWORK_R, "*R   * ID * NODE1 * NODE2 * RESISTANCE *\n", "%s %d %d %d %lf"},
    {"L", NETWORK_L, "*L   * ID * NODE1 * NODE2 * INDUCTANCE *\n", "%s %d %d %d %lf"},
    {"C", NETWORK_C, "*C   * ID * NODE1 * NODE2 * CAPACITANCE *\n", "%s %d %d %d %lf"},
    {"FEM", NETWORK_FEM, "*FEM * ID * NODE1 * NODE2 * SERIED_ID *\n", "%s %d %d %d %d"},
    {"VPS", NETWORK_VPS, "*VPS * ID * NODE1 * NODE2 * TIME_ID *\n", "%s %d %d %d %d"},
    {"CPS", NETWORK_CPS, "*CPS * ID * NODE1 * NODE2 * TIME_ID *\n", "%s %d %d %d %d"},
    {"CPS1", NETWORK_CPS, "*CPS * ID * NODE1 * NODE2 * TIME_ID * INTERNAL_RESISTANCE * WRITE_OPTION *\n",
     "%s %d %d %d %d %lf %d"},
    {"D1", NETWORK_NONLINEAR, "*DIODE  * ID * NODE1 * NODE2 *  V0   *   I0  *\n", "%s %d %d %d %lf %lf"},
    {"D2", NETWORK_NONLINEAR, "*DIODE  * ID * NODE1 * NODE2 *  V0   *   I0  *\n", "%s %d %d %d %lf %lf"},
    {"EQ", NETWORK_NONLINEAR, "*EQ  * ID * NODE1 * NODE2 *\n", "%s %d %d %d"},
    {"TAB", NETWORK_NONLINEAR, "*TAB  * ID * NODE1 * NODE2 * TABLE_ID *\n", "%s %d %d %d %d"},
    {"VR", NETWORK_VR, "*VR   * ID * NODE1 * NODE2 * TIME_ID *\n", "%s %d %d %d %d"},
};

void network_write_check(const char *text) {
  if (KavIO::checkfout_ != nullptr) fputs(text, KavIO::checkfout_);
}

// The format must hold exactly one %d, for the id. Being noreturn, it lets find_element return a
// pointer that its callers use without a null test.
[[noreturn]] void stop(const char *format, int id) {
  error_message(format, id);
  EXIT(1);
}

_NETWORK_ELEMENT *find_element(int id) {
  _NETWORK_ELEMENT *e = get_network_element_with_ID(id);
  if (e == nullptr) stop("*** Network element ID=%d cannot be found. Job is stopped.\n", id);
  return e;
}

// For element cards n1 and n2 are nodes, so equal values would short the element on itself.
// read_coupling passes element ids instead, where the same test rules out coupling an element with
// itself.
bool id_tests(int id, int n1, int n2) { return id >= 1 && n1 >= 1 && n2 >= 1 && n1 != n2; }

bool finite(double v) { return KavIO::allFinite({v}); }

// A new keyword needs a row in kElementCards, a rule in check, a scan branch whose pointers match
// its format one for one, and a case below if it brings its own data.
void read_element_card(const ElementCardLayout &c, const std::string &key) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int id = 0, n1 = 0, n2 = 0, i4 = 0, option = 0;
  double r1 = 0.0, r2 = 0.0;
  const bool cps1 = key == "CPS1", real_value = key == "R" || key == "L" || key == "C";
  // Captures by reference, so it judges the values just scanned into the locals. Fields that a
  // card does not have keep their zero and are not tested for that keyword.
  auto check = [&] {
    if (!id_tests(id, n1, n2)) return false;
    // A negative resistance, inductance or capacitance is no passive element.
    if (real_value) return finite(r1) && r1 >= 0.0;
    // FEM and TAB name a source or a table, so the number must be at least 1. The time ids of VPS,
    // CPS, CPS1 and VR may also be 0.
    if (key == "FEM" || key == "TAB") return i4 >= 1;
    if (key == "VPS" || key == "CPS" || key == "VR") return i4 >= 0;
    if (cps1) return i4 >= 0 && finite(r1) && r1 >= 0.0 && (option == 0 || option == 1);
    if (key == "D1") return finite(r1) && finite(r2) && r1 >= 0.0 && r2 >= 0.0;
    // D2 needs both parameters strictly positive, whereas D1 also accepts zero.
    if (key == "D2") return finite(r1) && finite(r2) && r1 > 0.0 && r2 > 0.0;
    return true;
  };
  if (cps1)
    KavIO::fromReadLine(in, c.header, c.format, check, &word, &id, &n1, &n2, &i4, &r1, &option);
  else if (key == "EQ")
    KavIO::fromReadLine(in, c.header, c.format, check, &word, &id, &n1, &n2);
  else if (key == "D1" || key == "D2")
    KavIO::fromReadLine(in, c.header, c.format, check, &word, &id, &n1, &n2, &r1, &r2);
  else if (real_value)
    KavIO::fromReadLine(in, c.header, c.format, check, &word, &id, &n1, &n2, &r1);
  else
    KavIO::fromReadLine(in, c.header, c.format, check, &word, &id, &n1, &n2, &i4);

  _NETWORK_ELEMENT *e = new_network_element(id, c.type);
  // Marks the start voltage as not given. A later SETV card overwrites the mark, which is why SETV
  // has to follow the element's own card.
  if (c.type == NETWORK_R || c.type == NETWORK_C || c.type == NETWORK_NONLINEAR || c.type == NETWORK_VR)
    e->INITIAL_VOLTAGE = NETWORK_UNSET_VOLTAGE;
  set_nodes_to_element(e, n1, n2);
  switch (c.type) {
    case NETWORK_R:
    case NETWORK_L:
    case NETWORK_C:
      e->value = r1;
      break;
    case NETWORK_FEM: {
      _FIELD_SOURCE *s = pointer_of_field_source(i4);
      e->source = s;
      // The field source now belongs to the network: it is flagged as in a circuit and passed to
      // take_unit_current. The card count kept here is compared with the number of coils once END
      // is reached.
      s->in_circuit = 1;
      take_unit_current(s);
      if (s->type == SOURCE_COIL) external_field_source_is_used_in_circuit_or_network = 1;
      network->no_FEM_cards++;
      break;
    }
    case NETWORK_VPS:
      e->time_id = i4;
      e->current = 0.0;
      // Clearing the flag along with the zero current keeps "no start current given" apart from a
      // SETI card that sets 0.
      e->flags &= static_cast<unsigned char>(~NETWORK_INITIAL_CURRENT);
      break;
    case NETWORK_CPS:
    case NETWORK_VR:
      e->time_id = i4;
      break;
    case NETWORK_NONLINEAR:
      if (key == "D1") {
        e->law = create_diode1(r1, r2);
      } else if (key == "D2") {
        e->law = create_diode2(r1, r2);
      } else if (key == "EQ") {
        network_write_check("* FUNCTION V(I)  * I(A), V(V) *\n");
        int lines = 0;
        e->law = create_equation_input_element(in->fp, &lines);
        // The equation is read straight from the file pointer, past the line counter of the input.
        // Without adding its lines here, the line numbers in later warnings would be too small.
        in->line_count += lines;
      } else {
        _XY_TABLE *table = nullptr;
        // The search runs to the end, so if two tables carry the same id the later one is taken.
        for (_XY_TABLE *t : network->xy_table)
          if (static_cast<int>(t->id) == i4) table = t;
        if (table == nullptr) {
          error_message("*** Network element ID=%d: table %d is not given by an earlier TABLE card. Job is stopped.\n",
                        id, i4);
          EXIT(1);
        }
        e->law = create_table_input_element(table);
      }
      break;
  }
  e->flags |= NETWORK_PRINT;
  if (c.type == NETWORK_VR) network->time_dependent = 1;
  if (c.type == NETWORK_NONLINEAR) {
    // The network is marked nonlinear in any run, but the solution as a whole is marked here only
    // for a transient one.
    calculation.nonlinear_network = 1;
    if (calculation.TRANSIENT == 1) calculation.nonlinear_solution = 1;
  }
  if (cps1) {
    // The internal resistance becomes a separate resistor across the same two nodes, parallel to
    // the source. It takes the negated id, so CPS1 with ID 7 creates elements 7 and -7; cards only
    // accept ids from 1 up, so no card can claim -7.
    _NETWORK_ELEMENT *r = new_network_element(-id, NETWORK_R);
    r->INITIAL_VOLTAGE = NETWORK_UNSET_VOLTAGE;
    set_nodes_to_element(r, n1, n2);
    r->value = r1;
    if (option == 1) r->flags |= NETWORK_PRINT;
  }
}

// Reads an M or a TR card, which differ only in the list they go to. The two numbers after the
// card's id are element ids, looked up at once, and the id itself is checked but not stored.
void read_coupling(bool mutual) {
  std::string word;
  int id = 0, n1 = 0, n2 = 0;
  double m = 0.0;
  KavIO::fromReadLine(ffile_control_input,
                      mutual ? "*M   * ID * NODE1 * NODE2 * MUTUAL_INDUCTANCE *\n"
                             : "*TR  * ID * NODE1 * NODE2 * MUTUAL_INDUCTANCE *\n",
                      "%s %d %d %d %lf", [&] { return id_tests(id, n1, n2) && finite(m); }, &word, &id, &n1, &n2, &m);
  _MUTUAL_INDUCTANCE record;
  record.element1 = find_element(n1);
  record.element2 = find_element(n2);
  record.MUTUAL_INDUCTANCE = m;
  auto &list = mutual ? network->mutual_inductance_list : network->transformer_list;
  // Inserting at the front leaves the list in reverse card order.
  list.insert(list.begin(), record);
}

void read_initial_value(bool voltage) {
  std::string word;
  int id = 0;
  double v = 0.0;
  KavIO::fromReadLine(ffile_control_input,
                      voltage ? "*SETV  * ID * INITIAL_VOLTAGE *\n" : "*SETI  * ID * INITIAL_CURRENT *\n", "%s %d %lf",
                      [&] { return id >= 1 && finite(v); }, &word, &id, &v);
  _NETWORK_ELEMENT *e = find_element(id);
  if (voltage) {
    // Only the types that got the unset mark from their card take a start voltage here; VR and
    // SWITCH carry the mark too but are refused.
    if (e->type != NETWORK_R && e->type != NETWORK_C && e->type != NETWORK_NONLINEAR)
      stop("*** Voltage cannot be assigned to network element ID=%d.\n", id);
    e->INITIAL_VOLTAGE = v;
  } else {
    if (e->type != NETWORK_VPS) stop("*** Current cannot be assigned to network element ID=%d.\n", id);
    e->current = v;
    e->flags |= NETWORK_INITIAL_CURRENT;
  }
}

// Replaces the set of tables that TAB cards can refer to. NUMBER may be 0, which leaves no table
// to be found; a table needs at least two points.
void read_tables() {
  _FFILE *in = ffile_control_input;
  std::string word;
  int number = 0;
  KavIO::fromReadLine(in, "*TABLE  * NUMBER *\n", "%s %d", [&] { return number >= 0; }, &word, &number);
  KavIO::requireCount(in, "NUMBER", number, 2);
  // The tables of an earlier TABLE card stay owned by the network but are no longer found.
  std::vector<_XY_TABLE *> tables;
  for (int k = 0; k < number; k++) {
    int id = 0, no_data = 0;
    KavIO::readInputFile(in, "*ID  * NO_DATA *\n", "%d %d", [&] { return id >= 1 && no_data >= 2; }, &id, &no_data);
    KavIO::requireCount(in, "NO_DATA", no_data);
    tables.push_back(read_table(in, static_cast<unsigned>(id), no_data, "* CURRENT * VOLTAGE *\n", 2));
  }
  // Nonlinear elements read before this card were built from these pointers, so the old tables are
  // moved aside and not deleted.
  for (_XY_TABLE *t : network->xy_table) network->retired_xy_tables.push_back(t);
  network->xy_table = tables;
  network->no_xy_tables = number;
}

}  // namespace

void read_network_data() {
  _FFILE *in = ffile_control_input;
  network_on = 1;
  create_network();
  no_NETWORK = 0;
  network_skipped_lines.clear();
  char word[sizeof(KavIO::BUF)];
  for (;;) {
    KavIO::readInputFileLine(in, word, sizeof(word));
    std::string key;
    // Keywords match in either case. The cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    for (const char *p = word; *p != '\0'; ++p) key += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    if (key == "END") {
      std::string w;
      KavIO::fromReadLine(in, "*END *\n", "%s", [] { return true; }, &w);
      break;
    }
    // Counts passes of the loop that are not END, so couplings, tables and skipped lines count as
    // well as elements.
    no_NETWORK++;
    const ElementCardLayout *layout = nullptr;
    for (const ElementCardLayout &c : kElementCards)
      if (key == c.keyword) layout = &c;
    if (layout != nullptr) {
      read_element_card(*layout, key);
    } else if (key == "SWITCH") {
      _NETWORK_ELEMENT *e = readSwitch(in);
      e->flags |= NETWORK_PRINT;
      network->time_dependent = 1;
      // make_switch_timing turns a window outside the cycle into a negative gap. With CYCLE 10 and
      // a last OFF_TIME of 12 the gap is -2 and the offset -2e-10, which is caught here.
      if (e->network_switch->timing->offset <= 0.0) {
        error_message("*** The switching windows of network element ID=%d do not lie within its CYCLE. Job is "
                      "stopped.\n",
                      e->ID);
        EXIT(1);
      }
    } else if (key == "M" || key == "TR") {
      read_coupling(key == "M");
    } else if (key == "SETV" || key == "SETI") {
      read_initial_value(key == "SETV");
    } else if (key == "TABLE") {
      read_tables();
    } else if (!key.empty()) {
      // Any other first word: the line is skipped, and said so.
      std::string shown = word;
      bool text = true;
      // Control bytes or a very long word would garble the message, so such a word is replaced by
      // its length: 41 printable characters are shown as "(a word of 41 bytes)".
      for (char c : shown) text = text && (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
      if (!text || shown.size() > 40) shown = "(a word of " + std::to_string(shown.size()) + " bytes)";
      network_skipped_lines.push_back({shown, in->line_count});
      std::string warning = "*** warning *** NETWORK: line " + std::to_string(in->line_count) + " begins with \"" +
                            shown + "\", which is no keyword of the NETWORK block; the line is skipped.\n";
      network_write_check(warning.c_str());
      fputs(warning.c_str(), stderr);
    }
  }
  if (network->no_FEM_cards != no_coils_in_field_sources())
    network_write_check("*** warning *** No. of field sources != no. of coils in network.****\n");
  if (KavIO::checkfout_ != nullptr) fflush(KavIO::checkfout_);
  check_network_ids();
}
