// FEMAP neutral file to the native mesh text: the nodes of the 403 blocks in
// a first pass, the elements of the 404 blocks in a second; the property
// number becomes the material number. The file's version (header block 100)
// decides which optional values the records carry.
#include <cstring>
#include <string>

#include "elements/element_types.h"
#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

// read_version replaces it only when the file opens with a block 100. At 4.5 a node record carries
// its optional last value and an element record its four extra trailing ones, but none of those
// from extra_element_values.
double FEMAPVersionNo = 4.5;

namespace {

// Bounds the lines that pass counts in scanned_: those met between blocks and inside passed-over
// blocks, not the records it converts.
constexpr long kFemapLineLimit = 100000000;
constexpr int kSlots = 20;

// Compares the first five characters only, so the line end and trailing blanks do not matter.
bool is_delimiter(const char *line) { return strncmp(line, "   -1", 5) == 0; }

// The last two digits of code are the node count, which read_elements relies on. Topology 3 takes
// slots 0, 4, 1, 5, 2, 6 for code 206, 6 nodes, and leaves slot 3 out.
struct FaceTopology {
  int topology, code, count;
  int slots[8];
};
// Line, face and point topologies: the slots taken, in native order.
const FaceTopology face_topologies[] = {{0, 102, 2, {0, 1}},
                                       {2, 203, 3, {0, 1, 2}},
                                       {3, 206, 6, {0, 4, 1, 5, 2, 6}},
                                       {4, 204, 4, {0, 1, 2, 3}},
                                       {5, 208, 8, {0, 4, 1, 5, 2, 6, 3, 7}},
                                       {9, 101, 1, {0}}};

// Works through the one shared state of the free-format reader, so freeFormatInit must be called
// on the input before each pass. The order is pass(true), finish_nodes, pass(false): the element
// pass checks its references against the node numbers gathered and sorted before.
class FemapReader {
 public:
  FemapReader(FILE *output, int *error, char *card) : output_(output), values_(error, card) {}

  void read_version() {
    const char *line = freeFormatReadLine();
    // Block 100 counts only as the first block; without it the version stays as it was and no
    // error is recorded.
    if (line == nullptr || !is_delimiter(line)) return;
    line = freeFormatReadLine();
    if (line == nullptr || strncmp(line, "   100", 6) != 0) return;
    freeFormatReadLine();  // the title
    if (freeFormatReadLine() == nullptr) {
      values_.fail("the header block ends before the version");
      return;
    }
    double version;
    if (values_.line_double(&version, "the version")) FEMAPVersionNo = version;
  }

  // One pass over the blocks: 403 (nodes) or 404 (elements) are converted,
  // every other block is passed over.
  void pass(bool nodes) {
    const char *line;
    while (values_.ok() && scanned_ < kFemapLineLimit && (line = freeFormatReadLine()) != nullptr) {
      ++scanned_;
      if (!is_delimiter(line)) continue;
      // read_nodes, read_elements and the skipping loop below consume the closing delimiter of
      // their block, so the next delimiter met by this loop opens a block and the line after it is
      // the block's id.
      const char *id = freeFormatReadLine();
      if (id == nullptr) return;
      if (nodes && strncmp(id, "   403", 6) == 0)
        read_nodes();
      else if (!nodes && strncmp(id, "   404", 6) == 0)
        read_elements();
      else if (!is_delimiter(id))
        while ((line = freeFormatReadLine()) != nullptr && !is_delimiter(line)) ++scanned_;
    }
  }

  bool finish_nodes() {
    if (int twice = defined_.finish()) return values_.fail("node " + std::to_string(twice) + " is defined twice");
    return true;
  }

 private:
  // Values of a record that runs over several lines: a record reaching the
  // block's closing delimiter was cut short.
  bool record_value(const std::string &what) {
    // Tested after each value, because the reader moves to the next line by itself and -1 is a
    // valid integer: the closing delimiter would otherwise be taken as data.
    if (is_delimiter(freeFormatCurrentLine().c_str()) && freeFormatLineNumber() != record_line_)
      return values_.fail("the record ends before " + what);
    return true;
  }
  bool take_int(int *value, const std::string &what) {
    return values_.read_int(value, what) && record_value(what);
  }
  bool take_double(double *value, const std::string &what) {
    return values_.read_double(value, what) && record_value(what);
  }
  bool skip(int count, const std::string &what) {
    for (int i = 0; i < count; ++i)
      if (!values_.skip(what) || !record_value(what)) return false;
    return true;
  }
  // A record that runs over several lines ends with its last line: values
  // left there show that it took the first values of the next record.
  bool record_end(const std::string &name) {
    // Judged only for a record that left its first line. Values left over on a one-line record are
    // accepted, and the next freeFormatReadLine drops them.
    if (freeFormatLineNumber() != record_line_ && freeFormatLineHasMore())
      return values_.fail(name + " has fewer values than a record of version " + version_text() +
                          ": it runs into the next record");
    return true;
  }
  static std::string version_text() {
    char text[32];
    snprintf(text, sizeof text, "%g", FEMAPVersionNo);
    return text;
  }

