// The native result format (GRID/CONC/STEP/EVAL/STRE/DISP blocks) as a writer
// set of the writer table, for POST_DATA_FILE 2 (fixed columns by WIDE), 12
// (comma form) and 15 (volume elements with their volume, "(3I8,12X,20I8)").
#pragma once
#include <cstdio>

#include "formats/output_file_type.h"

void set_VUZAV_type();

void VUZAV_write_file_header(FILE *file, postfile_type which);
void VUZAV_write_file_footer(FILE *file);
// The block end line of a result block (the same line as the geometry one).
void VUZAV_write_terminator2(FILE *file);
void VUZAV_write_node_header(FILE *file);
void VUZAV_write_node(FILE *file, int number, double xyz[3]);
void VUZAV_write_v_element_header(FILE *file);
void VUZAV_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void VUZAV_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void VUZAV_write_l_element(FILE *file, int number, int nodes[2], int material);
void VUZAV_write_step(FILE *file, int step, int data_kind, double time);
void VUZAV_write_EVAL_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void VUZAV_write_STRE_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void VUZAV_write_DISP_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void VUZAV_write_nval_data(FILE *file, int number, int n, double *values);
void VUZAV_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void VUZAV_file_terminator(_FFILE *file);
void VUZAV_post_data_output(FILE *file, int step, char *tag, int base_id, int vector_kind, double time);
void VUZAV_set_stored_area(int element_rows, int element_values, int node_rows, int node_values, int element_output,
                           int node_output);
// One CONC record in the current result variant (comma form for code 12,
// "%12d" columns for WIDE 2, "%8d" otherwise); nodes in the order given.
void VUZAV_write_CONC0(FILE *file, int number, int type_number, int *nodes, int material);

// The listed node count of a type (300 + it, 200 + it is its type number)
// and the type's node-list position of the i-th listed node (0-based).
int VUZAV_listed_nodes(const _V_ELEMENT_TYPE *type);
int VUZAV_listed_nodes(const _S_ELEMENT_TYPE *type);
