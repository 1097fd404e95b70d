/*
 * Supplies what the result formats share: empty functions for unused slots of the writer table,
 * element type and node order helpers, and RowStore, which buffers a data set. A store is used in
 * the order reset, add rows, read, release, and its rows are flat arrays with a fixed width.
 */
#include "formats/format_common.h"

#include <algorithm>

#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/output_controls.h"

namespace post_formats {

int wide() { return post_file_out.WIDE; }

void no_file_header(FILE *, int) {}
void no_record(FILE *) {}
void no_step(FILE *, int, int, double) {}
void no_values_header(FILE *, int, int, double, char *, int) {}
void no_node_row(FILE *, int, int, double *) {}
void no_element_row(FILE *, int, int, double *, int) {}
void no_disp_row(FILE *, int, double *) {}
void no_output(FILE *, int, char *, int, int, double) {}
void no_store(int, int, int, int, int, int) {}
void close_only(_FFILE *file) {
  if (file != nullptr) ffile_close(file);
}

void no_element_code(const char *format, const char *type_name) {
  error_message("**** %s result files: the element type %s has no %s element code; the file cannot be written. "
                "Job stops. ****\n",
                format, type_name != nullptr ? type_name : "(unnamed)", format);
  EXIT(1);
}

int surface_type_number(const _S_ELEMENT_TYPE *type) {
  if (type->VUZAV_type != 0) return type->VUZAV_type;
  return type->no_nodes == 6 && type->no_vertices == 3 ? 206 : 0;
}

// Entries of order start at 1, so a 0 would read before the array. Nodes 10,20,30 with order 3,1,2
// give 30,10,20; out must not overlap nodes.
void reorder(const int *nodes, const int *order, int n, int *out) {
  for (int k = 0; k < n; ++k) out[k] = nodes[order[k] - 1];
}

void RowStore::reset(int element_rows, int e_width, int node_rows, int n_width) {
  // Drops rows left from an earlier set. The row counts just reserve space, so more or fewer rows
  // may follow.
  release();
  element_width = std::max(e_width, 0);
  node_width = std::max(n_width, 0);
  element_no.reserve(static_cast<size_t>(std::max(element_rows, 0)));
  element_code.reserve(static_cast<size_t>(std::max(element_rows, 0)));
  element_data.reserve(static_cast<size_t>(std::max(element_rows, 0)) * static_cast<size_t>(element_width));
  node_no.reserve(static_cast<size_t>(std::max(node_rows, 0)));
  node_data.reserve(static_cast<size_t>(std::max(node_rows, 0)) * static_cast<size_t>(node_width));
}

static void append(std::vector<double> &to, int width, int n, const double *values) {
  // Adds exactly width values, which lets readers find row r at r * width. With width 3, the row
  // 4,5 is stored as 4,5,0.
  for (int k = 0; k < width; ++k) to.push_back(k < n ? values[k] : 0.0);
}

void RowStore::add_element(int number, int n, const double *values, int code) {
  element_no.push_back(number);
  element_code.push_back(code);
  append(element_data, element_width, n, values);
}

void RowStore::add_node(int number, int n, const double *values) {
  node_no.push_back(number);
  append(node_data, node_width, n, values);
}

// Clears the rows but keeps both widths, which stay in force until the next reset.
void RowStore::release() {
  element_no = {};
  element_code = {};
  node_no = {};
  element_data = {};
  node_data = {};
}

}  // namespace post_formats
