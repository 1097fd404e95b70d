// ABAQUS result files (POST_DATA_FILE 7): the geometry as input data
// ("*NODE" and "*ELEMENT" sections), the step results in a punch-style
// layout of 80-column lines (72 columns of text and an 8-column line
// counter), two lines per row of values.
#pragma once
#include <cstdio>

#include "formats/output_file_type.h"

void set_ABAQUS_type();
// Whether the type has an ABAQUS element type (C3D4 .. C3D20, S3R .. S8R).
bool ABAQUS_has_element_code(const _V_ELEMENT_TYPE *type);
bool ABAQUS_has_element_code(const _S_ELEMENT_TYPE *type);
// Would make the element-type number of the data-set headers 8 (punch
// non-zero) or 5; the run sequence does not call it.
void set_ABAQUS_PUNCH_type(int punch);

void ABAQUS_write_file_header(FILE *file, postfile_type which);
void ABAQUS_write_node_header(FILE *file);
void ABAQUS_write_node(FILE *file, int number, double xyz[3]);
// Element lines are kept per element section (kind, type, material) and
// written when the block ends (slots 2, 4, 6 and 17).
void ABAQUS_write_v_element_header(FILE *file);
void ABAQUS_write_terminator(FILE *file);
void ABAQUS_file_terminator(_FFILE *file);
void ABAQUS_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void ABAQUS_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void ABAQUS_write_l_element(FILE *file, int number, int nodes[2], int material);
void ABAQUS_write_step(FILE *file, int step, int data_kind, double time);
void ABAQUS_write_eval_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void ABAQUS_write_nval_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void ABAQUS_write_DISP_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void ABAQUS_write_nval_data(FILE *file, int number, int n, double *values);
void ABAQUS_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void ABAQUS_write_disp_data(FILE *file, int number, double d[3]);
void ABAQUS_set_stored_area(int, int, int, int, int, int);
// An 80-column record with the date, time and the element and node counts;
// the run sequence does not call it.
void ABAQUS_write_post_file_header(FILE *file);
