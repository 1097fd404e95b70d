// Choice of the result-file writers and of the mesh conversion from the
// codes of the control input.
#pragma once

// Fills the writer table output_file_type from post_data_file (a format
// that is not available stops the run), then input_mesh_file_type from
// pre_mesh_file and unit_of_pre_mesh.
void set_file_type();
