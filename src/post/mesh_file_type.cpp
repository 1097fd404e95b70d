#include "post/mesh_file_type.h"

#include "input/control_input.h"
#include "post/file_type.h"
#include "post/formats/output_file_type.h"

// The result-file writers of POST_DATA_FILE, then the conversion setting of
// the input mesh.
void set_file_type() {
  set_output_file_type();
  set_input_mesh_file_type(pre_mesh_file, unit_of_pre_mesh);
}
