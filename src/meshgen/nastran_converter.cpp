// NASTRAN bulk data (small field, large field and free field) to the native
// mesh text. GRID cards become nodes and the element connection cards
// elements; the property number becomes the material number.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "core/number_index.h"
#include "core/text_chunks.h"
#include "core/thread_settings.h"
#include "core/text_input.h"
#include "elements/element_types.h"
#include "mesh_io/mesh_file_type.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

namespace {

constexpr long kNastranLineLimit = 100000000;
constexpr double kPi = 3.141592653589793;

// The line being decoded (without its line end) and its number in the file.
std::string line_text;
int line_number = 0;

bool read_card_line(FILE *input, char *card) {
  std::string next;
  if (!read_whole_line(input, next)) return false;
  while (!next.empty() && (next.back() == '\n' || next.back() == '\r')) next.pop_back();
  line_text.swap(next);
  ++line_number;
  snprintf(card, MESH_CONVERTER_CARD_SIZE, "%s", line_text.c_str());
  return true;
}

int field_int(int column, int width) { return int_read(line_text.c_str(), column, width); }
double field_real(int column, int width) { return real_read(line_text.c_str(), column, width); }

bool starts_with_name(const char *name, int n) {
  // The card name compared over its first n characters, case-blind.
  if (static_cast<int>(line_text.size()) < n) return equal_n_string(line_text.c_str(), name, n);
  return equal_n_string(line_text.c_str(), name, n) != 0;
}

// A decoded line holds at most the ten fields of 8 columns.
bool too_long(const std::string &text) {
  size_t end = text.find_last_not_of(" \t");
  return end != std::string::npos && end + 1 > 80;
}

struct CardName {
  const char *name;
  int length;
  int kind;  // element kind below
};

enum Kind { ROD, MASS, CONM2, TRIA3, TRIA6, QUAD4, QUAD8, TETRA, PYRAM, PENTA, HEXA };

// Native order of the quadratic faces: each mid-side node follows the corner
// its edge starts from (positions in the bulk-data list).
const int kNastranTria6Order[6] = {0, 3, 1, 4, 2, 5};
const int kNastranQuad8Order[8] = {0, 4, 1, 5, 2, 6, 3, 7};

void to_native_order(int *nodes, const int *order, int n) {
  int g[8];
  memcpy(g, nodes, sizeof(int) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) nodes[i] = g[order[i]];
}

const CardName large_elements[] = {
    {"CHEXA*", 6, HEXA},    {"CPENTA*", 7, PENTA},  {"CPYRAM*", 7, PYRAM},  {"CTETRA*", 7, TETRA},
    {"CQUAD4*", 7, QUAD4},  {"CQUAD8*", 7, QUAD8},  {"CTRIA3*", 7, TRIA3},  {"CTRIA6*", 7, TRIA6},
    {"CROD*", 5, ROD},      {"CBAR*", 5, ROD},      {"CBEAM*", 6, ROD},     {"CMASS1*", 7, MASS},
    {"CONM2*", 6, CONM2},   {"CHEXA  *", 8, HEXA},  {"CPENTA *", 8, PENTA}, {"CPYRAM *", 8, PYRAM},
    {"CTETRA *", 8, TETRA}, {"CQUAD4 *", 8, QUAD4}, {"CQUAD8 *", 8, QUAD8}, {"CTRIA3 *", 8, TRIA3},
    {"CTRIA6 *", 8, TRIA6}, {"CROD   *", 8, ROD},   {"CBAR   *", 8, ROD},   {"CBEAM  *", 8, ROD},
    {"CMASS1 *", 8, MASS},  {"CONM2  *", 8, CONM2}};
const CardName small_elements[] = {{"CHEXA", 5, HEXA},   {"CPENTA", 6, PENTA}, {"CPYRAM", 6, PYRAM},
                                   {"CTETRA", 6, TETRA}, {"CQUAD4", 6, QUAD4}, {"CQUAD8", 6, QUAD8},
                                   {"CTRIA3", 6, TRIA3}, {"CTRIA6", 6, TRIA6}, {"CROD", 4, ROD},
                                   {"CBAR", 4, ROD},     {"CBEAM", 5, ROD},    {"CMASS1", 6, MASS},
                                   {"CONM2", 5, CONM2}};

// Element connection cards of the bulk data that have no native element:
// meeting one is an error rather than a silently lost element.
const char *const unsupported_elements[] = {
    "CBEND",  "CBUSH",  "CBUSH1D", "CBUSH2D", "CDAMP1", "CDAMP2", "CDAMP3",  "CDAMP4", "CDAMP5", "CELAS1",
    "CELAS2", "CELAS3", "CELAS4",  "CGAP",    "CMASS2", "CMASS3", "CMASS4",  "CONM1",  "CONROD", "CQUAD",
    "CQUADR", "CQUADX", "CSHEAR",  "CTRIAR",  "CTRIAX", "CTRIAX6", "CTUBE",  "CVISC",  "CWELD",  "CFAST",
    "CSEAM",  "CRAC2D", "CRAC3D",  "CHACAB",  "CHACBR", "CHEXCZ", "CPENTCZ", "CIFHEX", "CIFPENT", "CIFQUAD"};

std::string card_name_of(const std::string &text) {
  size_t end = 0;
  while (end < text.size() && end < 8 && text[end] != ' ' && text[end] != ',' && text[end] != '*' &&
         text[end] != '\t')
    ++end;
  std::string name = text.substr(0, end);
  for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return name;
}

// Cards whose names begin with C but carry no element: coordinate systems,
// the end of the case control, cyclic symmetry, thermal convection and load
// combinations. Every other card name beginning with C names an element
// connection, which this converter must either convert or refuse.
const char *const cards_without_element[] = {"CORD", "CEND", "CY", "CONV", "CLOAD", "CMETHOD", "CSSCHD", "CSUPER",
                                             "CBARAO", "CASE", "COMPILE"};

bool is_unsupported_element(const std::string &text) {
  std::string name = card_name_of(text);
  if (name.empty() || name[0] != 'C') return false;
  for (const char *u : unsupported_elements)
    if (name == u) return true;
  for (const char *k : cards_without_element)
    if (name.compare(0, strlen(k), k) == 0) return false;
  return true;
}

std::string unsupported_reason(const std::string &text) {
  std::string name = card_name_of(text);
  for (const char *u : unsupported_elements)
    if (name == u) return "element card " + name + " has no native element";
  return "card " + name + " is not known to the converter: it may carry an element, which would be lost";
}

// Nodes and elements written by the current conversion.
long nodes_written = 0, elements_written = 0;

// Node numbers defined by GRID cards of the file, sorted, for the checks of
// element references. Empty when the file has no GRID card. A dense index of
// them answers the check without a search (a mesh has millions of element
// references).
std::vector<int> defined_nodes;
NUMBER_INDEX defined_index;

bool node_defined(int node) {
  if (defined_nodes.empty()) return true;
  if (defined_index.dense()) return defined_index.position(node) >= 0;
  return std::binary_search(defined_nodes.begin(), defined_nodes.end(), node);
}

void clear_defined_nodes() {
  defined_nodes.clear();
  defined_index.clear();
}

void finish_defined_nodes() {
  std::sort(defined_nodes.begin(), defined_nodes.end());
  defined_nodes.erase(std::unique(defined_nodes.begin(), defined_nodes.end()), defined_nodes.end());
  defined_index.build(static_cast<int>(defined_nodes.size()), [](int i) { return defined_nodes[static_cast<size_t>(i)]; });
}

// The element's node numbers in native order for the quadratic volume codes.
bool reorder_quadratic(int code, int *nodes) {
  _V_ELEMENT_TYPE *type = get_v_element_type_of_VUZAV_type(static_cast<unsigned>(code));
  if (type == nullptr || type->NASTRAN_nodes == nullptr || type->VUZAV_nodes == nullptr) return false;
  convert_V_element_nodes_Nastran_to_VUZAV(type, nodes);
  return true;
}

// Checks the element's nodes and writes it. Returns false after an error.
bool check_and_write(FILE *output, int *state, int number, int code, int *nodes, int material, int *error,
                     char *card, const std::string &first_line, int first_line_number) {
  int n = code % 100;
  for (int i = 0; i < n; ++i) {
    if (nodes[i] <= 0) {
      set_mesh_converter_error(error, 1, card, first_line, first_line_number,
                               "element " + std::to_string(number) + " has no node number in position " +
                                   std::to_string(i + 1));
      return false;
    }
    if (!node_defined(nodes[i])) {
      set_mesh_converter_error(error, 1, card, first_line, first_line_number,
                               "node " + std::to_string(nodes[i]) + " of element " + std::to_string(number) +
                                   " is not defined by a GRID card");
      return false;
    }
  }
  if (code == 310 || code == 313 || code == 315 || code == 320) {
    if (!reorder_quadratic(code, nodes)) {
      set_mesh_converter_error(error, 1, card, first_line, first_line_number,
                               "element code " + std::to_string(code) + " has no node-order table");
      return false;
    }
  }
  if (*state == 1) VUZAV_write_terminator(output);
  if (*state != 2) VUZAV_write_CONC_header(output);
  *state = 2;
  VUZAV_write_CONC(output, number, code, nodes, material);
  ++elements_written;
  return true;
}

void write_node(FILE *output, int *state, int number, int cp, double x1, double x2, double x3) {
  double xyz[3] = {x1, x2, x3};
  if (cp == 1) {
    xyz[0] = x1 * cos(x2 * kPi / 180.0);
    xyz[1] = x1 * sin(x2 * kPi / 180.0);
    xyz[2] = x3;
  }
  if (*state == 2) VUZAV_write_terminator(output);
  if (*state != 1) VUZAV_write_GRID_header(output);
  *state = 1;
  VUZAV_write_GRID(output, number, xyz);
  ++nodes_written;
}

bool check_cp(int cp, int *error, char *card, int number) {
  if (cp == 0 || cp == 1) return true;
  set_mesh_converter_error(error, 1, card, line_text, line_number,
                           "node " + std::to_string(number) + ": coordinate system " + std::to_string(cp) +
                               " is not supported (only 0, the global frame, and 1, cylindrical about z)");
  return false;
}

// Node fields of a fixed-field card, taken one after the other across its
// continuation lines.
struct FieldStream {
  FILE *input;
  char *card;
  int width;   // 8 or 16: the width of the current line's fields
  int field;   // next field number (2..9 small, 2..5 large) on the current line
  int last;    // last data field of the current line
  int status;  // data_continue result of a missing continuation, 0 otherwise
};

bool next_field(FieldStream &s, int *value) {
  if (s.field > s.last) {
    int width = 8;
    int r = data_continue(s.input, s.card, &width);
    if (r != 0) {
      s.status = r;
      return false;
    }
    if (too_long(line_text)) {
      s.status = -1;
      return false;
    }
    s.width = width;
    s.field = 2;
    s.last = (width == 8) ? 9 : 5;
  }
  int column = 8 + (s.field - 2) * s.width;
  *value = field_int(column, s.width);
  ++s.field;
  return true;
}

}  // namespace

