// The result-file writer table and the mesh-conversion record.
#pragma once

struct _INPUT_MESH_FILE_TYPE {
  int INPUT_MESH_FILE;  // mesh-input code
  int UNIT;
  int (*converter)(const char *input_name, const char *output_name, int *error, char *card_buffer);
  char extension[8];  // appended to native mesh names for mesh-input code 12
  int run_directory_flag;
};
extern _INPUT_MESH_FILE_TYPE input_mesh_file_type;
