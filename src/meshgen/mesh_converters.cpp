#include "meshgen/mesh_converters.h"

#include <cstring>

#include "core/allocate.h"
#include "core/files.h"
#include "elements/element_types.h"

int mesh_converter_error_line = 0;
std::string mesh_converter_error_reason;

void set_mesh_converter_error(int *error, int flag, char *card, const std::string &line, int line_number,
                              const std::string &reason) {
  *error = flag;
  snprintf(card, MESH_CONVERTER_CARD_SIZE, "%s", line.c_str());
  mesh_converter_error_line = line_number;
  mesh_converter_error_reason = reason;
}

bool reorder_V_element_nodes(const _V_ELEMENT_TYPE *type, const int *foreign_table, int slots, const int *in,
                             int *out) {
  const int n = type->no_nodes;
  int canonical[32] = {0};
  int placed = 0;
  for (int j = 0; placed < n && j < slots; ++j) {
    int f = foreign_table[j];
    if (f == 0) continue;
    if (f < 1 || f > n) return false;
    canonical[f] = in[j];
    ++placed;
  }
  if (placed < n) return false;
  for (int k = 0; k < n; ++k) out[k] = canonical[type->VUZAV_nodes[k]];
  return true;
}

ConverterFiles::ConverterFiles(const char *input_name, const char *output_name) {
  in_ = ffile_create(input_name, FFILE_TEXT);
  out_ = ffile_create(output_name, FFILE_TEXT);
  input = ffile_open(in_, "r");
  output = ffile_open(out_, "w");
}

ConverterFiles::~ConverterFiles() {
  for (_FFILE *f : {in_, out_}) {
    ffile_close(f);
    FREE(&f->name);
    FREE(&f);
  }
}
