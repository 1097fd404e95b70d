#include "mesh_io/mesh_file_type.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

_INPUT_MESH_FILE_TYPE input_mesh_file_type = {};

int mesh_converter_error_line = 0;
std::string mesh_converter_error_reason;

void set_mesh_converter_error(int *error, int flag, char *card, const std::string &line, int line_number,
                              const std::string &reason) {
  *error = flag;
  snprintf(card, MESH_CONVERTER_CARD_SIZE, "%s", line.c_str());
  mesh_converter_error_line = line_number;
  mesh_converter_error_reason = reason;
}

void mesh_file_convertor(const char *base) {
  MESH_FILE_CONVERTER converter = input_mesh_file_type.converter;
  if (converter == nullptr) return;
  // Converters open their files through the file table, which puts the run
  // directory in front; only a converter that opens files itself gets it here.
  std::string prefix = (input_mesh_file_type.use_run_directory && run_directory) ? run_directory : "";
  std::string in_name = prefix + base + input_mesh_file_type.extension;
  std::string out_name = prefix + base;
  FREE(&input_mesh_file_type.input_file_name, "input_file_name");
  input_mesh_file_type.input_file_name =
      static_cast<char *>(CALLOC(in_name.size() + 1, 1, "input_file_name"));
  memcpy(input_mesh_file_type.input_file_name, in_name.c_str(), in_name.size() + 1);
  int error = 0;
  char card[MESH_CONVERTER_CARD_SIZE] = "";
  converter(in_name.data(), out_name.data(), &error, card);
  // A converter that found no file of the usual extension reads another one
  // (NASTRAN: ".bdf" for ".nas") and leaves that extension: the file read.
  const std::string read_name = prefix + base + input_mesh_file_type.extension;
  if (read_name != in_name) {
    FREE(&input_mesh_file_type.input_file_name, "input_file_name");
    input_mesh_file_type.input_file_name =
        static_cast<char *>(CALLOC(read_name.size() + 1, 1, "input_file_name"));
    memcpy(input_mesh_file_type.input_file_name, read_name.c_str(), read_name.size() + 1);
  }
  if (error != 0) {
    // The file named is the foreign file that was being converted.
    error_message("**** Error in File %s near data ****\n** CARD ** %s\n", input_mesh_file_type.input_file_name,
                  card);
    if (mesh_converter_error_line > 0)
      error_message("** LINE ** %d: %s\n", mesh_converter_error_line, mesh_converter_error_reason.c_str());
    else if (!mesh_converter_error_reason.empty())
      error_message("** %s\n", mesh_converter_error_reason.c_str());
    EXIT(1);
  }
}
