/*
 * Writes a mesh and its step results as FEMAP neutral-file blocks, through functions that
 * set_FEMAP_type puts into output_file_type. Geometry goes straight to the file: a header function
 * opens a block, the node or element functions add records, and the terminator closes it. Result
 * values arrive by row but are written by column, so they wait in one file-wide store:
 * FEMAP_set_stored_area fixes the widths, the data functions append rows, and a post-data function
 * writes a vector per column and empties the store.
 */
#include "formats/femap_post.h"

#include <cmath>

#include "elements/element_types.h"
#include "formats/format_common.h"
#include "formats/vuzav_post.h"

using namespace post_formats;

namespace {

// Holds one data set at a time, so a set must be written before the next FEMAP_set_stored_area,
// which discards whatever is still here.
RowStore store;

// The same line opens and closes a block, so calls must come in pairs; a missing one would turn
// the next opening line into a closing one.
void frame(FILE *file) { fputs("   -1\n", file); }

// Element record: header line, twenty node slots (ten per line), the four
// fixed lines.
void element_record(FILE *file, int number, int material, int topology, const int *pattern, int slots, int n,
                    const int *nodes) {
  fprintf(file, "%d,124,%d,%d,%d,1,0,0,\n", number, material, FEMAP_element_type(topology), topology);
  int written = 0;
  for (int k = 0; k < 20; ++k) {
    int value = 0;
    // A pattern entry is a 1-based position in nodes, and 0 leaves its slot empty. Pattern
    // 1,2,3,0,4 with nodes 11,12,13,14 gives 11,12,13,0,14 and then zeros up to twenty. Testing
    // slots first keeps pattern from being read beyond its used length.
    if (k < slots && pattern[k] != 0 && written < n) {
      value = nodes[pattern[k] - 1];
      ++written;
    }
    fprintf(file, "%d,", value);
    if (k == 9 || k == 19) fputc('\n', file);
  }
  fputs("0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n", file);
}

int pattern_length(const int *pattern, int n) {
  // The slot pattern holds the n listed nodes and its zero slots.
  int slots = 0, found = 0;
  // Stops just after the slot of the nth node: for pattern 1,2,3,0,4 and n = 4 the answer is 5.
  // The limit of 20 ends the search if fewer than n nodes are found.
  while (found < n && slots < 20) {
    if (pattern[slots] != 0) ++found;
    ++slots;
  }
  return slots;
}

// Runs of consecutive numbers, at most 1000 rows each: first and last
// number, then the values, eight on the first line and ten on each further.
void value_runs(FILE *file, const std::vector<int> &numbers, const std::vector<double> &values) {
  const char *format = wide() != 0 ? "%.8e," : "%.5e,";
  size_t i = 0;
  while (i < numbers.size()) {
    // A run breaks at a gap or after 1000 rows, since only its first and last numbers are written.
    // Numbers 5,6,7,9 give a run headed 5,7 with three values and one headed 9,9 with a single
    // value.
    size_t end = i + 1;
    while (end < numbers.size() && end - i < 1000 && numbers[end] == numbers[end - 1] + 1) ++end;
    fprintf(file, "%d,%d,", numbers[i], numbers[end - 1]);
    int on_line = 0, room = 8;
    for (size_t k = i; k < end; ++k) {
      fprintf(file, format, values[k]);
      // The two run numbers take two of ten places on the first line, hence 8 values there. The
      // test on k + 1 leaves the final line break to the code below, so a run of exactly 8 values
      // gets no blank line.
      if (++on_line == room && k + 1 < end) {
        fputc('\n', file);
        on_line = 0;
        room = 10;
      }
    }
    fputc('\n', file);
    i = end;
  }
}

std::vector<double> column(const std::vector<double> &data, int width, int c, int rows) {
  std::vector<double> out(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) out[static_cast<size_t>(r)] = data[static_cast<size_t>(r * width + c)];
  return out;
}

// Reads three values per row, so width must be at least 3; output_vectors calls it just for width
// 3.
std::vector<double> magnitude(const std::vector<double> &data, int width, int rows) {
  std::vector<double> out(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const double *v = &data[static_cast<size_t>(r * width)];
    out[static_cast<size_t>(r)] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  return out;
}

// The definition lines of one output vector of block 1051 or 451.
void vector_definition(FILE *file, int step, int v, const char *tag, const char *where, int c, const char *ids,
                       const char *kind, const char *last) {
  fprintf(file, "%d, %d,1,\n%s-%s-%d\n0.,-1.,0.,\n", step, v, tag, where, c + 1);
  fprintf(file, "%s\n0,0,0,0,0,0,0,0,0,0,\n%s\n%s\n", ids, kind, last);
}

void node_vector_ids(char ids[96], int base_id, int v, int c, int width, int vector_kind, const char **last) {
  *last = "0,1,1,";
  // With three components, column 3 is the magnitude, and for these two kinds it names the
  // component vectors instead of itself: with base_id 100, vector 104 lists 101, 102 and 103.
  if (c == 3 && width >= 3 && (vector_kind == 1 || vector_kind == 2)) {
    snprintf(ids, 96, "%d,%d,%d,0,0,0,0,0,0,0,", base_id + 1, base_id + 2, base_id + 3);
    *last = vector_kind == 1 ? "1,1,1," : "0,1,1,";
    return;
  }
  snprintf(ids, 96, "%d,0,0,0,0,0,0,0,0,0,", v);
}

// Writes the vectors of the stored rows, runs (1051) or one row a line (451).
void output_vectors(FILE *file, int step, const char *tag, int base_id, int vector_kind, bool runs) {
  const char *row_format = wide() != 0 ? "%d, %16.8e,\n" : "%d, %13.5e,\n";
  auto values_of = [&](const std::vector<int> &numbers, const std::vector<double> &values) {
    if (runs) {
      value_runs(file, numbers, values);
    } else {
      for (size_t k = 0; k < numbers.size(); ++k) fprintf(file, row_format, numbers[k], values[k]);
    }
    fputs("-1,0.,\n", file);
  };
  const int erows = store.element_rows();
  if (erows > 0) {
    for (int c = 0; c < store.element_width; ++c) {
      // Element vectors are numbered 60000 above node vectors, so both can share one base_id: 100
      // gives 60101 for the first element column and 101 for the first node column.
      const int v = base_id + 60001 + c;
      char ids[96];
      snprintf(ids, sizeof ids, "%d,0,0,0,0,0,0,0,0,0,", v);
      vector_definition(file, step, v, tag, "elem", c, ids, "0,0,3,8,", "0,1,1,");
      values_of(store.element_no, column(store.element_data, store.element_width, c, erows));
    }
  }
  const int nrows = store.node_rows();
  if (nrows > 0) {
    const int width = store.node_width;
    // Three components get a fourth vector, the magnitude computed from them; other widths are
    // written column for column.
    const int vectors = width == 3 ? 4 : width;
    for (int c = 0; c < vectors; ++c) {
      const int v = base_id + 1 + c;
      char ids[96];
      const char *last;
      node_vector_ids(ids, base_id, v, c, width, vector_kind, &last);
      vector_definition(file, step, v, tag, "node", c, ids, "0,0,3,7,", last);
      values_of(store.node_no, c < width ? column(store.node_data, width, c, nrows) : magnitude(store.node_data, width, nrows));
    }
  }
  frame(file);
  store.release();
}

}  // namespace

// A result of 0 means that the topology has no element type, and the element writers stop the run
// on it. Topology 0 itself gives 1, the pair that FEMAP_write_l_element writes.
int FEMAP_element_type(int topology) {
  switch (topology) {
    case 0: return 1;
    case 2: case 4: return 17;
    case 3: case 5: return 18;
    case 6: case 7: case 8: case 14: return 25;
    case 9: return 27;
    case 10: case 11: case 12: case 19: return 26;
    default: return 0;
  }
}

void FEMAP_write_file_header(FILE *file, postfile_type) {
  frame(file);
  fputs("   100\n<NULL>\n4.41,\n", file);
  frame(file);
}

void FEMAP_write_terminator(FILE *file) { frame(file); }

void FEMAP_write_node_header(FILE *file) {
  frame(file);
  fputs("   403\n", file);
}

void FEMAP_write_node(FILE *file, int number, double xyz[3]) {
  fprintf(file, "%d,0,0,1,46,0,0,0,0,0,0,%12.5e,%12.5e,%12.5e,0,\n", number, xyz[0], xyz[1], xyz[2]);
}

void FEMAP_write_v_element_header(FILE *file) {
  frame(file);
  fputs("   404\n", file);
}

bool FEMAP_has_element_code(const _V_ELEMENT_TYPE *type) { return FEMAP_element_type(type->FEMAP_topology) != 0; }
bool FEMAP_has_element_code(const _S_ELEMENT_TYPE *type) {
  // FEMAP_element_type(0) is not 0, so a surface type without a topology must be caught
  // separately. Number 206 falls back to topology 3, as in FEMAP_write_s_element; the two must
  // stay alike, or this check and the writer would disagree.
  const int topology = type->FEMAP_topology != 0 ? type->FEMAP_topology : surface_type_number(type) == 206 ? 3 : 0;
  return topology != 0 && FEMAP_element_type(topology) != 0;
}

void FEMAP_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double) {
  if (!FEMAP_has_element_code(type)) no_element_code("FEMAP", type->name);
  const int n = VUZAV_listed_nodes(type);
  element_record(file, number, material, type->FEMAP_topology, type->FEMAP_nodes,
                 pattern_length(type->FEMAP_nodes, n), n, nodes);
}

