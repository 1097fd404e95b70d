#include <cstdio>

// Small services shared by the writer sets of the result formats.
#pragma once
#include <vector>

struct _FFILE;
struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

namespace post_formats {

// The WIDE switch of the result-file output.
int wide();

// The slots a writer set leaves without effect.
void no_file_header(FILE *, int);
void no_record(FILE *);
void no_step(FILE *, int, int, double);
void no_values_header(FILE *, int, int, double, char *, int);
void no_node_row(FILE *, int, int, double *);
void no_element_row(FILE *, int, int, double *, int);
void no_disp_row(FILE *, int, double *);
void no_output(FILE *, int, char *, int, int, double);
void no_store(int, int, int, int, int, int);
// Closes the file without writing.
void close_only(_FFILE *file);

// Stops the run: the format has no code for this element type, and a file
// with a made-up code could not be read by the program it is written for.
[[noreturn]] void no_element_code(const char *format, const char *type_name);

// The native type number of a surface type for the other programs'
// formats: its own, or 206 for a 6-node triangle whose type carries none
// (the edge count does not change the element a reader sees).
int surface_type_number(const _S_ELEMENT_TYPE *type);

// The node numbers of an element in a format's order: entry k is the node
// at (1-based) position order[k] of the type's own node list.
void reorder(const int *nodes, const int *order, int n, int *out);

// The rows of one data set, kept until the caller ends the set (the formats
// that write a data set column by column, or all rows at once).
struct RowStore {
  std::vector<int> element_no, element_code, node_no;
  std::vector<double> element_data, node_data;
  int element_width = 0, node_width = 0;
  int element_rows() const { return static_cast<int>(element_no.size()); }
  int node_rows() const { return static_cast<int>(node_no.size()); }
  // Announces the coming data set; rows are counted from zero.
  void reset(int element_rows, int element_width, int node_rows, int node_width);
  // Appends a row: the first min(n, width) values, then zeros up to the width.
  void add_element(int number, int n, const double *values, int code);
  void add_node(int number, int n, const double *values);
  void release();
};

}  // namespace post_formats
