/*
 * Reads three mesh text layouts into a meshed model and can rewrite the hexahedron layout as GRID
 * and CONC blocks. The readers check the counts of the file against the bytes left before they
 * allocate. Nodes are stored first, because fill_element looks them up by number in the sorted
 * array of the model; finish_model then sets the element list and its number range. The hexahedron
 * reader and the converter share read_hexa_file, and both give its arrays back through
 * free_hexa_file. Bad input stops the run.
 */
#include "mesh_io/other_mesh_formats.h"

#include <cstdio>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_pools.h"
#include "mesh_io/mesh_text.h"
#include "mesh/meshed_model.h"
#include "mesh_io/read_VUZAV_geom_data.h"

namespace {

// A count of records of `values` values each that the rest of the file must
// be able to hold (a value takes at least one byte).
void check_count_fits(_MESH_TEXT *t, const char *what, long n, long values) {
  // Dividing the bytes instead of multiplying the count avoids an overflow. With 100 bytes left
  // and 5 values a record, 20 records pass and 21 stop the run.
  if (n <= mesh_text_bytes_left(t) / values) return;
  char text[128];
  snprintf(text, sizeof(text), "The %s %ld is more than the rest of the file can hold", what, n);
  mesh_text_error(t, text);
}

// A count read from the file: at least 0 (and at most max when given), of
// records of `values` values each (0: checked by the caller).
int read_count(_MESH_TEXT *t, const char *what, long values, long max = 2147483647L) {
  int n = mesh_text_stream_int(t);
  if (n < 0 || n > max) {
    char text[96];
    snprintf(text, sizeof(text), "Invalid %s %d", what, n);
    mesh_text_error(t, text);
  }
  if (values > 0) check_count_fits(t, what, n, values);
  return n;
}

// The model's node array from node records; the lines of the records name
// the place of a repeated number.
void store_nodes(_MESHED_MODEL *model, _NODE *list, int n, int *lines, const char *file_name) {
  // Both stay 0 for an empty list.
  int min = 0, max = 0;
  for (int i = 0; i < n; i++) {
    if (i == 0 || list[i].number < min) min = list[i].number;
    if (i == 0 || list[i].number > max) max = list[i].number;
  }
  // Once this returns the numbers rise strictly, which the binary search of lookup_node needs; a
  // repeated number has stopped the run. The array then belongs to the model and is not freed
  // here.
  sort_nodes_of_file(list, n, lines, file_name);
  model->nodes = list;
  model->no_nodes = n;
  model->min_node_no = min;
  model->max_node_no = max;
}

// One volume element with its file node numbers placed through the type's
// native order; an unknown node stops the run naming the element and the line.
void fill_element(_MESHED_MODEL *model, _V_ELEMENT *e, int number, int code, int material, const int *file_nodes,
                  const char *file_name, int line) {
  _V_ELEMENT_TYPE *type = v_element_type_of_native_code(code);
  e->number = number;
  e->type = type;
  e->material_id = material;
  // The last two digits of the code are the node count, so 306 gives 6 and 308 gives 8.
  int n = code % 100;
  e->nodes = static_cast<_NODE **>(get_element_from_blocked_array(v_element_nodes_list, n));
  const int *order = v_element_type_native_nodes(type);
  for (int k = 0; k < n; k++) {
    _NODE *node = lookup_node(model->nodes, model->no_nodes, file_nodes[k]);
    if (node == nullptr) {
      error_message("**** Node %d is not found for element No. %d****\n", file_nodes[k], number);
      mesh_file_line_error(file_name, line);
    }
    // The order table counts places from 1: an entry of 4 puts the k-th file node into
    // e->nodes[3].
    e->nodes[order[k] - 1] = node;
  }
}

// Call this after store_nodes, because the report prints the node count and range from the model.
// The model takes over the element array. These formats bring no surface elements, so that list is
// set empty.
void finish_model(_MESHED_MODEL *model, _V_ELEMENT *elements, int n, const char *file_name) {
  int min = 0, max = 0;
  for (int i = 0; i < n; i++) {
    if (i == 0 || elements[i].number < min) min = elements[i].number;
    if (i == 0 || elements[i].number > max) max = elements[i].number;
  }
  model->v_elements = elements;
  model->no_v_elements = n;
  model->min_element_no = min;
  model->max_element_no = max;
  model->input_s_elements = nullptr;
  model->no_input_s_elements = 0;
  if (check_file_open()) {
    fprintf(ffile_check->fp, "*** %s file has been read ******************\n", file_name);
    fprintf(ffile_check->fp, "    Number of elements %d : min %d : max %d\n", n, min, max);
    fprintf(ffile_check->fp, "    Number of nodes    %d : min %d : max %d\n\n", model->no_nodes, model->min_node_no,
            model->max_node_no);
  }
}

void element_not_found(_MESH_TEXT *t, int number) {
  char text[96];
  snprintf(text, sizeof(text), "Element No. %d is not in the mesh", number);
  mesh_text_error(t, text);
}

}  // namespace

