#include "post/mesh_file_type.h"

#include "input/control_input.h"
#include "post/file_type.h"

// The result-file writer sets join with the post-processing files; here the
// conversion setting of the input mesh is filled.
void set_file_type() { set_input_mesh_file_type(pre_mesh_file, unit_of_pre_mesh); }
