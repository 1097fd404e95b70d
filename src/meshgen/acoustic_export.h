// Universal files (nodes 2411, elements 2412, nodal forces 2414) rewritten
// for an acoustic analysis: the 2-D mesh of the plane z = 0, the 3-D mesh
// completed by its mirror image in z, and both with the nodal force datasets.
// Each entry point opens its two files, converts and closes them; an error
// sets the flag to 1 and leaves the line and the reason in
// mesh_converter_error_line and mesh_converter_error_reason.
#pragma once
#include <cstdio>

struct _NODE;

// Module state filled by count_output_nodes.
extern int max_node_id;
extern int max_element_id;
extern int no_output_nodes;
extern int no_output_surface_nodes;
extern double stator_length;
extern _NODE *input_nodes;
extern int *output_surface_node_id;

// flag: nonzero writes the units and coordinate-system datasets; 2 also
// counts the plane nodes and limits the 2-D force records to their number.
void convert2D_mesh_file_for_Actran(char *input_name, char *output_name, int *error, int flag);
void convert3D_mesh_file_for_Actran(char *input_name, char *output_name, int *error, int flag);
void convert2D_post_file_for_Actran(char *input_name, char *output_name, int *error, int flag);
void convert3D_post_file_for_Actran(char *input_name, char *output_name, int *error, int flag);

// Scans the input (mode 2: also the plane nodes) and fills the module state.
// False after an error.
bool count_output_nodes(FILE *in, int mode, int *error);