int data_continue(FILE *input, char *card, int *width) {
  std::string mark;
  if (line_text.size() > 73) mark = line_text.substr(73, 7);
  if (!read_card_line(input, card)) return 1;
  char first = line_text.empty() ? '\0' : line_text[0];
  std::string columns = line_text.size() > 1 ? line_text.substr(1, 7) : std::string();
  bool mark_matches = columns.compare(0, mark.size(), mark) == 0 && columns.size() >= mark.size();
  if (mark.empty()) mark_matches = true;
  if (mark_matches && (first == ' ' || first == '+' || first == '*')) {
    *width = (first == '*') ? 16 : 8;
    return 0;
  }
  if (first == 'C' || first == 'G') return 2;
  return 1;
}

void convert_V_element_nodes_Nastran_to_VUZAV(_V_ELEMENT_TYPE *type, int *nodes) {
  int in[32];
  memcpy(in, nodes, sizeof(int) * static_cast<size_t>(type->no_nodes));
  reorder_V_element_nodes(type, type->NASTRAN_nodes, type->no_nodes, in, nodes);
}

namespace {

// One fixed-field element card starting at the current line.
bool convert_fixed_element(FILE *input, FILE *output, int kind, bool large, int *state, int *error, char *card,
                           bool *look_ahead) {
  std::string first_line = line_text;
  int first_number = line_number;
  if (too_long(line_text)) {
    set_mesh_converter_error(error, 1, card, line_text, line_number, "line longer than 80 columns");
    return false;
  }
  int w = large ? 16 : 8;
  int eid = field_int(8, w);
  int pid = field_int(8 + w, w);
  if (pid <= 0) {
    set_mesh_converter_error(error, 1, card, first_line, first_number,
                             kind == CONM2 ? "mass card without a node" : "element without a property number");
    return false;
  }
  int nodes[20] = {0};
  FieldStream s{input, card, w, 4, large ? 5 : 9, 0};
  auto take = [&](int count, int from) {
    for (int i = from; i < from + count; ++i)
      if (!next_field(s, &nodes[i])) return false;
    return true;
  };
  auto stream_error = [&]() {
    if (s.status == -1)
      set_mesh_converter_error(error, 1, card, line_text, line_number, "line longer than 80 columns");
    else
      set_mesh_converter_error(error, s.status, card, line_text, line_number,
                               "continuation of element " + std::to_string(eid) + " is missing");
    return false;
  };
  int code = 0;
  switch (kind) {
    case ROD:
      if (!take(2, 0)) return stream_error();
      code = 102;
      break;
    case MASS:
      if (!take(1, 0)) return stream_error();
      code = 101;
      break;
    case CONM2:
      nodes[0] = pid;
      return check_and_write(output, state, 0, 101, nodes, eid, error, card, first_line, first_number);
    case TRIA3:
      if (!take(3, 0)) return stream_error();
      code = 203;
      break;
    case TRIA6: {
      if (!take(6, 0)) return stream_error();
      to_native_order(nodes, kNastranTria6Order, 6);
      code = 206;
      break;
    }
    case QUAD4:
      if (!take(4, 0)) return stream_error();
      code = 204;
      break;
    case QUAD8: {
      if (!take(8, 0)) return stream_error();
      to_native_order(nodes, kNastranQuad8Order, 8);
      code = 208;
      break;
    }
    case TETRA:
      if (!take(5, 0)) return stream_error();
      if (nodes[4] == 0) {
        code = 304;
      } else {
        if (!take(5, 5)) return stream_error();
        code = 310;
      }
      break;
    case PYRAM:
      if (!take(6, 0)) return stream_error();
      if (nodes[5] == 0) {
        code = 305;
      } else {
        if (!take(7, 6)) return stream_error();
        code = 313;
      }
      break;
    case HEXA:
      if (!take(9, 0)) return stream_error();
      if (nodes[8] == 0) {
        code = 308;
      } else {
        if (!take(11, 9)) return stream_error();
        code = 320;
      }
      break;
    case PENTA: {
      if (!take(6, 0)) return stream_error();
      int width = 8;
      int r = data_continue(input, card, &width);
      if (r == 2) {
        code = 306;
        *look_ahead = true;
      } else if (r == 1) {
        if (line_text.compare(0, 7, "ENDDATA") == 0) {
          code = 306;
        } else {
          set_mesh_converter_error(error, 1, card, line_text, line_number,
                                   "element " + std::to_string(eid) + ": a six-node CPENTA is followed by a line "
                                   "that is neither a continuation nor a card");
          return false;
        }
      } else {
        if (too_long(line_text)) {
          set_mesh_converter_error(error, 1, card, line_text, line_number, "line longer than 80 columns");
          return false;
        }
        s.width = width;
        s.field = 2;
        s.last = (width == 8) ? 9 : 5;
        if (!next_field(s, &nodes[6])) return stream_error();
        if (nodes[6] == 0) {
          code = 306;
        } else {
          if (!take(8, 7)) return stream_error();
          code = 315;
        }
      }
      break;
    }
  }
  return check_and_write(output, state, eid, code, nodes, pid, error, card, first_line, first_number);
}

void collect_fixed_grid_numbers(FILE *input) {
  clear_defined_nodes();
  std::string text;
  while (read_whole_line(input, text)) {
    if (!equal_n_string(text.c_str(), "GRID", 4)) continue;
    bool large = equal_n_string(text.c_str(), "GRID*", 5) || equal_n_string(text.c_str(), "GRID   *", 8);
    defined_nodes.push_back(int_read(text.c_str(), 8, large ? 16 : 8));
  }
  finish_defined_nodes();
  rewind(input);
}

}  // namespace