void FEMAP_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  int topology = type->FEMAP_topology;
  if (topology == 0 && surface_type_number(type) == 206) topology = 3;  // a 6-node triangle
  if (FEMAP_element_type(topology) == 0 || topology == 0) no_element_code("FEMAP", type->name);
  const int n = VUZAV_listed_nodes(type);
  element_record(file, number, material, topology, type->FEMAP_nodes, pattern_length(type->FEMAP_nodes, n), n,
                 nodes);
}

void FEMAP_write_l_element(FILE *file, int number, int nodes[2], int material) {
  fprintf(file, "%d,124,%d,%d,%d,1,0,0,\n", number, material, 1, 0);
  fprintf(file, "%d,%d,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n", nodes[0], nodes[1]);
  fputs("0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n", file);
}

// Opens and closes its own block, so it needs no terminator call.
void FEMAP_write_step(FILE *file, int step, int, double time) {
  frame(file);
  fprintf(file, "   450\n%d,\nSTEP:%d Time:%12.5e\n0,3,\n%12.5e,\n1,\n<NULL>\n", step, step, time, time);
  frame(file);
}

void FEMAP_write_nval_data(FILE *, int number, int n, double *values) { store.add_node(number, n, values); }
void FEMAP_write_eval_data(FILE *, int number, int n, double *values, int code) {
  store.add_element(number, n, values, code);
}
void FEMAP_write_disp_data(FILE *, int number, double d[3]) { store.add_node(number, 3, d); }

