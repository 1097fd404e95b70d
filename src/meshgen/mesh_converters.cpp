#include "meshgen/mesh_converters.h"

#include <cstring>

int mesh_converter_error_line = 0;
std::string mesh_converter_error_reason;

void set_mesh_converter_error(int *error, int flag, char *card, const std::string &line, int line_number,
                              const std::string &reason) {
  *error = flag;
  snprintf(card, MESH_CONVERTER_CARD_SIZE, "%s", line.c_str());
  mesh_converter_error_line = line_number;
  mesh_converter_error_reason = reason;
}

void unavailable_mesh_converter(char *, char *, int *error, char *card) {
  *error = 1;
  card[0] = '\0';
  mesh_converter_error_line = 0;
  mesh_converter_error_reason = "the converter of this mesh format is not available in this build";
}
