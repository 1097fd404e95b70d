/*
 * Chooses the converter for a mesh-input code and gives the converters two shared helpers. The
 * choice is stored in input_mesh_file_type, while the helpers reorder volume element nodes and
 * hold a converter's pair of files open for the life of an object.
 */
#include "meshgen/mesh_converters.h"

#include <cstring>

#include "core/allocate.h"
#include "core/files.h"
#include "elements/element_types.h"

namespace {
struct MeshFormat {
  int code;
  const char *format;
  MESH_FILE_CONVERTER converter;
  const char *extension;
  int use_run_directory;
};
const MeshFormat mesh_formats[] = {
    {1, "I-DEAS universal file", IDEAS_to_VUZAV, ".unv", 0},
    {3, "NASTRAN bulk data", NASTRAN_to_VUZAV, ".nas", 0},
    {9, "NASTRAN bulk data", NASTRAN_to_VUZAV, ".nas", 0},
    {4, "DUDIV", DUDIV_to_VUZAV, ".ksw", 1},
    {5, "FEMAP neutral file", FEMAP_to_VUZAV, ".neu", 0},
    {6, "CADAS", CADAS_to_VUZAV, ".cad", 0},
    {7, "ABAQUS input", ABAQUS_to_VUZAV, ".inp", 0},
    {8, "MSC Marc input", MARC_to_VUZAV, ".dat", 0},
    {10, "ADVENTURE TetMesh", Adventture_TetMesh_to_VUZAV, ".msh", 0},
    {16, "ADVENTURE TetMesh", Adventture_TetMesh_to_VUZAV, ".msh", 0},
};

const MeshFormat *format_of(int code) {
  for (const MeshFormat &f : mesh_formats)
    if (f.code == code) return &f;
  return nullptr;
}
}  // namespace

void set_input_mesh_file_type(int code, int unit) {
  input_mesh_file_type.INPUT_MESH_FILE = code;
  input_mesh_file_type.UNIT = unit;
  // Codes 2 and 12 have no converter, so they are handled before the table is searched.
  if (code == 2) {
    input_mesh_file_type.converter = nullptr;
    input_mesh_file_type.extension[0] = '\0';
    input_mesh_file_type.use_run_directory = 0;
  } else if (code == 12) {
    input_mesh_file_type.converter = nullptr;
    snprintf(input_mesh_file_type.extension, sizeof(input_mesh_file_type.extension), ".csv");
    input_mesh_file_type.use_run_directory = 0;
  } else if (const MeshFormat *f = format_of(code)) {
    input_mesh_file_type.converter = f->converter;
    snprintf(input_mesh_file_type.extension, sizeof(input_mesh_file_type.extension), "%s", f->extension);
    input_mesh_file_type.use_run_directory = f->use_run_directory;
  }
}

// Goes through a numbering common to both orders: foreign_table gives the number of each foreign
// slot, VUZAV_nodes the number wanted at each native position. With table 1, 3, 2, input 10, 20,
// 30 and native order 1, 2, 3 the result is 10, 30, 20. As all nodes are gathered before out is
// written, in and out may be the same array; on false, out is untouched.
bool reorder_V_element_nodes(const _V_ELEMENT_TYPE *type, const int *foreign_table, int slots, const int *in,
                             int *out) {
  const int n = type->no_nodes;
  // Numbers start at 1, so entry 0 stays unused and a type may have at most 31 nodes.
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

// Each file is closed while its record still exists, then the name is released before the record
// that points to it.
ConverterFiles::~ConverterFiles() {
  for (_FFILE *f : {in_, out_}) {
    ffile_close(f);
    FREE(&f->name);
    FREE(&f);
  }
}
