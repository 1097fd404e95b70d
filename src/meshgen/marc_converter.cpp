// MSC Marc input to the native mesh text: the "coordinates" blocks give the
// nodes and the "connectivity" blocks the elements, one material number per
// block. readNodeConnection reads the "servo link" ties of the same file
// during pre-processing and joins the tied nodes with their retained nodes.
#include <cctype>
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/text_input.h"
#include "mesh/topology_services.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

int *periodic_nodes = nullptr;

namespace {

constexpr long kMarcLineLimit = 100000000;
constexpr int kMarcCountLimit = 100000000;

bool marc_begins(const char *line, const char *keyword) { return strncmp(line, keyword, strlen(keyword)) == 0; }
bool is_coordinates(const char *line) { return marc_begins(line, "coordinates"); }
bool is_connectivity(const char *line) { return marc_begins(line, "connectivity"); }
// A line whose first character that is not a blank is a letter names an
// option block: it ends a block of data lines.
bool is_keyword_line(const char *line) {
  while (*line == ' ') ++line;
  return isalpha(static_cast<unsigned char>(*line)) != 0;
}

struct MarcType {
  int type, code;
  int order[20];  // native positions, from 1; empty for the order read
};
const MarcType marc_types[] = {
    {111, 204, {}},
    {113, 308, {}},
    {133, 310, {1, 5, 2, 6, 3, 7, 8, 9, 10, 4}},
    {228, 203, {}},
    {229, 304, {}},
    {230, 304, {}},
    {231, 304, {}},
    {232, 304, {}},
    {235, 304, {}},
    {233, 310, {1, 5, 2, 6, 3, 7, 8, 9, 10, 4}},
    {234, 208, {1, 5, 2, 6, 3, 7, 4, 8}},
    {236, 320, {1, 9, 2, 10, 3, 11, 4, 12, 13, 14, 15, 16, 5, 17, 6, 18, 7, 19, 8, 20}},
    {237, 306, {}},
};

class MarcReader {
 public:
  MarcReader(FILE *output, int *error, char *card) : output_(output), values_(error, card) {}

  // First pass: the node numbers of the coordinates blocks.
  void collect_nodes() {
    freeFormatReadLine();  // the title
    const char *line = freeFormatReadLine();
    while (line != nullptr && values_.ok()) {
      if (!is_coordinates(line)) {
        line = freeFormatReadLine();
        continue;
      }
      int count;
      if (!coordinates_header(&count)) return;
      for (int k = 0; k < count; ++k) {
        if (!node_line(k, count)) return;
        int number;
        if (!values_.line_int(&number, "the node number")) return;
        defined_.add(number);
      }
      line = freeFormatReadLine();
    }
    if (values_.ok())
      if (int twice = defined_.finish()) values_.fail("node " + std::to_string(twice) + " is defined twice");
  }

  void convert() {
    freeFormatReadLine();  // the title
    const char *line = freeFormatReadLine();
    // The element block is open between a CONC header and the terminator
    // that a coordinates block writes first: a connectivity block after a
    // coordinates block opens a new one, so that its elements are read.
    bool conc_open = false;
    for (long iteration = 0; line != nullptr && values_.ok() && iteration < kMarcLineLimit; ++iteration) {
      if (is_connectivity(line)) {
        if (!conc_open) VUZAV_write_CONC_header(output_);
        conc_open = true;
        while (line != nullptr && values_.ok() && is_connectivity(line)) {
          int material;
          freeFormatReset();
          if (!values_.skip("the keyword") || !skip(5, "the values of the connectivity block") ||
              !values_.read_int(&material, "the material number of the connectivity block"))
            return;
          if (material < 1) {
            values_.fail("the material number of a connectivity block must be at least 1");
            return;
          }
          line = read_elements(material);
        }
      } else if (is_coordinates(line)) {
        VUZAV_write_terminator(output_);
        conc_open = false;
        VUZAV_write_GRID_header(output_);
        int count;
        if (!coordinates_header(&count)) return;
        for (int k = 0; k < count; ++k) {
          if (!node_line(k, count)) return;
          int number;
          double xyz[3];
          if (!values_.line_int(&number, "the node number") || !values_.line_double(&xyz[0], "x") ||
              !values_.line_double(&xyz[1], "y") || !values_.line_double(&xyz[2], "z"))
            return;
          if (!values_.line_ended()) {
            values_.fail("node " + std::to_string(number) + " has more than three coordinates");
            return;
          }
          VUZAV_write_GRID(output_, number, xyz);
        }
        VUZAV_write_terminator(output_);
        line = freeFormatReadLine();
      } else if (!unread_keyword(line)) {
        line = freeFormatReadLine();
      }
    }
    if (values_.ok()) VUZAV_write_terminator(output_);
  }