void FEMAP_post_data_output1051(FILE *file, int step, char *tag, int base_id, int vector_kind, double) {
  frame(file);
  fputs("  1051\n", file);
  output_vectors(file, step, tag != nullptr ? tag : "", base_id, vector_kind, true);
}

void FEMAP_post_data_output(FILE *file, int step, char *tag, int base_id, int vector_kind, double) {
  frame(file);
  fputs("   451\n", file);
  output_vectors(file, step, tag != nullptr ? tag : "", base_id, vector_kind, false);
}

// Must run before the rows arrive, because these widths decide how many values of each row are
// kept.
void FEMAP_set_stored_area(int element_rows, int element_width, int node_rows, int node_width, int, int) {
  store.reset(element_rows, element_width, node_rows, node_width);
}

void FEMAP_write_material(FILE *file, int id) {
  auto zeros = [file](int count, const char *zero) {
    for (int k = 0; k < count; ++k) {
      fputs(zero, file);
      // A count of 25 makes lines of 10, 10 and 5; for 10 both conditions hold at k = 9, yet just
      // one line break is written. The count line before each call must equal its argument.
      if (k % 10 == 9 || k == count - 1) fputc('\n', file);
    }
  };
  frame(file);
  fputs("   601\n", file);
  fprintf(file, "%d,%d,%d,%d,%d,%d,%d,\n<NULL>\n", id, -601, 55, 0, 0, 1, 0);
  fputs("10,\n", file);
  zeros(10, "0,");
  fputs("25,\n", file);
  zeros(25, "0,");
  fputs("200,\n", file);
  zeros(200, "0.,");
  fputs("50,\n", file);
  zeros(50, "0,");
  fputs("70,\n", file);
  zeros(70, "0,");
  frame(file);
}

