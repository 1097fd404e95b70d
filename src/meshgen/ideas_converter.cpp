// I-DEAS universal file to the native mesh text: the node datasets (15, 781,
// 2411) in a first pass and the element datasets (780, 2412) in a second,
// each node and element written as soon as it is decoded.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/files.h"
#include "core/text_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"
#include "formats/vuzav_writer.h"

// Becomes 1 when a line of dataset 151 starts with TOSCA. The node pass sets it and the element
// pass reads it, so the mark works even if dataset 151 follows the elements in the file.
int reverseElementFlag = 0;

namespace {

// Bounds the search for delimiters over both passes together. Reaching it looks like the end of
// the file to the passes and raises no error.
constexpr long kScanLimit = 100000000;

// Maps an FE descriptor number to the native element code and its number of node labels. labels
// may not exceed 20, the size of the node buffer in read_element_records.
struct IdeasDescriptor {
  int fe;
  int code;
  int labels;
  bool in_780;
};
const IdeasDescriptor ideas_descriptors[] = {{11, 102, 2, true},   {21, 102, 2, true},   {91, 203, 3, true},
                                  {94, 204, 4, true},   {95, 208, 8, true},   {111, 304, 4, true},
                                  {112, 306, 6, true},  {113, 305, 5, true},  {115, 308, 8, true},
                                  {116, 320, 20, true}, {118, 310, 10, false}, {161, 101, 1, true}};

// A descriptor not allowed in dataset 780 counts as unknown there: 118 is found for dataset 2412
// but gives null for 780.
const IdeasDescriptor *find_descriptor(int fe, bool dataset_780) {
  for (const IdeasDescriptor &d : ideas_descriptors)
    if (d.fe == fe && (d.in_780 || !dataset_780)) return &d;
  return nullptr;
}

// Reading state shared by both passes. After fail has set stopped, the passes start no further
// dataset.
struct Reader {
  FILE *input = nullptr;
  char *card = nullptr;
  int *error = nullptr;
  std::string line;
  int line_number = 0;
  long scanned = 0;  // lines passed over while looking for a delimiter, both passes
  bool stopped = false;

