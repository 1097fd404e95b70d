// I-DEAS universal files (POST_DATA_FILE 1, and the geometry of 11):
// datasets framed by "    -1" delimiter lines; nodes 2411, elements 2412,
// node data 55, element data 56; 151 (header), 164 and 2420 (units and
// coordinate system) and 2414 (nodal forces) written directly.
#pragma once
#include <cstdio>

#include "formats/output_file_type.h"

void set_IDEAS_type();

void IDEAS_write_file_header(FILE *file, postfile_type which);
void IDEAS_write_terminator(FILE *file);
void IDEAS_write_node_header(FILE *file);
void IDEAS_write_node(FILE *file, int number, double xyz[3]);
void IDEAS_write_v_element_header(FILE *file);
// A type without an I-DEAS descriptor stops the run naming it.
// Whether the type has an I-DEAS element descriptor.
bool IDEAS_has_element_code(const _V_ELEMENT_TYPE *type);
bool IDEAS_has_element_code(const _S_ELEMENT_TYPE *type);
void IDEAS_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void IDEAS_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void IDEAS_write_l_element(FILE *file, int number, int nodes[2], int material);
void IDEAS_write_56_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void IDEAS_write_55_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void IDEAS_write_nval_data(FILE *file, int number, int n, double *values);
void IDEAS_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void IDEAS_write_disp_data(FILE *file, int number, double d[3]);

void IDEAS_write_164_2420(FILE *file);
void IDEAS_write_2414_nval_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void IDEAS_write_2414_nval_data(FILE *file, int node, int n, double *values);

// POST_DATA_FILE 11: the element values of the result steps as PROSTAR
// tables ("START" line, one line per element, "END"); node values stay
// I-DEAS dataset 55, closed by its delimiter. Called by the post-processing
// entry once the geometry is written.
void set_PROSTAR_type();