void read_ZIZORADED_geom_data(_MESHED_MODEL *model, _FFILE *file, int) {
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  int n = mesh_text_stream_int(&t);
  int e = mesh_text_stream_int(&t);
  // A first value of -1 marks a leading pair that is dropped; the real counts are the next two
  // values.
  if (n == -1) {
    n = mesh_text_stream_int(&t);
    e = mesh_text_stream_int(&t);
  }
  // The node count is doubled below for the two layers, and 2 * 1073741823 = 2147483646 still fits
  // an int.
  if (n < 0 || n > 1073741823) mesh_text_error(&t, "Invalid number of nodes");
  if (e < 0) mesh_text_error(&t, "Invalid number of elements");
  check_count_fits(&t, "number of nodes", n, 2);
  check_count_fits(&t, "number of elements", e, 3);
  // One half holds the nodes of the file at z = 0, the other half their copies at z = 1.
  _NODE *list = static_cast<_NODE *>(CALLOC(2L * n, sizeof(_NODE), "nodes"));
  for (int k = 0; k < n; k++) {
    // The plane coordinates are divided by 1000, so 2500 becomes 2.5; the layer height of 1.0 is
    // set directly and is not scaled.
    double x = mesh_text_stream_real(&t) / 1000.0;
    double y = mesh_text_stream_real(&t) / 1000.0;
    list[k] = _NODE{};
    list[k].number = k + 1;
    list[k].x = x;
    list[k].y = y;
    list[k].z = 0.0;
    // The upper copy of a node has its number plus n: with 100 nodes in the file, node 7 gets the
    // copy 107.
    list[n + k].number = n + k + 1;
    list[n + k].x = x;
    list[n + k].y = y;
    list[n + k].z = 1.0;
  }
  // The numbers already run from 1 to 2n, so there is nothing to reorder or repeat and no line
  // list is needed.
  store_nodes(model, list, 2 * n, nullptr, file->name);
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(e, sizeof(_V_ELEMENT), "v_elements"));
  for (int i = 0; i < e; i++) {
    int line = file->line_count + 1;
    int a = mesh_text_stream_int(&t), b = mesh_text_stream_int(&t), c = mesh_text_stream_int(&t);
    line = file->line_count < line ? line : file->line_count;
    int file_nodes[6] = {a, b, c, a + n, b + n, c + n};
    // The corners are tested against n and not merely looked up, because a number above n would
    // find a node of the upper layer: with n = 100, corner 150 would match the copy of node 50.
    for (int k = 0; k < 3; k++)
      if (file_nodes[k] < 1 || file_nodes[k] > n) {
        error_message("**** Node %d is not found for element No. %d****\n", file_nodes[k], i + 1);
        mesh_file_line_error(file->name, line);
      }
    fill_element(model, &elements[i], i + 1, 306, 1, file_nodes, file->name, line);
  }
  // Elements start with material 1. Two lists follow, for materials 2 and 3, each with an unused
  // integer, a count and the element numbers. An element in both lists ends with 3.
  for (int material = 2; material <= 3; material++) {
    mesh_text_stream_int(&t);
    int count = read_count(&t, "number of elements", 1);
    for (int k = 0; k < count; k++) {
      int number = mesh_text_stream_int(&t);
      if (number < 1 || number > e) element_not_found(&t, number);
      elements[number - 1].material_id = material;
    }
  }
  mesh_text_end(&t);
  ffile_close(file);
  finish_model(model, elements, e, file->name);
}

