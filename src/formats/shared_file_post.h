// Writer sets of the formats whose results go into one file per run
// (CADAS, HyperView), and of DUDIV, whose quantity writers write each data
// set themselves from the stored rows (DUDIV_end_step). The step drivers
// open and close the shared file and frame the CADAS steps.
#pragma once
#include <cstdio>
#include <initializer_list>

#include "formats/output_file_type.h"

// HyperView ASCII results ("post.hwascii", POST_DATA_FILE 9); the geometry
// as NASTRAN bulk data.
void set_HYPERVIEW_type();
void HYPERVIEW_write_post_file_header(FILE *file);
void HYPERVIEW_write_step(FILE *file, int step, int data_kind, double time);
void HYPERVIEW_write_eval_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void HYPERVIEW_write_nval_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void HYPERVIEW_write_disp_header(FILE *file, int step, int data_kind, double time, char *label, int n);
void HYPERVIEW_write_nval_data(FILE *file, int number, int n, double *values);
void HYPERVIEW_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void HYPERVIEW_write_disp_data(FILE *file, int number, double d[3]);

// DUDIV result files (POST_DATA_FILE 4).
void set_DUDIV_type();
void DUDIV_write_file_header(FILE *file, postfile_type which);
void DUDIV_write_terminator(FILE *file);
void DUDIV_write_node_header(FILE *file);
void DUDIV_write_node(FILE *file, int number, double xyz[3]);
void DUDIV_write_v_element_header(FILE *file);
void DUDIV_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void DUDIV_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void DUDIV_write_l_element(FILE *file, int number, int nodes[2], int material);
void DUDIV_write_nval_data(FILE *file, int number, int n, double *values);
void DUDIV_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void DUDIV_write_disp_data(FILE *file, int number, double d[3]);
// "99" and closing, when the file is open.
void DUDIV_file_terminator(_FFILE *file);
void DUDIV_post_data_output(FILE *file, int step, char *tag, int base_id, int vector_kind, double time);
void DUDIV_set_stored_area(int element_rows, int element_width, int node_rows, int node_width, int, int);
void DUDIV_write_index_header(FILE *file, int data_kind, double time, int record_code);
void DUDIV_write_92_data(FILE *file, int column);
void DUDIV_write_93_data(FILE *file, int column);
void DUDIV_write_94_data(FILE *file, int column);
void DUDIV_write_95_data(FILE *file, int column);
// One DUDIV data set of a step, written from the stored rows: its data kind,
// record code (92, 93: node rows; 94, 95: element rows) and first column.
struct DUDIV_data_set {
  bool written;
  int data_kind;
  int record;
  int column;
};
// The end of a quantity writer's step in a DUDIV file: for every data set
// that is written, the index record, one line per stored row and "-1"; then
// the store is released.
void DUDIV_end_step(FILE *file, double time, std::initializer_list<DUDIV_data_set> sets);
// The index label of a data kind ("B -E-", "J -N-", ...).
const char *DUDIV_label(int data_kind);

// CADAS ("post.cad", POST_DATA_FILE 6).
void set_CADAS_type();
void CADAS_write_file_header(FILE *file, postfile_type which);
void CADAS_write_node(FILE *file, int number, double xyz[3]);
void CADAS_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void CADAS_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void CADAS_write_l_element(FILE *file, int number, int nodes[2], int material);
void CADAS_write_nval_data(FILE *file, int number, int n, double *values);
void CADAS_write_eval_data(FILE *file, int number, int n, double *values, int element_code);
void CADAS_write_disp_data(FILE *file, int number, double d[3]);
void CADAS_post_data_output(FILE *file, int step, char *tag, int base_id, int vector_kind, double time);
void CADAS_set_stored_area(int element_rows, int element_width, int node_rows, int node_width, int, int);
void CADAS_write_model_control_data(FILE *file, int nodes, int elements);
void CADAS_write_step_header(FILE *file, int step, double time);
void CADAS_write_step_end(FILE *file);
