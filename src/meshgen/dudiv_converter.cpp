// DUDIV mesh file to the native mesh text in its narrow form (8-column
// integers, 13-column coordinates). The file is a sequence of blocks, each
// opened by a code line; the node block (12) and the element block (13) are
// converted, the header blocks (1, 2, 3) and the block 5 are read past and
// every other block is passed over up to its -1 line. The converter opens its
// files by the names given, which carry the run directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files.h"
#include "meshgen/converter_input.h"
#include "meshgen/free_format.h"
#include "meshgen/mesh_converters.h"

namespace {

struct DudivType {
  int code, nodes;
};
// KATL and NNODE, with the pyramid and the 10-node tetrahedron.
const DudivType dudiv_types[] = {{308, 8}, {320, 20}, {306, 6}, {304, 4}, {204, 4}, {208, 8},
                                 {203, 3}, {102, 2},  {101, 1}, {305, 5}, {310, 10}};

class DudivReader : public FixedColumnLines {
 public:
  DudivReader(FILE *input, FILE *output, int *error, char *card)
      : FixedColumnLines(input, error, card), output_(output) {}

  // One pass; without output only the checks and the node numbers are taken.
  void pass() {
    restart();
    while (ok() && read_line()) {
      if (blank()) continue;
      int code;
      if (!block_code(&code)) {
        fail("the block code in columns 1-2 is not an integer");
        return;
      }
      if (code == 12)
        nodes();
      else if (code == 13)
        elements();
      else if (code == 1 || code == 2 || code == 3)
        header_value();
      else if (code == 5)
        words_to_end();
      else if (code != -1)
        pass_over();
    }
  }

  void set_output(FILE *output) { output_ = output; }
  int finish_nodes() { return defined_.finish(); }

 private:
  bool blank() const { return line_.find_first_not_of(' ') == std::string::npos; }
  // Columns 1-2; blank columns read as 0.
  bool block_code(int *code) const { return fixed_int(line_, 0, 2, code); }
  bool block_end() const {
    int code;
    return block_code(&code) && code == -1;
  }
  bool field(int column, int width, int *value, const std::string &what) {
    return integer(column, width, value, what);
  }
  std::string first_word() const {
    size_t a = line_.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = line_.find(' ', a);
    return line_.substr(a, b == std::string::npos ? std::string::npos : b - a);
  }
  bool inside(const char *block) {
    if (read_line()) return true;
    return fail(std::string("the file ends inside the ") + block + " block");
  }

  // Values written in 8 columns; a value that does not fit is an error.
  bool write_integers(const int *values, int n) {
    for (int i = 0; i < n; ++i)
      if (values[i] > 99999999 || values[i] < -9999999)
        return fail("the value " + std::to_string(values[i]) + " does not fit the 8 columns of the native text");
    if (output_ == nullptr) return true;
    for (int i = 0; i < n; ++i) {
      fprintf(output_, "%8d", values[i]);
      if (i % 8 == 7 || i == n - 1) fputc('\n', output_);
    }
    return true;
  }

  void header(const char *name, const char *format) {
    if (output_ != nullptr) fprintf(output_, "%s    %-40s\n", name, format);
  }
  void terminator() {
    if (output_ != nullptr) fputs("      -1\n", output_);
  }

  void nodes() {
    header("GRID", "(I8,3E13.5)");
    while (inside("node")) {
      if (block_end()) return terminator();
      if (blank()) continue;
      int number;
      double xyz[3];
      if (!field(2, 8, &number, "the node number")) return;
      for (int c = 0; c < 3; ++c)
        if (!fixed_real(line_, 41 + 13 * c, 13, &xyz[c])) {
          fail("coordinate " + std::to_string(c + 1) + " of node " + std::to_string(number) + " is not a number");
          return;
        }
      if (number > 99999999 || number < -9999999) {
        fail("node " + std::to_string(number) + " does not fit the 8 columns of the native text");
        return;
      }
      if (output_ == nullptr)
        defined_.add(number);
      else
        fprintf(output_, "%8d%13.5E%13.5E%13.5E\n", number, xyz[0], xyz[1], xyz[2]);
    }
  }

  void elements() {
    header("CONC", "(8I8)");
    while (inside("element")) {
      if (block_end()) return terminator();
      if (blank()) continue;
      int number, code, material;
      if (!field(2, 8, &number, "the element number") || !field(10, 6, &code, "the element type") ||
          !field(24, 8, &material, "the material number"))
        return;
      const std::string name = "element " + std::to_string(number);
      const DudivType *type = nullptr;
      for (const DudivType &t : dudiv_types)
        if (t.code == code) type = &t;
      if (type == nullptr) {
        fail(name + ": element type " + std::to_string(code) + " has no native element");
        return;
      }
      int record[24] = {number, code, material};
      for (int i = 0; i < type->nodes; ++i) {
        int column = i < 6 ? 32 + 8 * i : 8 + 8 * ((i - 6) % 9);
        if (i >= 6 && (i - 6) % 9 == 0 && !inside("element")) return;
        int &node = record[3 + i];
        if (!field(column, 8, &node, "node " + std::to_string(i + 1) + " of " + name)) return;
        if (output_ != nullptr && !defined_.has(node)) {
          fail("node " + std::to_string(node) + " of " + name + " is not defined");
          return;
        }
      }
      // The material once more at the end of the record, but never alone on a
      // line of its own, where it would be read as the next record.
      int values = 3 + type->nodes;
      if (values % 8 != 0) record[values++] = material;
      if (!write_integers(record, values)) return;
    }
  }

  // Blocks 1, 2 and 3: the first word of the next line that is not blank.
  void header_value() {
    do {
      if (!inside("header")) return;
    } while (blank());
  }

  // Block 5: lines up to the first whose first word is -1.
  void words_to_end() {
    do {
      if (!inside("block 5")) return;
    } while (first_word() != "-1");
  }

  void pass_over() {
    while (read_line()) {
      if (blank()) continue;
      int code;
      if (!block_code(&code)) {
        fail("columns 1-2 of a line of a passed-over block are not an integer");
        return;
      }
      if (code == -1) return;
    }
  }

  FILE *output_;
  DefinedNodes defined_;
};

}  // namespace

void kswatl_(char *input_name, char *output_name, int *error, char *line) {
  *error = 0;
  mesh_converter_error_line = 0;
  mesh_converter_error_reason.clear();
  FILE *input = fopen(input_name, "r");
  if (input == nullptr) {
    set_mesh_converter_error(error, 1, line, "", 0, std::string("the file ") + input_name + " cannot be opened");
    return;
  }
  check_text_input(input, input_name);
  DudivReader reader(input, nullptr, error, line);
  reader.pass();  // checks, and the node numbers
  if (reader.ok())
    if (int twice = reader.finish_nodes()) reader.fail("node " + std::to_string(twice) + " is defined twice");
  if (reader.ok()) {
    FILE *output = fopen(output_name, "w");
    if (output == nullptr) {
      set_mesh_converter_error(error, 1, line, "", 0, std::string("the file ") + output_name + " cannot be written");
    } else {
      rewind(input);
      reader.set_output(output);
      reader.pass();
      fclose(output);
    }
  }
  fclose(input);
}

void DUDIV_to_VUZAV(char *input_name, char *output_name, int *error, char *card) {
  kswatl_(input_name, output_name, error, card);
}
