#include "post/file_type.h"

_INPUT_MESH_FILE_TYPE input_mesh_file_type = {};
