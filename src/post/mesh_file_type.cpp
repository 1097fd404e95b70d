#include "post/mesh_file_type.h"

#include <cstdio>

#include "input/control_input.h"
#include "post/file_type.h"

// The result-file writer sets are not part of this build; the mesh-conversion
// record is filled here. Converters are set by the mesh import when it exists.
void set_file_type() {
  _INPUT_MESH_FILE_TYPE &t = input_mesh_file_type;
  t.INPUT_MESH_FILE = pre_mesh_file;
  t.UNIT = unit_of_pre_mesh;
  const char *extension = nullptr;
  switch (pre_mesh_file) {
    case 1: extension = ".unv"; break;
    case 2: extension = ""; break;
    case 3:
    case 9: extension = ".nas"; break;
    case 4: extension = ".ksw"; break;
    case 5: extension = ".neu"; break;
    case 6: extension = ".cad"; break;
    case 7: extension = ".inp"; break;
    case 8: extension = ".dat"; break;
    case 10:
    case 16: extension = ".msh"; break;
    case 12: extension = ".csv"; break;
    default: return;
  }
  snprintf(t.extension, sizeof(t.extension), "%s", extension);
  t.run_directory_flag = pre_mesh_file == 4 ? 1 : 0;
  t.converter = nullptr;
}
