// ADVENTURE TetMesh file to the native mesh text: 4-node tetrahedra with
// nodes and elements numbered implicitly from 0 (written from 1); the
// number of the subdomain group that lists an element is its material.
#include <string>
#include <vector>

#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

namespace {

// Upper bound for each count read. It is tested before a count drives a loop or sizes the material
// table, and it keeps the numbers written as index + 1 inside int.
constexpr int kAdventureCountLimit = 100000000;

// Works in two passes, because the groups that give an element its material stand after the
// element lines. first_pass() skips the elements, writes the nodes and collects the materials;
// elements() then needs the input back at its start, and uses the counts and the table that
// first_pass() left.
class AdventureReader {
 public:
  AdventureReader(FILE *output, int *error, char *card) : output_(output), values_(error, card) {}

  // Counts stand alone on their line, every record starts a new line.
  bool count_line(int *count, const std::string &what) {
    if (!next_line(what)) return false;
    return values_.count(count, kAdventureCountLimit, what) && line_done(what);
  }

  bool next_line(const std::string &what) {
    if (freeFormatReadLine() == nullptr) return values_.fail("the file ends before " + what);
    return true;
  }

  bool line_done(const std::string &what) {
    if (!values_.line_ended()) return values_.fail("the line of " + what + " holds more values");
    return true;
  }

  void first_pass() {
    if (!count_line(&elements_, "the element count")) return;
    // The element lines are only stepped over here; their node numbers are checked in elements(),
    // once the node count is known.
    for (int i = 0; i < elements_; ++i)
      if (!next_line("element " + std::to_string(i))) return;
    VUZAV_write_GRID_header(output_);
    if (!count_line(&nodes_, "the node count")) return;
    for (int k = 0; k < nodes_; ++k) {
      const std::string name = "node " + std::to_string(k);
      double xyz[3];
      if (!next_line(name) || !values_.line_double(&xyz[0], "x of " + name) ||
          !values_.line_double(&xyz[1], "y of " + name) || !values_.line_double(&xyz[2], "z of " + name) ||
          !line_done(name))
        return;
      VUZAV_write_GRID(output_, k + 1, xyz);
    }
    VUZAV_write_terminator(output_);
    int groups;
    if (!count_line(&groups, "the group count")) return;
    // An element that no group lists keeps material 0, since groups are numbered from 1.
    material_.assign(static_cast<size_t>(elements_), 0);
    for (int g = 1; g <= groups; ++g) {
      int listed;
      const std::string group = "group " + std::to_string(g);
      if (!count_line(&listed, "the element count of " + group)) return;
      for (int j = 0; j < listed; ++j) {
        int index;
        if (!next_line("an element of " + group) || !values_.line_int(&index, "an element of " + group) ||
            !line_done("an element of " + group))
          return;
        // The index is tested before it is used as a subscript of the material table.
        if (index < 0 || index >= elements_) {
          values_.fail("element " + std::to_string(index) + " of " + group + " is outside 0 .. " +
                       std::to_string(elements_ - 1));
          return;
        }
        // An element listed by several groups ends with the number of the last one.
        material_[static_cast<size_t>(index)] = g;
      }
    }
  }

  void elements() {
    int count;
    // Read again only to get past its line; the loop below runs on the count of the first pass,
    // which also sized the material table.
    if (!count_line(&count, "the element count")) return;
    VUZAV_write_CONC_header(output_);
    for (int i = 1; i <= elements_; ++i) {
      const std::string name = "element " + std::to_string(i - 1);
      if (!next_line(name)) return;
      int nodes[4];
      for (int &node : nodes) {
        if (!values_.line_int(&node, "a node of " + name)) return;
        if (node < 0 || node >= nodes_) {
          values_.fail("node " + std::to_string(node) + " of " + name + " is outside 0 .. " +
                       std::to_string(nodes_ - 1));
          return;
        }
        // The input counts nodes from 0 and the output from 1, so the list 0 3 7 9 is written as 1
        // 4 8 10.
        ++node;
      }
      if (!line_done(name)) return;
      VUZAV_write_CONC(output_, i, 304, nodes, material_[static_cast<size_t>(i - 1)]);
    }
    VUZAV_write_terminator(output_);
  }

 private:
  FILE *output_;
  FreeFormatValues values_;
  int elements_ = 0, nodes_ = 0;
  std::vector<int> material_;  // "property_ids of v_elements"
};

}  // namespace

void Adventture_TetMesh_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  ConverterFiles files(input_name, output_name);
  *error = 0;
  AdventureReader reader(files.output, error, card);
  freeFormatInit(files.input);
  reader.first_pass();
  // Without a complete first pass the node count and materials cannot be relied on. The output may
  // already hold part of the node section by then.
  if (*error != 0) return;
  rewind(files.input);
  // The stream was moved back behind the free-format reader, so the reader is set up again before
  // the second pass.
  freeFormatInit(files.input);
  reader.elements();
}