// ------------------------------------------------- free field on the threads

namespace {

// A line of the file held in memory, read as the free-field reader reads its
// current line: at(i) is the i-th byte of the line with its '\n', '\0' past it.
struct FreeLine {
  const char *text;
  size_t size;  // bytes of the line with its '\n'
  size_t position = 0;
  bool crossed = false;  // a value would have been taken from a following line
  char at(size_t i) const { return i < size ? text[i] : '\0'; }
  static bool line_end(char c) { return c == '\n' || c == '\r' || c == '\0'; }
  static bool separator(char c) { return c == ' ' || c == ','; }
  // The next value word: [*begin, *end). A value that the line does not hold
  // (the reader would go on to the next line) sets crossed.
  void word(const char **begin, const char **end) {
    *begin = *end = text;
    if (crossed) return;
    if (position >= size) {
      crossed = true;
      return;
    }
    if (at(position) == ',' && at(position + 1) == ',') {
      ++position;
      return;
    }
    for (;;) {
      const char c = at(position);
      if (line_end(c)) {
        crossed = true;
        return;
      }
      if (!separator(c)) break;
      ++position;
    }
    *begin = text + position;
    while (!separator(at(position)) && !line_end(at(position))) ++position;
    *end = text + position;
  }
  // The word of the same line after the last value, as the check for a
  // longer element form takes it; empty when the line has none.
  bool more_on_line() {
    if (position >= size) return false;
    if (at(position) == ',' && at(position + 1) == ',') return false;
    size_t i = position;
    while (at(i) == ' ' || at(i) == ',' || at(i) == '\r') ++i;
    return !separator(at(i)) && !line_end(at(i));
  }
  long integer(bool *card_name) {
    const char *b, *e;
    word(&b, &e);
    char buffer[64];
    const size_t n = std::min<size_t>(static_cast<size_t>(e - b), sizeof(buffer) - 1);
    if (static_cast<size_t>(e - b) > n) crossed = true;  // a word this long is not a number of a mesh
    memcpy(buffer, b, n);
    buffer[n] = '\0';
    if (card_name != nullptr && isalpha(static_cast<unsigned char>(buffer[0]))) *card_name = true;
    long v = strtol(buffer, nullptr, 10);
    if (v > 2147483647L) v = 2147483647L;
    if (v < -2147483647L - 1) v = -2147483647L - 1;
    return v;
  }
  double real() {
    const char *b, *e;
    word(&b, &e);
    char buffer[64];
    const size_t n = std::min<size_t>(static_cast<size_t>(e - b), sizeof(buffer) - 1);
    if (static_cast<size_t>(e - b) > n) crossed = true;
    memcpy(buffer, b, n);
    buffer[n] = '\0';
    return parse_decimal_prefix(buffer);
  }
};

// What one piece of the file gives: the native text of its cards, the GRID
// numbers and the element node numbers (checked once all GRID numbers are
// known), the kinds of its first and last card (1 node, 2 element, 0 none)
// and the first line the threads do not convert themselves (0: none). Such
// a line (a card over several lines, a form other than the common ones, or
// any error) sends the whole file to the reader of one line at a time, so
// that results and messages are exactly its own.
struct FreeFieldPiece {
  std::vector<char> text;
  std::vector<int> grid_numbers;
  std::vector<int> element_nodes;
  int first_kind = 0, last_kind = 0;
  long nodes = 0, elements = 0;
  long irregular = 0;
};

// Converts one line; false when the line is not one the threads convert.
bool free_field_line(FreeLine &l, FreeFieldPiece &piece, char *out_buffer) {
  const char *line = l.text;
  if (line[0] == '$') return true;
  int kind = -1;
  bool node = equal_n_string(line, "GRID", 4) != 0;
  if (!node)
    for (const CardName &c : small_elements)
      if (equal_n_string(line, c.name, c.length)) {
        kind = c.kind;
        break;
      }
  if (!node && kind < 0) {
    if (line[0] != 'C' && line[0] != 'c') return true;
    std::string first_line(line, l.size);
    while (!first_line.empty() && (first_line.back() == '\n' || first_line.back() == '\r')) first_line.pop_back();
    return !is_unsupported_element(first_line);
  }
  const char *b, *e;
  l.word(&b, &e);  // the card name
  int this_kind = node ? 1 : 2;
  char *out = out_buffer;
  if (node) {
    const int number = static_cast<int>(l.integer(nullptr));
    const int cp = static_cast<int>(l.integer(nullptr));
    const double x1 = l.real(), x2 = l.real(), x3 = l.real();
    if (l.crossed || (cp != 0 && cp != 1)) return false;
    double xyz[3] = {x1, x2, x3};
    if (cp == 1) {
      xyz[0] = x1 * cos(x2 * kPi / 180.0);
      xyz[1] = x1 * sin(x2 * kPi / 180.0);
      xyz[2] = x3;
    }
    piece.grid_numbers.push_back(number);
    out = VUZAV_format_GRID(out, number, xyz);
    ++piece.nodes;
  } else {
    const int eid = static_cast<int>(l.integer(nullptr));
    const int pid = static_cast<int>(l.integer(nullptr));
    if (pid <= 0) return false;
    int nodes[8] = {0};
    bool card_name = false;
    int count = 0, code = 0;
    bool rule_b = false, check_end = false;
    switch (kind) {
      case ROD: count = 2, code = 102; break;
      case TRIA3: count = 3, code = 203; break;
      case QUAD4: count = 4, code = 204, rule_b = true; break;
      case TETRA: count = 4, code = 304, check_end = true; break;
      case PYRAM: count = 5, code = 305, check_end = true; break;
      case HEXA: count = 8, code = 308, rule_b = true, check_end = true; break;
      default: return false;
    }
    for (int i = 0; i < count; ++i) {
      int v = static_cast<int>(l.integer(&card_name));
      if (v == 0) {
        if (rule_b) return false;  // a continuation line follows
        v = static_cast<int>(l.integer(&card_name));
      }
      nodes[i] = v;
    }
    if (l.crossed || card_name) return false;
    if (check_end && l.more_on_line()) return false;  // the quadratic form
    for (int i = 0; i < count; ++i) {
      if (nodes[i] <= 0) return false;
      piece.element_nodes.push_back(nodes[i]);
    }
    out = VUZAV_format_CONC(out, eid, code, nodes, pid);
    ++piece.elements;
  }
  // Block changes inside the piece; those at its start are written when the pieces are joined.
  if (piece.first_kind == 0) {
    piece.first_kind = this_kind;
  } else if (piece.last_kind != this_kind) {
    if (this_kind == 1) {
      static const char change[] = "      -1\nGRID    (I12,3E16.8)\n";
      piece.text.insert(piece.text.end(), change, change + sizeof(change) - 1);
    } else {
      static const char change[] = "      -1\nCONC    (8I12)\n";
      piece.text.insert(piece.text.end(), change, change + sizeof(change) - 1);
    }
  }
  piece.last_kind = this_kind;
  piece.text.insert(piece.text.end(), out_buffer, out);
  return true;
}

void free_field_piece(const char *text, const TextChunk &chunk, FreeFieldPiece &piece) {
  piece.text.reserve(static_cast<size_t>(chunk.end - chunk.begin) * 3);
  char out[VUZAV_CONC_BYTES(20) + VUZAV_GRID_BYTES];
  const char *p = text + chunk.begin, *end = text + chunk.end;
  for (long line = chunk.first_line; p < end; ++line) {
    const char *e = text_line_end(p, end);
    FreeLine l{p, static_cast<size_t>(e - p) + (e < end ? 1 : 0)};
    if (memchr(p, '\0', static_cast<size_t>(e - p)) != nullptr || !free_field_line(l, piece, out)) {
      piece.irregular = line;
      return;
    }
    p = e + 1;
  }
}

// The free-field file converted on the threads. Returns false, having
// written nothing, when a line needs the reader of one line at a time.
bool convert_free_field_on_threads(FILE *input, FILE *output) {
  const long at = ftell(input);
  std::vector<char> text;
  if (at < 0 || !read_text_file(input, TEXT_FILE_IN_MEMORY_BYTES, text)) {
    if (at >= 0) fseek(input, at, SEEK_SET);
    return false;
  }
  const long size = static_cast<long>(text.size()) - 1;
  const int threads = numthreads > 1 ? numthreads : 1;
  std::vector<TextChunk> chunks;
  split_text_lines(text.data(), size, 4 * threads, threads, chunks);
  const long n = static_cast<long>(chunks.size());
  std::vector<FreeFieldPiece> pieces(static_cast<size_t>(n));
  bool regular = n > 0 && chunks.back().first_line + chunks.back().lines <= kNastranLineLimit;
  if (regular) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1 && n > 1)
    for (long k = 0; k < n; ++k) free_field_piece(text.data(), chunks[static_cast<size_t>(k)], pieces[static_cast<size_t>(k)]);
  }
  long nodes = 0, elements = 0;
  for (const FreeFieldPiece &piece : pieces) {
    if (piece.irregular != 0) regular = false;
    nodes += piece.nodes;
    elements += piece.elements;
  }
  if (!regular || nodes + elements == 0) {
    fseek(input, at, SEEK_SET);
    return false;
  }
  // Every element node must be a GRID number of the file.
  clear_defined_nodes();
  defined_nodes.reserve(static_cast<size_t>(nodes));
  for (const FreeFieldPiece &piece : pieces)
    defined_nodes.insert(defined_nodes.end(), piece.grid_numbers.begin(), piece.grid_numbers.end());
  finish_defined_nodes();
  int undefined = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1 && n > 1) reduction(+ : undefined)
  for (long k = 0; k < n; ++k)
    for (int node : pieces[static_cast<size_t>(k)].element_nodes)
      if (!node_defined(node)) {
        ++undefined;
        break;
      }
  clear_defined_nodes();
  if (undefined != 0) {
    fseek(input, at, SEEK_SET);
    return false;
  }
  int state = 0;
  for (const FreeFieldPiece &piece : pieces) {
    if (piece.first_kind == 0) continue;
    if (piece.first_kind != state) {
      if (state != 0) VUZAV_write_terminator(output);
      if (piece.first_kind == 1)
        VUZAV_write_GRID_header(output);
      else
        VUZAV_write_CONC_header(output);
    }
    fwrite(piece.text.data(), 1, piece.text.size(), output);
    state = piece.last_kind;
  }
  // As the reader of one line at a time, no terminator after the last block.
  nodes_written = nodes;
  elements_written = elements;
  fseek(input, 0, SEEK_END);
  return true;
}

}  // namespace

