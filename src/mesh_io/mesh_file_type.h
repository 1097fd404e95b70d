// The conversion setting of the input mesh: which converter turns the
// foreign mesh files of the run into native mesh text, and where the last
// conversion failed. The converters themselves and the table of mesh-input
// codes live with the mesh generators (set_input_mesh_file_type).
#pragma once
#include <string>

typedef void (*MESH_FILE_CONVERTER)(char *input_name, char *output_name, int *error, char *card);

struct _INPUT_MESH_FILE_TYPE {
  int INPUT_MESH_FILE;  // mesh-input code
  int UNIT;             // 0 metres, 1 millimetres, 2 micrometres
  MESH_FILE_CONVERTER converter;
  char extension[8];     // of the foreign file; appended to native names for code 12
  int use_run_directory; // 1: the converter gets names with the run directory in front
  char *input_file_name; // the foreign file of the last conversion
  char *model_file_name; // the foreign file of the first mesh model ("pre_geom"), once converted
};
extern _INPUT_MESH_FILE_TYPE input_mesh_file_type;

// Size of the card buffer a converter fills with the line in error.
constexpr int MESH_CONVERTER_CARD_SIZE = 100;

// Where and why the last conversion failed: the line number in the foreign
// file and a short reason; reported with the conversion error.
extern int mesh_converter_error_line;
extern std::string mesh_converter_error_reason;
// Records a converter error: the flag, the card (the line, cut to the
// buffer), the line number and the reason.
void set_mesh_converter_error(int *error, int flag, char *card, const std::string &line, int line_number,
                              const std::string &reason);

// Converts the foreign mesh file of a native base name ("pre_geom",
// "rotor_mesh2", ...) into that native file; a code without a converter does
// nothing. A conversion error stops the run.
void mesh_file_convertor(const char *base);
