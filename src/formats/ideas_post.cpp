/*
 * Writes meshes and results as I-DEAS universal datasets through functions that are plugged into
 * the shared writer table output_file_type. A header function opens a dataset with a delimiter
 * line, record functions add one node, element or value row per call, and a terminator slot closes
 * it with the same delimiter, so callers must keep that order. A second writer set swaps the
 * result slots for PROSTAR element tables while node values stay in I-DEAS form. There one
 * file-level flag, set by the latest header, tells the common terminator how to close the block.
 */
#include "formats/ideas_post.h"

#include <ctime>

#include "elements/element_types.h"
#include "formats/format_common.h"
#include "formats/vuzav_post.h"

using namespace post_formats;

namespace {

// Size of the stack arrays that receive reordered node numbers; the count from VUZAV_listed_nodes
// has to stay within it.
constexpr int MAX_LISTED = 32;

void delimiter(FILE *file) { fputs("    -1\n", file); }

// Element record: number, descriptor, material twice, colour 15, node count;
// then the nodes, eight per line.
void element_record(FILE *file, int number, int descriptor, int material, int n, const int *listed) {
  fprintf(file, "%10d%10d%10d%10d%10d%10d\n", number, descriptor, material, material, 15, n);
  // The last node also ends its line, so the next record starts on a new one: 10 nodes give lines
  // of 8 and 2, 20 nodes give 8, 8 and 4. With exactly 8 nodes both conditions hold at i = 7 and
  // still give one newline.
  for (int i = 0; i < n; ++i) {
    fprintf(file, "%10d", listed[i]);
    if (i == 7 || i == 15 || i == n - 1) fputc('\n', file);
  }
}

// Datasets 55 and 56 share this layout and differ in the number and the kind text. The dataset is
// left open; the terminator slot writes its closing delimiter after the last row.
void data_header(FILE *file, const char *number, const char *kind, int step, int data_kind, double time,
                 const char *label) {
  delimiter(file);
  // Five text lines follow the dataset number: label, kind and three blank ones. A null label
  // becomes an empty line, because dropping it would shift the numeric records that readers find
  // by position.
  fprintf(file, "%s\n%s\n%s\n\n\n\n", number, label != nullptr ? label : "", kind);
  fprintf(file, "         1         4         3         8         2  %8d\n", 6);
  fprintf(file, "         2         1  %8d  %8d\n", data_kind, step);
  fprintf(file, "%13.5e\n", time);
}

// Pads with zeros to the six values per row that data_header announces, so a displacement (n = 3)
// becomes three components and three zeros. n must not exceed 6, or the row would hold more values
// than the count printed before it.
void data_record(FILE *file, int number, int n, const double *values) {
  fprintf(file, "%10d%10d\n", number, 6);
  for (int i = 0; i < n; ++i) fprintf(file, "%13.5e", values[i]);
  for (int i = n; i < 6; ++i) fprintf(file, "%13.5e", 0.0);
  fputc('\n', file);
}

}  // namespace

void IDEAS_write_file_header(FILE *file, postfile_type) {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char stamp[32];
  asctime_r(&t, stamp);
  delimiter(file);
  fputs("   151\n<NULL>\n<NULL>\n\n<NULL>\n<NULL>\nQuorvane\n", file);
  // asctime_r ends its text with a newline, so none is added here.
  fputs(stamp, file);
  delimiter(file);
}

void IDEAS_write_terminator(FILE *file) { delimiter(file); }

void IDEAS_write_node_header(FILE *file) {
  delimiter(file);
  fputs("  2411\n", file);
}

void IDEAS_write_node(FILE *file, int number, double xyz[3]) {
  fprintf(file, "%10d         0         0        15\n", number);
  fprintf(file, "%25.12e%25.12e%25.12e\n", xyz[0], xyz[1], xyz[2]);
}

void IDEAS_write_v_element_header(FILE *file) {
  delimiter(file);
  fputs("  2412\n", file);
}