  bool read() {
    if (!read_whole_line(input, line)) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    ++line_number;
    // Keeps the caller's card equal to the current line, cut to its size; the caller must supply
    // MESH_CONVERTER_CARD_SIZE characters.
    snprintf(card, MESH_CONVERTER_CARD_SIZE, "%s", line.c_str());
    return true;
  }
  // Compares just the first six columns, so text after them does not matter, while a shorter line
  // never matches.
  bool is_delimiter() const { return line.compare(0, 6, "    -1") == 0; }
  bool is_blank() const { return line.find_first_not_of(" \t") == std::string::npos; }
  int field_int(int column, int width) const { return int_read(line.c_str(), column, width); }
  double field_real(int column, int width) const { return real_read(line.c_str(), column, width); }
  void fail(const std::string &reason) {
    set_mesh_converter_error(error, 1, card, line, line_number, reason);
    stopped = true;
  }
  // Trailing blanks do not count: a line is refused once a character other than a blank or tab
  // stands in column 81 or later.
  bool check_length() {
    size_t end = line.find_last_not_of(" \t");
    if (end != std::string::npos && end + 1 > 80) {
      fail("record longer than 80 columns");
      return false;
    }
    return true;
  }
};

// Finds the next dataset; returns its name line's first six characters, or
// an empty text at the end of the file.
std::string next_dataset(Reader &r) {
  while (true) {
    if (r.scanned >= kScanLimit) return "";
    if (!r.read()) return "";
    ++r.scanned;
    if (!r.is_delimiter()) continue;
    if (!r.read()) return "";
    // After a dataset that was not read to its end, the delimiter found is the closing one and the
    // next line opens the following dataset, so one more line is needed to reach the name.
    if (r.is_delimiter() && !r.read()) return "";
    std::string name = r.line.substr(0, std::min<size_t>(6, r.line.size()));
    // Pads short names to six characters, so callers can compare fixed texts and an empty result
    // can only mean the end.
    name.resize(6, ' ');
    return name;
  }
}

// Leaves a dataset that the pass does not decode: the lines after its name
// up to and including the first one that is not blank.
void pass_over(Reader &r) {
  // The remaining lines are left to next_dataset, which counts them against the scan limit.
  while (r.read())
    if (!r.is_blank()) return;
}

// Labels gathered by the node pass. They must be sorted before node_known searches them;
// duplicates do no harm.
std::vector<int> node_labels;

void node_pass(Reader &r, FILE *output) {
  VUZAV_write_GRID_header(output);
  while (!r.stopped) {
    std::string name = next_dataset(r);
    if (name.empty()) return;
    if (name == "    15") {
      // Dataset 15 holds a node in one record, while 781 and 2411 use two: the label, then three
      // coordinates of 25 columns.
      while (r.read() && !r.is_delimiter()) {
        if (!r.check_length()) return;
        double xyz[3] = {r.field_real(40, 13), r.field_real(53, 13), r.field_real(66, 13)};
        int label = r.field_int(0, 10);
        node_labels.push_back(label);
        VUZAV_write_GRID(output, label, xyz);
      }
    } else if (name == "   781" || name == "  2411") {
      while (r.read() && !r.is_delimiter()) {
        if (!r.check_length()) return;
        int label = r.field_int(0, 10);
        if (!r.read()) {
          r.fail("node " + std::to_string(label) + " has no coordinate record");
          return;
        }
        if (!r.check_length()) return;
        double xyz[3] = {r.field_real(0, 25), r.field_real(25, 25), r.field_real(50, 25)};
        node_labels.push_back(label);
        VUZAV_write_GRID(output, label, xyz);
      }
    } else if (name == "   151") {
      while (r.read() && !r.is_delimiter()) {
        if (r.line.compare(0, 5, "TOSCA") == 0) {
          reverseElementFlag = 1;
          // Leaves the dataset before its closing delimiter, which next_dataset copes with.
          break;
        }
      }
    } else {
      pass_over(r);
    }
  }
}

// With no node labels at all, the check is dropped and any label passes.
bool node_known(int label) {
  return node_labels.empty() || std::binary_search(node_labels.begin(), node_labels.end(), label);
}

// Records of one element dataset (780 or 2412) up to its end delimiter.
void read_element_records(Reader &r, FILE *output, bool dataset_780) {
  static const int reverse_308[8] = {1, 4, 3, 2, 5, 8, 7, 6};
  static const int reverse_320[20] = {1, 8, 7, 6, 5, 4, 3, 2, 9, 12, 11, 10, 13, 20, 19, 18, 17, 16, 15, 14};
  while (r.read() && !r.is_delimiter()) {
    if (!r.check_length()) return;
    std::string record1 = r.line;
    int record1_number = r.line_number;
    int label = r.field_int(0, 10);
    int fe = r.field_int(10, 10);
    // The two datasets keep material and node count in different columns of the first record.
    int material = dataset_780 ? r.field_int(50, 10) : r.field_int(30, 10);
    int count_field = dataset_780 ? r.field_int(70, 10) : r.field_int(50, 10);
    if (material < 1) {
      r.fail("element " + std::to_string(label) + " has no material number");
      return;
    }
    const IdeasDescriptor *d = find_descriptor(fe, dataset_780);
    if (d == nullptr) {
      r.fail("element " + std::to_string(label) + ": FE descriptor " + std::to_string(fe) +
             " has no native element");
      return;
    }
    // A count of 0 is accepted, and the descriptor's own count is used instead.
    if (count_field != 0 && count_field != d->labels) {
      r.fail("element " + std::to_string(label) + ": " + std::to_string(count_field) + " nodes given, " +
             std::to_string(d->labels) + " expected for FE descriptor " + std::to_string(fe));
      return;
    }
    // Descriptors 11 and 21 have an extra record before their node labels; it is read and dropped.
    if ((fe == 11 || fe == 21) && !r.read()) {
      r.fail("element " + std::to_string(label) + " ends with the file");
      return;
    }
    int nodes[20] = {0};
    for (int i = 0; i < d->labels; ++i) {
      // A record holds up to eight labels of ten columns. An element with 20 labels reads new
      // records at i = 0, 8 and 16, and label i = 17 starts at column offset 10.
      if (i % 8 == 0) {
        if (!r.read() || r.is_delimiter()) {
          r.fail("element " + std::to_string(label) + " has fewer node labels than its FE descriptor needs");
          return;
        }
        if (!r.check_length()) return;
      }
      nodes[i] = r.field_int((i % 8) * 10, 10);
      if (nodes[i] <= 0 || !node_known(nodes[i])) {
        r.fail("element " + std::to_string(label) + ": node " + std::to_string(nodes[i]) + " is not defined");
        return;
      }
    }
    // Reverses the direction of each ring of nodes but keeps its first node. Labels 10, 20, 30, 40
    // of a bottom face become 10, 40, 30, 20. The copy is needed because nodes is overwritten in
    // place.
    if (!dataset_780 && reverseElementFlag == 1 && (d->code == 308 || d->code == 320)) {
      int file_order[20];
      memcpy(file_order, nodes, sizeof(file_order));
      const int *perm = d->code == 308 ? reverse_308 : reverse_320;
      for (int i = 0; i < d->labels; ++i) nodes[i] = file_order[perm[i] - 1];
    }
    (void)record1;
    (void)record1_number;
    // Written at once, so elements before a faulty one have already gone to the output.
    VUZAV_write_CONC(output, label, d->code, nodes, material);
  }
}

// Node datasets are passed over here, as element datasets are in the node pass.
void element_pass(Reader &r, FILE *output) {
  while (!r.stopped) {
    std::string name = next_dataset(r);
    if (name.empty()) return;
    if (name == "   780")
      read_element_records(r, output, true);
    else if (name == "  2412")
      read_element_records(r, output, false);
    else
      pass_over(r);
  }
}

}  // namespace

// Runs the node pass, then the element pass, over the same input. Two passes let elements precede
// their nodes in the file while labels can still be checked.
void IDEAS_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  reverseElementFlag = 0;  // a mark of one file does not carry over to the next
  _FFILE *in_file = ffile_create(input_name, FFILE_TEXT);
  _FFILE *out_file = ffile_create(output_name, FFILE_TEXT);
  FILE *input = ffile_open(in_file, "r");
  FILE *output = ffile_open(out_file, "w");
  *error = 0;
  node_labels.clear();
  Reader r;
  r.input = input;
  r.card = card;
  r.error = error;
  node_pass(r, output);
  // node_known uses a binary search, so sorting has to come between the passes.
  std::sort(node_labels.begin(), node_labels.end());
  if (!r.stopped) {
    VUZAV_write_terminator(output);
    rewind(input);
    // Line numbers in messages count from the top of the file again; scanned is kept, as its limit
    // spans both passes.
    r.line_number = 0;
    VUZAV_write_CONC_header(output);
    if (r.scanned < kScanLimit) element_pass(r, output);
  }
  node_labels.clear();
  node_labels.shrink_to_fit();
  if (r.stopped) {
    fflush(output);
    return;
  }
  VUZAV_write_terminator(output);
  ffile_close(in_file);
  ffile_close(out_file);
  // The name is reached through its _FFILE, so it must be freed first.
  FREE(&in_file->name);
  FREE(&in_file);
  FREE(&out_file->name);
  FREE(&out_file);
}