void read_ZID_geom_data(_MESHED_MODEL *model, _FFILE *file, int) {
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  // A node record has five values: the number, an unused integer and three coordinates.
  int n = read_count(&t, "number of nodes", 5);
  _NODE *list = static_cast<_NODE *>(CALLOC(n, sizeof(_NODE), "nodes"));
  int *lines = n > 0 ? int_allocate(n, "node lines") : nullptr;
  for (int k = 0; k < n; k++) {
    list[k].number = mesh_text_stream_int(&t);
    // Taken right after the number is read, so a repeated node is reported at the line where its
    // number stands, even if the record runs on.
    lines[k] = file->line_count;
    mesh_text_stream_int(&t);
    list[k].x = mesh_text_stream_real(&t);
    list[k].y = mesh_text_stream_real(&t);
    list[k].z = mesh_text_stream_real(&t);
  }
  store_nodes(model, list, n, lines, file->name);
  FREE(&lines, "node lines");
  // The shortest record has eight values: four leading integers and the four nodes of the smallest
  // element.
  int e = read_count(&t, "number of elements", 8);
  mesh_text_stream_int(&t);
  mesh_text_stream_int(&t);
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(e, sizeof(_V_ELEMENT), "v_elements"));
  for (int i = 0; i < e; i++) {
    int number = mesh_text_stream_int(&t);
    int line = file->line_count;
    int k = mesh_text_stream_int(&t);
    int material = mesh_text_stream_int(&t);
    mesh_text_stream_int(&t);
    // This test also keeps k within the 20 places of file_nodes and makes 300 + k one of 304, 306,
    // 308 and 320.
    if (k != 4 && k != 6 && k != 8 && k != 20) {
      error_message("**** Element No. %d has %d nodes: no element type has that many ****\n", number, k);
      mesh_file_line_error(file->name, line);
    }
    int file_nodes[20];
    for (int j = 0; j < k; j++) file_nodes[j] = mesh_text_stream_int(&t);
    fill_element(model, &elements[i], number, 300 + k, material, file_nodes, file->name, line);
  }
  mesh_text_end(&t);
  ffile_close(file);
  finish_model(model, elements, e, file->name);
}

namespace {

struct HexaFile {
  int n, e, m;
  double scale;
  int *element_nodes;  // 8 per element, in native order
  // The line on which the last node number of the element stood, kept for errors found after the
  // text has been closed.
  int *element_lines;
  int *materials;
  // Three coordinates per node, already divided by scale.
  double *xyz;
};

// Reads the hexahedron format; element nodes are put into native order.
void read_hexa_file(_MESH_TEXT *t, HexaFile *h) {
  h->n = read_count(t, "number of nodes", 0);
  // The limit keeps the int index 8 * i + k in range, since 8 * 268435455 = 2147483640.
  h->e = read_count(t, "number of elements", 0, 268435455L);
  h->m = read_count(t, "number of material ranges", 0);
  h->scale = mesh_text_stream_real(t);
  if (h->scale == 0.0) mesh_text_error(t, "Length unit divisor 0");
  // The sizes are tested only after the whole header is read, as the data they describe start
  // behind it.
  check_count_fits(t, "number of nodes", h->n, 3);
  check_count_fits(t, "number of elements", h->e, 8);
  check_count_fits(t, "number of material ranges", h->m, 3);
  h->element_nodes = int_allocate(8L * h->e, "hexahedra");
  h->element_lines = int_allocate(h->e, "hexahedra");
  h->materials = int_allocate(h->e, "hexahedra");
  for (int i = 0; i < h->e; i++) {
    int v[8];
    for (int k = 0; k < 8; k++) v[k] = mesh_text_stream_int(t);
    h->element_lines[i] = t->file->line_count;
    for (int k = 0; k < 4; k++) {
      // The file lists the two faces the other way round from the native order, so numbers 1 2 3 4
      // 5 6 7 8 are stored as 5 6 7 8 1 2 3 4.
      h->element_nodes[8 * i + 4 + k] = v[k];
      h->element_nodes[8 * i + k] = v[4 + k];
    }
  }
  h->xyz = real_allocate(3L * h->n, "hexahedra nodes");
  for (long k = 0; k < 3L * h->n; k++) h->xyz[k] = mesh_text_stream_real(t) / h->scale;
  int *first = int_allocate(h->m, "material ranges"), *last = int_allocate(h->m, "material ranges");
  int *ids = int_allocate(h->m, "material ranges");
  for (int r = 0; r < h->m; r++) {
    first[r] = mesh_text_stream_int(t);
    last[r] = mesh_text_stream_int(t);
    ids[r] = mesh_text_stream_int(t);
  }
  // Ranges hold element numbers from 1 with both ends included, and the first match wins: with 1
  // to 10 as id 5 and 8 to 20 as id 7, element 9 gets 5.
  for (int i = 0; i < h->e; i++)
    for (int r = 0; r < h->m; r++)
      if (first[r] <= i + 1 && i + 1 <= last[r]) {
        h->materials[i] = ids[r];
        break;
      }
  FREE(&first, "material ranges");
  FREE(&last, "material ranges");
  FREE(&ids, "material ranges");
}

void free_hexa_file(HexaFile *h) {
  FREE(&h->element_nodes, "hexahedra");
  FREE(&h->element_lines, "hexahedra");
  FREE(&h->materials, "hexahedra");
  FREE(&h->xyz, "hexahedra nodes");
}

}  // namespace