bool IDEAS_has_element_code(const _V_ELEMENT_TYPE *type) { return type->IDEAS_type != 0; }
// Type 206 counts as supported even with IDEAS_type 0, because IDEAS_write_s_element supplies a
// descriptor for it. The two tests must change together.
bool IDEAS_has_element_code(const _S_ELEMENT_TYPE *type) {
  return type->IDEAS_type != 0 || surface_type_number(type) == 206;
}

void IDEAS_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double) {
  // The check comes before any output, so an unsupported type leaves no partial record in the
  // file.
  if (!IDEAS_has_element_code(type)) no_element_code("I-DEAS", type->name);
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->VUZAV_nodes, n, listed);
  element_record(file, number, type->IDEAS_type, material, n, listed);
}

// A 6-node triangle is the parabolic member (92) of the thin-shell family of
// the other surface types (91, 94, 95).
void IDEAS_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  // The type's own descriptor wins; the substitute applies only when that is 0, and a remaining 0
  // means there is no code.
  const int descriptor = type->IDEAS_type != 0 ? type->IDEAS_type : surface_type_number(type) == 206 ? 92 : 0;
  if (descriptor == 0) no_element_code("I-DEAS", type->name);
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->VUZAV_nodes, n, listed);
  element_record(file, number, descriptor, material, n, listed);
}

// Does not use element_record because a line element has an additional record between the element
// header and its two nodes.
void IDEAS_write_l_element(FILE *file, int number, int nodes[2], int material) {
  fprintf(file, "%10d%10d%10d%10d%10d%10d\n", number, 11, material, material, 15, 2);
  fputs("         0         1         1\n", file);
  fprintf(file, "%10d%10d\n", nodes[0], nodes[1]);
}

void IDEAS_write_56_header(FILE *file, int step, int data_kind, double time, char *label, int) {
  data_header(file, "    56", "Element Data ", step, data_kind, time, label);
}

void IDEAS_write_55_header(FILE *file, int step, int data_kind, double time, char *label, int) {
  data_header(file, "    55", "Node Data", step, data_kind, time, label);
}

void IDEAS_write_nval_data(FILE *file, int number, int n, double *values) { data_record(file, number, n, values); }
void IDEAS_write_eval_data(FILE *file, int number, int n, double *values, int) {
  data_record(file, number, n, values);
}
void IDEAS_write_disp_data(FILE *file, int number, double d[3]) { data_record(file, number, 3, d); }

// Writes two complete datasets with their own opening and closing delimiters, so it must be called
// between datasets, not inside an open one. The unit factors are 1 and the coordinate system is an
// identity matrix followed by a zero origin row, which leaves coordinates as written.
void IDEAS_write_164_2420(FILE *file) {
  fputs("    -1\n   164\n         1SI                           1\n"
        "  1.00000000000000000e+00  1.00000000000000000e+00  1.00000000000000000e+00\n"
        "  0.00000000000000000e+00\n    -1\n"
        "    -1\n  2420\n         1\nPart1\n         0         0         8\nCS1\n"
        "   1.0000000000000000e+00   0.0000000000000000e+00   0.0000000000000000e+00\n"
        "   0.0000000000000000e+00   1.0000000000000000e+00   0.0000000000000000e+00\n"
        "   0.0000000000000000e+00   0.0000000000000000e+00   1.0000000000000000e+00\n"
        "   0.0000000000000000e+00   0.0000000000000000e+00   0.0000000000000000e+00\n    -1\n",
        file);
}

// Opens dataset 2414 and leaves it open for IDEAS_write_2414_nval_data rows and a closing
// delimiter from the caller. Step and time appear twice, once as readable text and once in the
// numeric records.
void IDEAS_write_2414_nval_header(FILE *file, int step, int, double time, char *label, int) {
  fputs("    -1\n  2414\n     11502\n", file);
  fprintf(file, "%s\n         1\n", label != nullptr ? label : "");
  fprintf(file, "time          = %15.7e\n", time);
  fprintf(file, "step number   =%d\n", step);
  fputs("NONE\nNONE\nNONE\n         1         4         2         9         2         3\n", file);
  fprintf(file, "         0         0         0         0         0         0  %8d         0\n", step);
  fputs("         0         0         0         0         0         0         0         0\n", file);
  fprintf(file, "%13.5e          0.0          0.0          0.0          0.0          0.0\n", time);
  fputs("          0.0          0.0          0.0          0.0          0.0          0.0\n", file);
}

