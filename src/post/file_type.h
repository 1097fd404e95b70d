// The result-file writer table and the conversion setting of the input mesh.
#pragma once

typedef void (*MESH_FILE_CONVERTER)(char *input_name, char *output_name, int *error, char *card);

struct _INPUT_MESH_FILE_TYPE {
  int INPUT_MESH_FILE;  // mesh-input code
  int UNIT;             // 0 metres, 1 millimetres, 2 micrometres
  MESH_FILE_CONVERTER converter;
  char extension[8];     // of the foreign file; appended to native names for code 12
  int use_run_directory; // 1: the converter gets names with the run directory in front
  char *input_file_name; // the foreign file of the last conversion
};
extern _INPUT_MESH_FILE_TYPE input_mesh_file_type;

// The conversion setting of the mesh-input code: converter, extension and
// run-directory flag.
void set_input_mesh_file_type(int code, int unit);
// Converts the foreign mesh file of a native base name ("pre_geom",
// "rotor_mesh2", ...) into that native file; a code without a converter does
// nothing. A conversion error stops the run.
void mesh_file_convertor(const char *base);