  void read_nodes() {
    const char *line;
    while ((line = freeFormatReadLine()) != nullptr && !is_delimiter(line)) {
      if (values_.line_ended()) continue;  // an empty line
      // Must be set before the first take_int, since record_value and record_end compare against
      // it.
      record_line_ = freeFormatLineNumber();
      int number;
      double xyz[3];
      // The coordinates are values 12 to 14 of the record: the number, 10 skipped values, then x,
      // y and z. Above version 4.41 a 15th value follows.
      if (!take_int(&number, "the node number") || !skip(10, "the values of node " + std::to_string(number)) ||
          !take_double(&xyz[0], "x") || !take_double(&xyz[1], "y") || !take_double(&xyz[2], "z"))
        return;
      if (FEMAPVersionNo > 4.41 && !skip(1, "the last value of node " + std::to_string(number))) return;
      if (!record_end("node " + std::to_string(number))) return;
      defined_.add(number);
      VUZAV_write_GRID(output_, number, xyz);
    }
  }

  void read_elements() {
    const char *line;
    while (values_.ok() && (line = freeFormatReadLine()) != nullptr && !is_delimiter(line)) {
      if (values_.line_ended()) continue;
      record_line_ = freeFormatLineNumber();
      // Kept now because the reader replaces its line as the record runs on, while the checks come
      // after the whole record.
      const std::string first_line = current_line_text();
      int number, property, topology, slot[kSlots];
      if (!take_int(&number, "the element number")) return;
      const std::string name = "element " + std::to_string(number);
      // The property is value 3 and the topology value 5. With the 20 slots and the trailing
      // values, a record of version 4.5 has 5 + 3 + 20 + 25 = 53 values and one of version 8 has
      // 58.
      if (!skip(1, "the values of " + name) || !take_int(&property, "the property number of " + name) ||
          !skip(1, "the values of " + name) || !take_int(&topology, "the topology of " + name) ||
          !skip(3 + extra_element_values(), "the values of " + name))
        return;
      // All 20 slots are read whatever the topology, which keeps the count of values right;
      // map_topology picks the ones in use.
      for (int s = 0; s < kSlots; ++s)
        if (!take_int(&slot[s], "node slot " + std::to_string(s) + " of " + name)) return;
      if (!skip(21 + (FEMAPVersionNo > 4.1 ? 4 : 0), "the values of " + name) || !record_end(name)) return;
      // Errors below name the element's first line.
      auto fail = [&](const std::string &reason) { values_.fail_at(first_line, record_line_, reason); };
      if (property < 1) return fail(name + " has no property number (from 1)");
      int nodes[kSlots];
      int code = 0;
      if (!map_topology(topology, slot, nodes, &code)) return fail(name + ": topology " + std::to_string(topology) +
                                                                  " has no native element");
      // Code 208 asks for 8 nodes; a number below 1 is taken as an empty slot.
      for (int i = 0; i < code % 100; ++i) {
        if (nodes[i] < 1) return fail(name + " lacks a node its topology needs");
        if (!defined_.has(nodes[i]))
          return fail("node " + std::to_string(nodes[i]) + " of " + name + " is not defined");
      }
      VUZAV_write_CONC(output_, number, code, nodes, property);
    }
  }

  // The steps add up: version 8 gives 1 + 3 + 1 = 5 and version 12 gives 19.
  static int extra_element_values() {
    const double v = FEMAPVersionNo;
    return (v >= 5.0 ? 1 : 0) + (v >= 6.0 ? 3 : 0) + (v >= 8.0 ? 1 : 0) + (v >= 11.0 ? 1 : 0) + (v >= 12.0 ? 13 : 0);
  }

  // The table is tried first, then the volume element types; a type that lacks either node order
  // is refused.
  static bool map_topology(int topology, const int *slot, int *nodes, int *code) {
    for (const FaceTopology &f : face_topologies)
      if (f.topology == topology) {
        for (int i = 0; i < f.count; ++i) nodes[i] = slot[f.slots[i]];
        *code = f.code;
        return true;
      }
    // Tested before the cast, which would turn -1 into a huge unsigned number.
    if (topology < 0) return false;
    _V_ELEMENT_TYPE *type = get_v_element_type_of_FEMAP_topology(static_cast<unsigned>(topology));
    if (type == nullptr || type->FEMAP_nodes == nullptr || type->VUZAV_nodes == nullptr) return false;
    if (!reorder_V_element_nodes(type, type->FEMAP_nodes, kSlots, slot, nodes)) return false;
    *code = type->VUZAV_type;
    return true;
  }

  FILE *output_;
  FreeFormatValues values_;
  DefinedNodes defined_;
  long scanned_ = 0;
  int record_line_ = 0;
};

}  // namespace

// Reads the input for the version, the nodes and the elements in turn. Each restart needs both
// rewind, which moves the file, and freeFormatInit, which drops the buffered line and resets the
// line number. After an error the output is left incomplete, so callers must look at *error.
void FEMAP_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  ConverterFiles files(input_name, output_name);
  *error = 0;
  freeFormatInit(files.input);
  FemapReader reader(files.output, error, card);
  reader.read_version();
  if (*error != 0) return;
  VUZAV_write_GRID_header(files.output);
  rewind(files.input);
  freeFormatInit(files.input);
  reader.pass(true);
  if (*error != 0 || !reader.finish_nodes()) return;
  VUZAV_write_terminator(files.output);
  rewind(files.input);
  freeFormatInit(files.input);
  VUZAV_write_CONC_header(files.output);
  reader.pass(false);
  if (*error != 0) return;
  VUZAV_write_terminator(files.output);
}