void NASTRAN_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  line_number = 0;
  line_text.clear();
  _FFILE *in_file = ffile_create(input_name, FFILE_TEXT);
  FILE *input = ffile_open2(in_file, "r");
  if (input == nullptr) {
    snprintf(input_mesh_file_type.extension, sizeof(input_mesh_file_type.extension), ".bdf");
    std::string name = input_name;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    name += ".bdf";
    FREE(&in_file->name);
    FREE(&in_file);
    in_file = ffile_create(name.c_str(), FFILE_TEXT);
    input = ffile_open(in_file, "r");
  }
  _FFILE *out_file = ffile_create(output_name, FFILE_TEXT);
  FILE *output = ffile_open(out_file, "w");
  *error = 0;
  nodes_written = elements_written = 0;

  // Free field when the first GRID card is written with commas.
  std::string text;
  bool free_field = false;
  for (long i = 0; i < kNastranLineLimit && read_whole_line(input, text); ++i) {
    if (text.compare(0, 4, "GRID") == 0) {
      free_field = text.compare(0, 5, "GRID,") == 0;
      break;
    }
  }
  rewind(input);
  if (free_field) {
    if (!convert_free_field_on_threads(input, output))
      read_FreeField_format(input, output, input_name, output_name, error, card);
  } else {
    collect_fixed_grid_numbers(input);
    int state = 0;  // 0 none, 1 node block open, 2 element block open
    bool look_ahead = false;
    for (long iteration = 0; iteration < kNastranLineLimit; ++iteration) {
      if (look_ahead) {
        look_ahead = false;
      } else if (!read_card_line(input, card)) {
        break;
      }
      if (starts_with_name("GRID*", 5) || starts_with_name("GRID   *", 8)) {
        if (too_long(line_text)) {
          set_mesh_converter_error(error, 1, card, line_text, line_number, "line longer than 80 columns");
          break;
        }
        int number = field_int(8, 16);
        int cp = field_int(24, 16);
        double x1 = field_real(40, 16), x2 = field_real(56, 16);
        if (!check_cp(cp, error, card, number)) break;
        int width = 8;
        int r = data_continue(input, card, &width);
        if (r != 0) {
          set_mesh_converter_error(error, r, card, line_text, line_number,
                                   "continuation of node " + std::to_string(number) + " is missing");
          break;
        }
        double x3 = field_real(8, width);
        write_node(output, &state, number, cp, x1, x2, x3);
        continue;
      }
      if (starts_with_name("GRID", 4)) {
        if (too_long(line_text)) {
          set_mesh_converter_error(error, 1, card, line_text, line_number, "line longer than 80 columns");
          break;
        }
        int number = field_int(8, 8);
        int cp = field_int(16, 8);
        if (!check_cp(cp, error, card, number)) break;
        write_node(output, &state, number, cp, field_real(24, 8), field_real(32, 8), field_real(40, 8));
        continue;
      }
      int kind = -1;
      bool large = false;
      for (const CardName &c : large_elements)
        if (starts_with_name(c.name, c.length)) {
          kind = c.kind;
          large = true;
          break;
        }
      if (kind < 0)
        for (const CardName &c : small_elements)
          if (starts_with_name(c.name, c.length)) {
            kind = c.kind;
            break;
          }
      if (kind >= 0) {
        if (!convert_fixed_element(input, output, kind, large, &state, error, card, &look_ahead)) break;
        continue;
      }
      if (is_unsupported_element(line_text)) {
        set_mesh_converter_error(error, 1, card, line_text, line_number, unsupported_reason(line_text));
        break;
      }
    }
    if (*error == 0 && state != 0) VUZAV_write_terminator(output);
  }
  // An empty file, or one of other cards only, gives nothing at all. (Files
  // of nodes only are converted: deformed-mesh files are such files.)
  if (*error == 0 && nodes_written == 0 && elements_written == 0)
    set_mesh_converter_error(error, 1, card, "", 0,
                             "the file holds no GRID and no element card: it is empty or not a bulk data file");
  clear_defined_nodes();
  if (*error != 0) {
    // The run stops; what was written stays as it is.
    fflush(output);
    return;
  }
  ffile_close(in_file);
  ffile_close(out_file);
  FREE(&in_file->name);
  FREE(&in_file);
  FREE(&out_file->name);
  FREE(&out_file);
}

