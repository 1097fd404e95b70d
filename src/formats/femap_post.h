// FEMAP neutral files, version 4.41 (POST_DATA_FILE 5): comma-separated
// records in blocks framed by "   -1" lines: 100 header, 403 nodes, 404
// elements, 450 output set of a step, 1051 output vectors (451 in the older
// form), 601 material and 402 properties. The rows of a step are kept and
// written as one block when the caller ends the data set.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formats/output_file_type.h"

// A positive argument selects the block 1051 output (set_output_file_type passes
// the code 5), otherwise block 451.
void set_FEMAP_type(int file_type);

void FEMAP_write_file_header(FILE *file, postfile_type which);
void FEMAP_write_terminator(FILE *file);
void FEMAP_write_node_header(FILE *file);
void FEMAP_write_node(FILE *file, int number, double xyz[3]);
void FEMAP_write_v_element_header(FILE *file);
// Whether the type has a FEMAP element topology.
bool FEMAP_has_element_code(const _V_ELEMENT_TYPE *type);
bool FEMAP_has_element_code(const _S_ELEMENT_TYPE *type);
void FEMAP_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void FEMAP_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void FEMAP_write_l_element(FILE *file, int number, int nodes[2], int material);
void FEMAP_write_step(FILE *file, int step, int data_kind, double time);
void FEMAP_write_nval_data(FILE *file, int number, int n, double *values);
void FEMAP_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void FEMAP_write_disp_data(FILE *file, int number, double d[3]);
void FEMAP_post_data_output1051(FILE *file, int step, char *tag, int base_id, int vector_kind, double time);
void FEMAP_post_data_output(FILE *file, int step, char *tag, int base_id, int vector_kind, double time);
void FEMAP_set_stored_area(int element_rows, int element_width, int node_rows, int node_width, int, int);

// Blocks 601 (material 1) and 402 (one property per material of the map:
// volume "Solid", surface "Plate", line "Rod").
void FEMAP_write_Properties(FILE *file, const std::map<int, int> &materials);
void FEMAP_write_material(FILE *file, int id);
void FEMAP_write_properties(FILE *file, const std::vector<int> &ids, const std::vector<int> &types,
                            const std::vector<std::string> &names, int material);
// A point element whose only node is the element number; the run sequence
// does not call it.
void FEMAP_write_n_element(FILE *file, int number, int, int property);
// The FEMAP element type of a FEMAP topology code.
int FEMAP_element_type(int topology);
