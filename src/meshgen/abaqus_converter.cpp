// ABAQUS input to the native mesh text: the "*NODE," block and the
// "*ELEMENT," blocks; the element set ELSET=P<n> gives the material number n.
// Every other keyword block is passed over. The nodes must come first.
#include <cctype>
#include <cstring>
#include <string>

#include "core/text_input.h"
#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

namespace {

constexpr long kLineLimit = 100000000;
// An element line holds the element number and at most 15 node numbers.
constexpr int kNodesPerLine = 15;

struct AbaqusType {
  const char *name;
  int code;
};
const AbaqusType abaqus_types[] = {{"TYPE=B31", 102},  {"TYPE=S3", 203},   {"TYPE=S3R", 203},
                                   {"TYPE=S4", 204},   {"TYPE=S8R", 208},  {"TYPE=C3D4", 304},
                                   {"TYPE=C3D5", 305}, {"TYPE=C3D6", 306}, {"TYPE=C3D8", 308},
                                   {"TYPE=C3D20", 320}, {"TYPE=MASS", 101}};

// Native positions (from 1) of the quadratic faces and bricks.
const int kS8ROrder[8] = {1, 5, 2, 6, 3, 7, 4, 8};
const int kC3D20Order[20] = {1, 9, 2, 10, 3, 11, 4, 12, 13, 14, 15, 16, 5, 17, 6, 18, 7, 19, 8, 20};

bool begins(const char *line, const char *keyword) { return strncmp(line, keyword, strlen(keyword)) == 0; }

// The next line of a data block, comment lines ("**") passed over; null at
// the end of the file or at the keyword line that ends the block.
const char *next_data_line(const char **keyword_line) {
  const char *line;
  while ((line = freeFormatReadLine()) != nullptr && begins(line, "**")) {
  }
  *keyword_line = line;
  return line != nullptr && line[0] != '*' ? line : nullptr;
}

// The material number of an element set value: the integer at the start of
// the text after its first "P" (ELSET=P12 gives 12); 0 without one.
int material_of_set(const std::string &set) {
  size_t p = set.find('P');
  if (p == std::string::npos) return 0;
  long value = 0;
  for (size_t i = p + 1; i < set.size() && isdigit(static_cast<unsigned char>(set[i])); ++i) {
    value = value * 10 + (set[i] - '0');
    if (value > 2147483647L) return 0;  // no material number
  }
  return static_cast<int>(value);
}

class AbaqusReader {
 public:
  AbaqusReader(FILE *output, int *error, char *card) : output_(output), values_(error, card) {}

  void convert() {
    freeFormatReadLine();  // the heading
    const char *line = freeFormatReadLine();
    for (long iteration = 0; line != nullptr && values_.ok() && iteration < kLineLimit; ++iteration) {
      if (begins(line, "*NODE,"))
        line = node_block();
      else if (begins(line, "*ELEMENT,"))
        line = element_block();
      else if (!unread_keyword(line))
        line = freeFormatReadLine();
    }
    if (!values_.ok()) return;
    if (!nodes_read_) {
      values_.fail("the file holds no \"*NODE,\" block");
      return;
    }
    VUZAV_write_terminator(output_);
  }

 private:
  // The node and element keywords are read in upper case with their comma:
  // written otherwise they would lose the block.
  bool unread_keyword(const char *line) {
    std::string keyword(line, strcspn(line, ",\r\n"));
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    for (const char *k : {"*NODE", "*ELEMENT"})
      if (equal_string(keyword.c_str(), k))
        return !values_.fail("the keyword line is not read: the converter reads \"" + std::string(k) +
                             ",\" in upper case, followed by its comma");
    return false;
  }

