/*
 * Picks the converter for a mesh-input code and runs it on a native base name. The choice is
 * looked up in a fixed table and kept in one global setting, which the conversion reads later. The
 * code must therefore be set first: until then the converter is null and a conversion request
 * returns at once.
 */
#include "post/file_type.h"

#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "meshgen/mesh_converters.h"

_INPUT_MESH_FILE_TYPE input_mesh_file_type = {};

namespace {
struct MeshFormat {
  int code;
  const char *format;
  MESH_FILE_CONVERTER converter;
  const char *extension;
  int use_run_directory;
};
// Codes 2 and 12 have no row because the setter handles them itself. An extension may have at most
// 7 characters, since it is copied into a char[8] with its terminator.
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

// A code that is neither 2, 12 nor in the table changes only the code and unit; converter,
// extension and directory flag keep their earlier values.
void set_input_mesh_file_type(int code, int unit) {
  input_mesh_file_type.INPUT_MESH_FILE = code;
  input_mesh_file_type.UNIT = unit;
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

void mesh_file_convertor(const char *base) {
  MESH_FILE_CONVERTER converter = input_mesh_file_type.converter;
  if (converter == nullptr) return;
  // Converters open their files through the file table, which puts the run
  // directory in front; only a converter that opens files itself gets it here.
  std::string prefix = (input_mesh_file_type.use_run_directory && run_directory) ? run_directory : "";
  // With code 3 and base "rotor_mesh2" the input is "rotor_mesh2.nas" and the output
  // "rotor_mesh2". The prefix is joined without adding a separator.
  std::string in_name = prefix + base + input_mesh_file_type.extension;
  std::string out_name = prefix + base;
  // The name outlives this call in the global setting, so the previous conversion's copy is
  // released first.
  FREE(&input_mesh_file_type.input_file_name, "input_file_name");
  input_mesh_file_type.input_file_name =
      static_cast<char *>(CALLOC(in_name.size() + 1, 1, "input_file_name"));
  memcpy(input_mesh_file_type.input_file_name, in_name.c_str(), in_name.size() + 1);
  int error = 0;
  char card[MESH_CONVERTER_CARD_SIZE] = "";
  converter(in_name.data(), out_name.data(), &error, card);
  if (error != 0) {
    // The file named is the foreign file that was being converted.
    error_message("**** Error in File %s near data ****\n** CARD ** %s\n", input_mesh_file_type.input_file_name,
                  card);
    // A positive line number is printed with the reason; otherwise the reason appears alone, if
    // there is one.
    if (mesh_converter_error_line > 0)
      error_message("** LINE ** %d: %s\n", mesh_converter_error_line, mesh_converter_error_reason.c_str());
    else if (!mesh_converter_error_reason.empty())
      error_message("** %s\n", mesh_converter_error_reason.c_str());
    EXIT(1);
  }
}