// Reads three values whatever n is, matching the 3 values per node declared in the header, so the
// array needs at least three entries.
void IDEAS_write_2414_nval_data(FILE *file, int node, int, double *values) {
  fprintf(file, "%10d\n%13.5e%13.5e%13.5e\n", node, values[0], values[1], values[2]);
}

// Leaves write_elem_data alone, since set_output_file_type has already set it. Displacements share
// the dataset 55 header with other node values.
void set_IDEAS_type() {
  _FILE_TYPE &t = output_file_type;
  t.write_file_header = IDEAS_write_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = IDEAS_write_terminator;
  t.write_terminator2 = IDEAS_write_terminator;
  t.write_node_header = IDEAS_write_node_header;
  t.write_node = IDEAS_write_node;
  t.write_v_element_header = IDEAS_write_v_element_header;
  t.write_v_element = IDEAS_write_v_element;
  t.write_s_element = IDEAS_write_s_element;
  t.write_l_element = IDEAS_write_l_element;
  t.write_step = no_step;
  t.write_eval_header = IDEAS_write_56_header;
  t.write_nval_header = IDEAS_write_55_header;
  t.write_DISP_header = IDEAS_write_55_header;
  t.write_nval_data = IDEAS_write_nval_data;
  t.write_eval_data = IDEAS_write_eval_data;
  t.write_disp_data = IDEAS_write_disp_data;
  t.file_terminator = close_only;
  t.post_data_output = no_output;
  t.set_stored_area = no_store;
}

namespace {

// Which block slot 3 closes: a PROSTAR element table ("END") or an I-DEAS
// dataset 55 of node values (its delimiter).
bool prostar_block_open = false;

// The slot receives nothing but the file, so the block kind has to come from the flag. It is reset
// after use, and a block not started by PROSTAR_write_eval_header closes with a delimiter.
void PROSTAR_write_terminator2(FILE *file) {
  if (prostar_block_open)
    fputs("END\n", file);
  else
    delimiter(file);
  prostar_block_open = false;
}

void PROSTAR_write_eval_header(FILE *file, int, int, double time, char *label, int n) {
  prostar_block_open = true;
  fprintf(file, "START %16.9G %4d %s\n", time, n, label != nullptr ? label : "");
}

// Clears the flag first because the dataset 55 header opens with a delimiter and needs one to
// close it.
void PROSTAR_write_nval_header(FILE *file, int step, int data_kind, double time, char *label, int n) {
  prostar_block_open = false;
  IDEAS_write_55_header(file, step, data_kind, time, label, n);
}

// Writes exactly n values without zero padding; n should equal the count given on the START line.
void PROSTAR_write_eval_data(FILE *file, int number, int n, double *values, int) {
  fprintf(file, "%9d ", number);
  for (int i = 0; i < n; ++i) fprintf(file, "%16.9G ", values[i]);
  fputc('\n', file);
}

}  // namespace

// Replaces only part of the table: the node value, displacement and geometry record slots keep
// what set_IDEAS_type installed, so that must run first. write_terminator is replaced too, so node
// and element datasets must already be closed by then.
void set_PROSTAR_type() {
  _FILE_TYPE &t = output_file_type;
  prostar_block_open = false;
  t.write_file_header = no_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = no_record;
  t.write_terminator2 = PROSTAR_write_terminator2;
  t.write_step = no_step;
  t.write_eval_header = PROSTAR_write_eval_header;
  t.write_nval_header = PROSTAR_write_nval_header;
  t.write_DISP_header = PROSTAR_write_nval_header;
  t.write_eval_data = PROSTAR_write_eval_data;
  t.file_terminator = close_only;
  t.post_data_output = no_output;
  t.set_stored_area = no_store;
}