void FEMAP_write_properties(FILE *file, const std::vector<int> &ids, const std::vector<int> &types,
                            const std::vector<std::string> &names, int material) {
  frame(file);
  fputs("   402\n", file);
  // The lists are parallel: types and names need at least as many entries as ids.
  for (size_t i = 0; i < ids.size(); ++i) {
    fprintf(file, "%d,%d,%d,%d,%d,%d,\n%s\n", ids[i], 24, material, types[i], 1, 0, names[i].c_str());
    fputs("0,0,0,0,\n8,\n0,0,0,0,0,0,0,0,\n5,\n0.,0.,0.,0.,0.,\n", file);
  }
  frame(file);
}

void FEMAP_write_Properties(FILE *file, const std::map<int, int> &materials) {
  std::vector<int> ids, types;
  std::vector<std::string> names;
  const struct {
    int kind, type;
    const char *name;
  } groups[] = {{3, 25, "Solid"}, {2, 17, "Plate"}, {1, 1, "Rod"}};
  // Going by group puts volumes first, then surfaces, then lines, each in rising id order from the
  // map. Materials 1 (surface), 2 and 5 (volumes) come out as 2, 5, 1; a kind outside 1 to 3 gets
  // no property.
  for (const auto &g : groups)
    for (const auto &[id, kind] : materials)
      if (kind == g.kind) {
        ids.push_back(id);
        types.push_back(g.type);
        names.push_back(g.name);
      }
  // The properties all refer to material 1, written first. Element records carry the mesh's
  // material number in the field where FEMAP_write_n_element puts its property, so the ids here
  // must be those same numbers.
  FEMAP_write_material(file, 1);
  FEMAP_write_properties(file, ids, types, names, 1);
}

void FEMAP_write_n_element(FILE *file, int number, int, int property) {
  fprintf(file, "%d,124,%d,%d,%d,1,0,0,\n", number, property, 27, 9);
  fprintf(file, "%d,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n", number);
  fputs("0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n", file);
}

void set_FEMAP_type(int file_type) {
  _FILE_TYPE &t = output_file_type;
  store.release();
  t.write_file_header = FEMAP_write_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = FEMAP_write_terminator;
  t.write_terminator2 = no_record;
  t.write_node_header = FEMAP_write_node_header;
  t.write_node = FEMAP_write_node;
  t.write_v_element_header = FEMAP_write_v_element_header;
  t.write_v_element = FEMAP_write_v_element;
  t.write_s_element = FEMAP_write_s_element;
  t.write_l_element = FEMAP_write_l_element;
  t.write_step = FEMAP_write_step;
  // Nothing is written when a data set is announced; vector_definition writes the titles later,
  // with each column.
  t.write_eval_header = no_values_header;
  t.write_nval_header = no_values_header;
  t.write_DISP_header = no_values_header;
  t.write_nval_data = FEMAP_write_nval_data;
  t.write_eval_data = FEMAP_write_eval_data;
  t.write_disp_data = FEMAP_write_disp_data;
  t.file_terminator = close_only;
  t.post_data_output = file_type > 0 ? FEMAP_post_data_output1051 : FEMAP_post_data_output;
  t.set_stored_area = FEMAP_set_stored_area;
}