// ---------------------------------------------------------------- free field

namespace {

// Set when a node read meets a card name: the card was cut short and the
// next card's values would be taken for its nodes.
bool met_card_name = false;

int read_node_value() {
  const char *t = freeFormatReadString();
  if (isalpha(static_cast<unsigned char>(t[0]))) met_card_name = true;
  return static_cast<int>(strtol(t, nullptr, 10));
}

// Rule A: the next value, or the one after it when that is 0.
int take_rule_a() {
  int v = read_node_value();
  if (v == 0) v = read_node_value();
  return v;
}

// Rule B: the next value; when it is 0 (an empty field or a continuation
// mark) the rest of the line is dropped, the next line's first value (its
// mark) is dropped and the value after it is taken.
int take_rule_b() {
  int v = read_node_value();
  if (v == 0) {
    if (freeFormatReadLine() == nullptr) return 0;
    freeFormatReadString();
    v = read_node_value();
  }
  return v;
}

bool free_line_is(const char *name, int n) {
  const std::string &l = freeFormatCurrentLine();
  return equal_n_string(l.c_str(), name, n) != 0;
}

}  // namespace

// First pass of a free-field file: the node numbers of its GRID cards,
// then back to the file's start.
static void collect_free_grid_numbers(FILE *input) {
  clear_defined_nodes();
  freeFormatInit(input);
  while (freeFormatReadLine()) {
    if (!free_line_is("GRID", 4)) continue;
    freeFormatReadString();
    defined_nodes.push_back(freeFormatReadInt());
  }
  finish_defined_nodes();
  rewind(input);
}