  // Returns the line that ended the block (a keyword line) or null at the end
  // of the file or after an error.
  const char *node_block() {
    if (nodes_read_) {
      values_.fail("a second \"*NODE,\" block: the nodes must be given in one block");
      return nullptr;
    }
    nodes_read_ = true;
    VUZAV_write_GRID_header(output_);
    const char *line;
    while (next_data_line(&line) != nullptr) {
      if (values_.line_ended()) continue;  // an empty line
      int number;
      double xyz[3];
      if (!values_.line_int(&number, "the node number") || !values_.line_double(&xyz[0], "x") ||
          !values_.line_double(&xyz[1], "y") || !values_.line_double(&xyz[2], "z"))
        return nullptr;
      if (!values_.line_ended()) {
        values_.fail("node " + std::to_string(number) + " has more than three coordinates");
        return nullptr;
      }
      defined_.add(number);
      VUZAV_write_GRID(output_, number, xyz);
    }
    if (int twice = defined_.finish()) {
      values_.fail("node " + std::to_string(twice) + " is defined twice");
      return nullptr;
    }
    VUZAV_write_terminator(output_);
    VUZAV_write_CONC_header(output_);
    return line;
  }

  const char *element_block() {
    if (!nodes_read_) {
      values_.fail("elements before the \"*NODE,\" block: the nodes must come first (a node keyword without the "
                   "comma, \"*NODE\", does not start the node block)");
      return nullptr;
    }
    freeFormatReset();
    values_.line_skip("the keyword");
    std::string type_name = freeFormatReadString_CheckEnd();
    std::string set = freeFormatReadString_CheckEnd();
    const AbaqusType *type = nullptr;
    for (const AbaqusType &t : abaqus_types)
      if (equal_string(type_name.c_str(), t.name)) type = &t;
    if (type == nullptr) {
      values_.fail("element type \"" + type_name + "\" has no native element");
      return nullptr;
    }
    int material = material_of_set(set);
    if (material < 1) {
      values_.fail("the element set \"" + set + "\" gives no material number (ELSET=P followed by a number from 1)");
      return nullptr;
    }
    const int n = type->code % 100;
    const char *line;
    while (next_data_line(&line) != nullptr) {
      if (values_.line_ended()) continue;  // an empty line
      if (!element(type->code, n, material)) return nullptr;
    }
    return line;
  }

  bool element(int code, int n, int material) {
    int number;
    if (!values_.line_int(&number, "the element number")) return false;
    const std::string name = "element " + std::to_string(number);
    int listed[20], nodes[20];
    int on_line = 0;
    for (int i = 0; i < n; ++i) {
      if (on_line == kNodesPerLine || values_.line_ended()) {
        // A full line, or one ended by a comma, goes on at the next line.
        const std::string &text = freeFormatCurrentLine();
        size_t last = text.find_last_not_of(" \r\n");
        if (on_line < kNodesPerLine && (last == std::string::npos || text[last] != ','))
          return values_.fail(name + " has " + std::to_string(i) + " node numbers, its type needs " +
                              std::to_string(n));
        const char *keyword_line;
        if (next_data_line(&keyword_line) == nullptr)
          return values_.fail(name + " has " + std::to_string(i) + " node numbers, its type needs " +
                              std::to_string(n));
        on_line = 0;
      }
      if (!values_.line_int(&listed[i], "node " + std::to_string(i + 1) + " of " + name)) return false;
      ++on_line;
      if (!defined_.has(listed[i]))
        return values_.fail("node " + std::to_string(listed[i]) + " of " + name + " is not defined");
    }
    if (!values_.line_ended()) return values_.fail(name + " has more node numbers than its type takes");
    const int *order = code == 208 ? kS8ROrder : code == 320 ? kC3D20Order : nullptr;
    for (int i = 0; i < n; ++i) nodes[i] = order ? listed[order[i] - 1] : listed[i];
    VUZAV_write_CONC(output_, number, code, nodes, material);
    return true;
  }

  FILE *output_;
  FreeFormatValues values_;
  DefinedNodes defined_;
  bool nodes_read_ = false;
};

}  // namespace

void ABAQUS_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  ConverterFiles files(input_name, output_name);
  *error = 0;
  freeFormatInit(files.input);
  AbaqusReader(files.output, error, card).convert();
}