 private:
  bool skip(int count, const std::string &what) {
    for (int i = 0; i < count; ++i)
      if (!values_.skip(what)) return false;
    return true;
  }

  // The block keywords are read in lower case: written otherwise they would
  // lose the block.
  bool unread_keyword(const char *line) {
    std::string word(line, strcspn(line, " ,\r\n"));
    for (const char *k : {"coordinates", "connectivity"})
      if (equal_string(word.c_str(), k))
        return !values_.fail("the keyword line is not read: the converter reads \"" + std::string(k) +
                             "\" in lower case");
    return false;
  }

  bool coordinates_header(int *count) {
    freeFormatReset();
    return values_.skip("the keyword") && values_.skip("the values of the coordinates block") &&
           values_.count(count, kMarcCountLimit, "the node count");
  }

  // Reads node line k of count.
  bool node_line(int k, int count) {
    if (freeFormatReadLine() == nullptr)
      return values_.fail("the file ends after " + std::to_string(k) + " of the " + std::to_string(count) +
                          " nodes of the coordinates block");
    return true;
  }

  // The element lines of one connectivity block; returns the line that ended
  // it, or null at the end of the file or after an error.
  const char *read_elements(int material) {
    const char *line;
    while ((line = freeFormatReadLine()) != nullptr) {
      if (is_keyword_line(line)) return line;
      if (values_.line_ended()) continue;  // an empty line
      const int first = freeFormatLineNumber();
      const std::string first_line = current_line_text();
      int number, type;
      if (!values_.line_int(&number, "the element number") || !values_.line_int(&type, "the element type"))
        return nullptr;
      const std::string name = "element " + std::to_string(number);
      const MarcType *t = nullptr;
      for (const MarcType &m : marc_types)
        if (m.type == type) t = &m;
      if (t == nullptr) {
        values_.fail(name + ": Marc element type " + std::to_string(type) + " has no native element");
        return nullptr;
      }
      const int n = t->code % 100;
      int listed[20], nodes[20];
      for (int i = 0; i < n; ++i) {
        // A list that a line does not hold goes on at the next line, which
        // is no keyword line.
        while (values_.line_ended()) {
          const char *next = freeFormatReadLine();
          if (next == nullptr || is_keyword_line(next)) {
            values_.fail(name + " has " + std::to_string(i) + " node numbers, its type needs " + std::to_string(n));
            return nullptr;
          }
        }
        if (!values_.line_int(&listed[i], "node " + std::to_string(i + 1) + " of " + name)) return nullptr;
        if (!defined_.has(listed[i])) {
          values_.fail_at(first_line, first,
                          "node " + std::to_string(listed[i]) + " of " + name + " is not defined");
          return nullptr;
        }
      }
      if (!values_.line_ended()) {
        values_.fail(name + " has more node numbers than its type takes");
        return nullptr;
      }
      for (int i = 0; i < n; ++i) nodes[i] = t->order[0] != 0 ? listed[t->order[i] - 1] : listed[i];
      VUZAV_write_CONC(output_, number, t->code, nodes, material);
    }
    return nullptr;
  }

  FILE *output_;
  FreeFormatValues values_;
  DefinedNodes defined_;
};

}  // namespace