// The node numbers of a free-field element card of the kind after its
// element and property numbers, in the native order; returns the native
// element code. A mass card (CONM2) takes its node from the property field.
// A six-node PENTA reads the next line to tell it from the fifteen-node one
// and leaves it to be read again (*look_ahead).
static int read_free_element_nodes(int kind, int *eid, int *pid, int *nodes, bool *look_ahead) {
  int code = 0;
  auto rule_a = [nodes](int from, int count) {
    for (int i = from; i < from + count; ++i) nodes[i] = take_rule_a();
  };
  auto rule_b = [nodes](int from, int count) {
    for (int i = from; i < from + count; ++i) nodes[i] = take_rule_b();
  };
  switch (kind) {
    case ROD:
      rule_a(0, 2);
      code = 102;
      break;
    case MASS:
      nodes[0] = freeFormatReadInt();
      code = 101;
      break;
    case CONM2:
      nodes[0] = *pid;
      *pid = *eid;
      *eid = 0;
      code = 101;
      break;
    case TRIA3:
      rule_a(0, 3);
      code = 203;
      break;
    case TRIA6: {
      // The six-node triangle is converted as in fixed field.
      rule_b(0, 6);
      to_native_order(nodes, kNastranTria6Order, 6);
      code = 206;
      break;
    }
    case QUAD4:
      rule_b(0, 4);
      code = 204;
      break;
    case QUAD8: {
      rule_b(0, 8);
      to_native_order(nodes, kNastranQuad8Order, 8);
      code = 208;
      break;
    }
    case TETRA: {
      rule_a(0, 4);
      const char *end = freeFormatReadString_CheckEnd();
      if (end[0] == '\0') {
        code = 304;
      } else {
        nodes[4] = static_cast<int>(strtol(end, nullptr, 10));
        rule_b(5, 5);
        code = 310;
      }
      break;
    }
    case PYRAM: {
      rule_a(0, 5);
      const char *end = freeFormatReadString_CheckEnd();
      if (end[0] == '\0') {
        code = 305;
      } else {
        nodes[5] = static_cast<int>(strtol(end, nullptr, 10));
        rule_b(6, 7);
        code = 313;
      }
      break;
    }
    case HEXA: {
      rule_b(0, 8);
      const char *end = freeFormatReadString_CheckEnd();
      if (end[0] == '\0') {
        code = 308;
      } else {
        nodes[8] = static_cast<int>(strtol(end, nullptr, 10));
        rule_b(9, 11);
        code = 320;
      }
      break;
    }
    case PENTA: {
      rule_a(0, 6);
      const char *end = freeFormatReadString_CheckEnd();
      if (end[0] != '\0') {
        nodes[6] = static_cast<int>(strtol(end, nullptr, 10));
        rule_b(7, 8);
        code = 315;
      } else {
        if (freeFormatReadLine() == nullptr) {
          code = 306;
        } else if (freeFormatCurrentLine().compare(0, 1, "C") == 0) {
          code = 306;
          *look_ahead = true;
        } else {
          rule_b(6, 9);
          code = 315;
        }
      }
      break;
    }
  }
  return code;
}

