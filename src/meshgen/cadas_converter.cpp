// CADAS mesh file to the native mesh text: a title line, the counts of nodes
// and elements, the node lines and the element records in fixed columns, the
// layout of the CADAS result files this system writes. The node lists are
// brought from the CADAS order of the writer into the native order.
#include <string>

#include "elements/element_types.h"
#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

const char HEDEXW[] = "EX8D";

namespace {

constexpr int kCadasCountLimit = 100000000;

// Native positions (from 1) of the faces whose CADAS order differs.
const int kQuad8Order[8] = {1, 5, 2, 6, 3, 7, 4, 8};
// Entry i names the listed position that is written at place i, so a list a b c d e f comes out as
// a d b e c f.
const int kTria6Order[6] = {1, 4, 2, 5, 3, 6};

// Reads strictly forward: title, counts, nodes, elements. The node numbers are collected while the
// nodes are converted and sorted by finish() before the first element is read, because the lookup
// of a node reference needs them sorted.
class CadasReader : FixedColumnLines {
 public:
  CadasReader(FILE *input, FILE *output, int *error, char *card)
      : FixedColumnLines(input, error, card), output_(output) {}

  void convert() {
    if (!expect_line("the title")) return;
    // The text at offset 76 of the title selects the wide coordinate fields. The length test comes
    // first, so that a short title simply means the narrow layout.
    const bool wide = line_.size() >= 80 && line_.compare(76, 4, HEDEXW) == 0;
    int nodes, elements;
    if (!expect_line("the counts") || !integer(0, &nodes, "the node count") ||
        !integer(8, &elements, "the element count"))
      return;
    if (nodes > kCadasCountLimit || elements > kCadasCountLimit) {
      fail("a count is larger than " + std::to_string(kCadasCountLimit));
      return;
    }
    VUZAV_write_GRID_header(output_);
    // The coordinates follow the 8-column node number, so they start at offsets 8, 21, 34 in the
    // narrow layout and 8, 32, 56 in the wide one.
    const int width = wide ? 24 : 13;
    for (int k = 0; k < nodes; ++k) {
      int number;
      double xyz[3];
      if (!expect_line("node line " + std::to_string(k + 1)) || !integer(0, &number, "the node number")) return;
      for (int c = 0; c < 3; ++c)
        if (!fixed_real(line_, 8 + c * width, width, &xyz[c])) {
          fail("coordinate " + std::to_string(c + 1) + " of node " + std::to_string(number) + " is not a number");
          return;
        }
      defined_.add(number);
      VUZAV_write_GRID(output_, number, xyz);
    }
    // Besides finding duplicates this call sorts the numbers, so it must stay after the last add()
    // and before the first element.
    if (int twice = defined_.finish()) {
      fail("node " + std::to_string(twice) + " is defined twice");
      return;
    }
    VUZAV_write_terminator(output_);
    VUZAV_write_CONC_header(output_);
    for (int m = 0; m < elements; ++m)
      if (!element(m, elements)) return;
    VUZAV_write_terminator(output_);
  }

 private:
  bool element(int m, int elements) {
    int number, type, material;
    if (!expect_line("element " + std::to_string(m + 1) + " of " + std::to_string(elements)) ||
        !integer(0, &number, "the element number") || !integer(8, &type, "the element type") ||
        !integer(16, &material, "the material number"))
      return false;
    const std::string name = "element " + std::to_string(number);
    // The last digit of the type is dropped, and the last two digits of the result are the node
    // count: 2081 gives code 208 with 8 nodes.
    const int code = type / 10;
    int listed[20], nodes[20];
    const _V_ELEMENT_TYPE *volume = nullptr;
    if (code > 300) {
      volume = get_v_element_type_of_VUZAV_type(static_cast<unsigned>(code));
      // Both order tables are used below, and the node count from the code must equal that of the
      // element type, since it is the length used to index them.
      if (volume == nullptr || volume->CADAS_nodes == nullptr || volume->VUZAV_nodes == nullptr ||
          volume->no_nodes != code % 100)
        return fail(name + ": CADAS type " + std::to_string(type) + " has no native element");
    } else if (code != 101 && code != 102 && code != 203 && code != 204 && code != 206 && code != 208) {
      return fail(name + ": CADAS type " + std::to_string(type) + " has no native element");
    }
    const int n = code % 100;
    for (int i = 0; i < n; ++i) {
      // A line holds nine node numbers in 8-column fields. The tenth node, i = 9, therefore reads
      // a new line and starts at column 0 again, and i = 10 is at column 8.
      if (i % 9 == 0 && !expect_line("the node numbers of " + name)) return false;
      if (!integer((i % 9) * 8, &listed[i], "node " + std::to_string(i + 1) + " of " + name)) return false;
      // A blank field reads as 0, so 0 stands for a node that was left out.
      if (listed[i] == 0) return fail("node " + std::to_string(i + 1) + " of " + name + " is missing");
      if (!defined_.has(listed[i]))
        return fail("node " + std::to_string(listed[i]) + " of " + name + " is not defined");
    }
    if (volume != nullptr) {
      // The writer lists internal node CADAS_nodes[i] at position i.
      int internal[32] = {0};
      // Two permutations in a row: the first brings the list into the internal order, the second
      // takes it from there into the native order. If CADAS_nodes[0] is 5, the first listed number
      // goes to internal[4], and it is written at each k where VUZAV_nodes[k] is 5.
      for (int i = 0; i < n; ++i) internal[volume->CADAS_nodes[i] - 1] = listed[i];
      for (int k = 0; k < n; ++k) nodes[k] = internal[volume->VUZAV_nodes[k] - 1];
    } else {
      const int *order = code == 208 ? kQuad8Order : code == 206 ? kTria6Order : nullptr;
      // Types without an order table, such as the 3- and 4-node faces, keep the order of the file.
      for (int i = 0; i < n; ++i) nodes[i] = order ? listed[order[i] - 1] : listed[i];
    }
    VUZAV_write_CONC(output_, number, code, nodes, material);
    return true;
  }

  // Fixes the field width at 8 for the number fields of this format; coordinates bypass it and
  // call fixed_real() with their own width.
  bool integer(int column, int *value, const std::string &what) {
    return FixedColumnLines::integer(column, 8, value, what);
  }

  FILE *output_;
  DefinedNodes defined_;
};

}  // namespace

void CADAS_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  ConverterFiles files(input_name, output_name);
  *error = 0;
  CadasReader(files.input, files.output, error, card).convert();
}