void read_ZADEZUR_geom_data(_MESHED_MODEL *model, _FFILE *file, int) {
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  HexaFile h{};
  read_hexa_file(&t, &h);
  mesh_text_end(&t);
  ffile_close(file);
  _NODE *list = static_cast<_NODE *>(CALLOC(h.n, sizeof(_NODE), "nodes"));
  for (int k = 0; k < h.n; k++) {
    list[k].number = k + 1;
    list[k].x = h.xyz[3 * k];
    list[k].y = h.xyz[3 * k + 1];
    list[k].z = h.xyz[3 * k + 2];
  }
  store_nodes(model, list, h.n, nullptr, file->name);
  _V_ELEMENT *elements = static_cast<_V_ELEMENT *>(CALLOC(h.e, sizeof(_V_ELEMENT), "v_elements"));
  // The text is already closed here, so the stored line of each element is what lets an unknown
  // node be reported with its place.
  for (int i = 0; i < h.e; i++)
    fill_element(model, &elements[i], i + 1, 308, h.materials[i], &h.element_nodes[8 * i], file->name,
                 h.element_lines[i]);
  free_hexa_file(&h);
  finish_model(model, elements, h.e, file->name);
}

int ZADEZUR_to_VUZAV(const char *in_name, const char *out_name, int *, char *) {
  _FFILE *in = ffile_create(in_name, FFILE_TEXT);
  ffile_open(in, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, in);
  HexaFile h{};
  read_hexa_file(&t, &h);
  mesh_text_end(&t);
  ffile_close(in);
  // The node numbers are checked before the output is opened, so an unknown node stops the run
  // without leaving a partly written native file.
  for (int i = 0; i < h.e; i++)
    for (int k = 0; k < 8; k++) {
      int v = h.element_nodes[8 * i + k];
      if (v < 1 || v > h.n) {
        error_message("**** Node %d is not found for element No. %d****\n", v, i + 1);
        mesh_file_line_error(in->name, h.element_lines[i]);
      }
    }
  _FFILE *out = ffile_create(out_name, FFILE_TEXT);
  FILE *fp = ffile_open(out, "w");
  // The widths named in the keyword line match the formats below. A value such as -1.23456789E+00
  // takes 15 of its 16 places, which leaves a blank between neighbours.
  fprintf(fp, "GRID    (I12,3E16.8)\n");
  for (int k = 0; k < h.n; k++)
    fprintf(fp, "%12d%16.8E%16.8E%16.8E\n", k + 1, h.xyz[3 * k], h.xyz[3 * k + 1], h.xyz[3 * k + 2]);
  fprintf(fp, "      -1\n");
  fprintf(fp, "CONC    (10I8)\n");
  for (int i = 0; i < h.e; i++) {
    fprintf(fp, "%8d%8d%8d", i + 1, 308, h.materials[i]);
    for (int k = 0; k < 8; k++) fprintf(fp, "%8d", h.element_nodes[8 * i + k]);
    fprintf(fp, "\n");
  }
  fprintf(fp, "      -1\n");
  ffile_close(out);
  free_hexa_file(&h);
  // Both handles were made here and are freed here, the name first because it is reached through
  // the handle.
  FREE(&in->name, "ffile->name");
  FREE(&in, "ffile");
  FREE(&out->name, "ffile->name");
  FREE(&out, "ffile");
  return 0;
}