void MARC_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  ConverterFiles files(input_name, output_name);
  *error = 0;
  MarcReader reader(files.output, error, card);
  freeFormatInit(files.input);
  reader.collect_nodes();
  if (*error != 0) return;
  rewind(files.input);
  freeFormatInit(files.input);
  reader.convert();
}

// ---------------------------------------------------------------- servo links

namespace {

[[noreturn]] void tie_error(const char *file, const std::string &reason) {
  error_message("**** Error in File %s near data ****\n** CARD ** %s\n** LINE ** %d: %s\n", file,
                current_line_text().c_str(), freeFormatLineNumber(), reason.c_str());
  EXIT(1);
}

}  // namespace

int *readNodeConnection(_CYCLIC *cyclic, int node_count, _NODE *nodes) {
  // The Marc file of the first mesh model (a later conversion, of a
  // deformed mesh's nodes, does not replace it).
  const char *name = input_mesh_file_type.model_file_name != nullptr ? input_mesh_file_type.model_file_name
                                                                     : input_mesh_file_type.input_file_name;
  _FFILE *file = ffile_create(name, FFILE_TEXT);
  FILE *input = ffile_open(file, "r");
  freeFormatInit(input);
  FREE(&periodic_nodes, "periodic_nodes");
  periodic_nodes = int_allocate(static_cast<unsigned long>(node_count > 0 ? node_count : 1), "periodic_nodes");
  int error = 0;
  char card[MESH_CONVERTER_CARD_SIZE];
  FreeFormatValues values(&error, card);
  auto node_of = [&](int number, const std::string &what) -> _NODE * {
    _NODE *node = lookup_node(nodes, node_count, number);
    if (node == nullptr) tie_error(name, what + " " + std::to_string(number) + " is not a node of the mesh");
    return node;
  };
  auto check = [&]() {
    if (error != 0) tie_error(name, mesh_converter_error_reason);
  };
  int ties = 0;
  freeFormatReadLine();  // the title
  const char *line;
  for (long scanned = 0; scanned < kMarcLineLimit && (line = freeFormatReadLine()) != nullptr; ++scanned) {
    if (!marc_begins(line, "servo link")) continue;
    int count;
    values.skip("the keyword");
    values.skip("the keyword");
    values.count(&count, kMarcCountLimit, "the number of ties");
    check();
    for (int t = 0; t < count; ++t) {
      if (freeFormatReadLine() == nullptr) break;
      int terms, tied_number;
      values.line_int(&terms, "the number of retained terms");
      values.line_skip("the degree of freedom");
      values.line_int(&tied_number, "the tied node");
      check();
      _NODE *tied = node_of(tied_number, "the tied node");
      periodic_nodes[tied - nodes] = 1;
      if (terms >= 1) {
        if (terms > node_count) tie_error(name, "a tie has more retained terms than the mesh has nodes");
        for (int m = 0; m < terms; ++m) {
          int retained_number;
          values.skip("the degree of freedom of a retained term");
          values.read_int(&retained_number, "the retained node");
          check();
          _NODE *retained = node_of(retained_number, "the retained node");
          periodic_nodes[retained - nodes] = 2;
          add_cyclic_node(tied, retained, cyclic, 0, 1);
          add_cyclic_node(retained, tied, cyclic, 0, 1);
        }
        if (freeFormatReadLine() == nullptr) tie_error(name, "the file ends before the coefficients of a tie");
        freeFormatReset();
        for (int m = 0; m < terms; ++m) {
          double coefficient;
          values.read_double(&coefficient, "a coefficient of a tie");
          check();
        }
      } else if (freeFormatReadLine() == nullptr) {
        break;
      }
      ++ties;
    }
  }
  if (ffile_check != nullptr && ffile_check->fp != nullptr)
    fprintf(ffile_check->fp, "no nodes in servo link = %d\n", ties);
  ffile_close(file);
  FREE(&file->name);
  FREE(&file);
  return periodic_nodes;
}