void read_FreeField_format(FILE *input, FILE *output, char *, char *, int *error, char *card) {
  *error = 0;
  collect_free_grid_numbers(input);

  freeFormatInit(input);
  int state = 0;
  bool look_ahead = false;
  int current_line = 0;  // number of the card's first line
  auto read_line = [&]() { return freeFormatReadLine() != nullptr; };
  for (long iteration = 0; iteration < kNastranLineLimit; ++iteration) {
    if (look_ahead) {
      look_ahead = false;
    } else {
      if (!read_line()) break;
    }
    if (freeFormatCurrentLine().compare(0, 1, "$") == 0) {
      if (!read_line()) break;
    }
    current_line = freeFormatLineNumber();
    met_card_name = false;
    std::string first_line = freeFormatCurrentLine();
    while (!first_line.empty() && (first_line.back() == '\n' || first_line.back() == '\r')) first_line.pop_back();
    snprintf(card, MESH_CONVERTER_CARD_SIZE, "%s", first_line.c_str());
    if (free_line_is("GRID", 4)) {
      freeFormatReadString();
      int number = freeFormatReadInt();
      int cp = freeFormatReadInt();
      double x1 = freeFormatReadDouble(), x2 = freeFormatReadDouble(), x3 = freeFormatReadDouble();
      if (cp != 0 && cp != 1) {
        set_mesh_converter_error(error, 1, card, first_line, current_line,
                                 "node " + std::to_string(number) + ": coordinate system " + std::to_string(cp) +
                                     " is not supported (only 0, the global frame, and 1, cylindrical about z)");
        break;
      }
      write_node(output, &state, number, cp, x1, x2, x3);
      continue;
    }
    int kind = -1;
    for (const CardName &c : small_elements)
      if (free_line_is(c.name, c.length)) {
        kind = c.kind;
        break;
      }
    if (kind < 0) {
      if (is_unsupported_element(first_line)) {
        set_mesh_converter_error(error, 1, card, first_line, current_line, unsupported_reason(first_line));
        break;
      }
      continue;
    }
    freeFormatReadString();
    int eid = freeFormatReadInt();
    int pid = freeFormatReadInt();
    if (pid <= 0) {
      set_mesh_converter_error(error, 1, card, first_line, current_line,
                               kind == CONM2 ? "mass card without a node" : "element without a property number");
      break;
    }
    int nodes[20] = {0};
    const int code = read_free_element_nodes(kind, &eid, &pid, nodes, &look_ahead);
    if (met_card_name) {
      set_mesh_converter_error(error, 1, card, first_line, current_line,
                               "element " + std::to_string(eid) + " is cut short: a card name stands where a node "
                               "number belongs");
      break;
    }
    if (!check_and_write(output, &state, eid, code, nodes, pid, error, card, first_line, current_line)) break;
  }
  clear_defined_nodes();
}
