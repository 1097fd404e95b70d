/*
 * Turns mesh text made of GRID blocks (nodes) and CONC blocks (elements), normally closed by -1,
 * into the node, volume and surface arrays of a model. The full reader first tries to parse the
 * file in memory on several threads and otherwise reads it line by line; both ways fill the same
 * record buffers. The nodes are then sorted and the elements get pointers into that array, so it
 * must not be moved or reordered afterwards. Collapsed prisms and hexahedra become pyramids on the
 * way. The simple reader stores node numbers instead of pointers.
 */
#include "mesh_io/read_VUZAV_geom_data.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/number_index.h"
#include "core/text_chunks.h"
#include "core/thread_settings.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/mesh_text.h"
#include "motion/deformed_nodes.h"

namespace {

// With NODE_ORDER 1 every element takes its first-order type, mid-side nodes
// kept but unused: with EDGE_ORDER 2 a user expects second-order edges on
// 10-node tetrahedra and 20-node hexahedra, so the reading says what they became.
void warn_second_order_elements_taken_linear(const std::vector<std::pair<_V_ELEMENT_TYPE *, long>> &taken,
                                             const char *file_name) {
  if (taken.empty() || order_of_edge_shape_functions != 2) return;
  long total = 0;
  char kinds[512] = "";
  size_t at = 0;
  for (const auto &[type, count] : taken) {
    total += count;
    // snprintf returns the length it wanted to write, so at can pass the end of the buffer; this
    // test then stops further writing and the list of kinds is merely cut.
    if (at < sizeof(kinds))
      at += static_cast<size_t>(std::snprintf(kinds + at, sizeof(kinds) - at, "%s%ld %d-node elements as %s",
                                              at > 0 ? ", " : "", count, v_element_type_no_nodes(type),
                                              v_element_type_name(v_element_type_linear(type))));
  }
  warning_message("**** Warning: NODE_ORDER 1 with EDGE_ORDER 2 on the card * NODE_ORDER * EDGE_ORDER *: %ld volume "
                  "elements of %s have mid-side nodes and take their first-order types (%s), so their nodal and "
                  "edge functions are first order and their mid-side nodes carry no unknowns. Second-order edges "
                  "need NODE_ORDER 2. ****\n",
                  total, file_name, kinds);
}

// MAX_LINES bounds the lines examined for keywords and MAX_RECORDS the records of one block, so
// the reading loops end on any input.
constexpr long MAX_LINES = 100000000L;
constexpr long MAX_RECORDS = 100000000L;

// A growable int array in named memory.
struct IntBuffer {
  int *data = nullptr;
  long size = 0;
  long capacity = 0;
  // A push may move the data, so a pointer into the buffer holds only until the next push.
  void push(int v) {
    if (size == capacity) {
      capacity = capacity ? capacity * 2 : 4096;
      data = static_cast<int *>(REALLOC(data, sizeof(int) * capacity, "mesh records"));
    }
    data[size++] = v;
  }
  // Size and capacity keep their values, so the buffer must not be used again after this.
  void release() { FREE(&data, "mesh records"); }
};

// The records of the pieces are joined with memcpy, so this type has to stay trivially copyable.
struct NodeRecord {
  int number;
  int line;
  double x, y, z;
};

struct NodeBuffer {
  NodeRecord *data = nullptr;
  long size = 0;
  long capacity = 0;
  // The record is counted before it is filled, so the caller must set its fields. The pointer
  // holds until the next call, which may move the array.
  NodeRecord *next() {
    if (size == capacity) {
      capacity = capacity ? capacity * 2 : 4096;
      data = static_cast<NodeRecord *>(REALLOC(data, sizeof(NodeRecord) * capacity, "mesh node records"));
    }
    return &data[size++];
  }
  void release() { FREE(&data, "mesh node records"); }
};

enum RecordKind { KIND_SKIPPED, KIND_VOLUME, KIND_SURFACE, KIND_LINE };

// Decides what becomes of an element record. A volume type is looked for first, then a surface
// type; code 102 counts only when sliding lines are wanted and this material and mesh accept one.
// Other codes are skipped, but the caller still has to read past their node numbers.
RecordKind kind_of_code(int code, int sliding_lines, int material_id, int mesh_no) {
  if (v_element_type_of_native_code(code) != nullptr) return KIND_VOLUME;
  if (s_element_type_of_native_code(code) != nullptr) return KIND_SURFACE;
  if (code == 102 && sliding_lines && accept_sliding_line(material_id, mesh_no)) return KIND_LINE;
  return KIND_SKIPPED;
}

// The factor to metres taken from the run settings, for example 0.001 for unit 1. A UNIT line in
// the mesh file can replace it for the blocks that follow.
double unit_factor_of_card() {
  if (input_mesh_file_type.UNIT == 1) return 0.001;
  if (input_mesh_file_type.UNIT == 2) return 1.0e-6;
  return 1.0;
}

// Layout of a stored element record in the int buffer.
enum { R_LINE, R_NUMBER, R_CODE, R_MAT, R_NODES };

}  // namespace

_BLOCKED_ARRAY_LIST *input_v_element_nodes_list = nullptr;

// Finds the first position in lo..hi whose number is not below the wanted one, or -1 if there is
// none. With numbers 2, 5, 9 a search for 6 gives index 2 and a search for 10 gives -1, so the
// caller must still compare the number found. The list has to be sorted.
int find_node(_NODE *list, int lo, int hi, int number) {
  if (hi < lo || list[hi].number < number) return -1;
  while (lo < hi) {
    // mid is rounded down and stays below hi, so setting hi to mid shortens the range and the loop
    // ends.
    int mid = lo + (hi - lo) / 2;
    if (list[mid].number < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

_NODE *lookup_node(_NODE *list, int n, int number) {
  if (n <= 0) return nullptr;
  int i = find_node(list, 0, n - 1, number);
  if (i < 0 || list[i].number != number) return nullptr;
  return &list[i];
}

// Sorts the nodes by number in place and stops the run on a repeated one. The lines array stays in
// file order, so after a reordering it no longer matches the list. Without lines the message gives
// only the node number.
void sort_nodes_of_file(_NODE *list, int n, const int *lines, const char *file_name) {
  if (n <= 1) return;
  bool sorted = true;
  // Equal neighbours count as unsorted, so a repeated number in an otherwise ordered list still
  // reaches the check below.
  for (int i = 1; i < n && sorted; i++) sorted = list[i - 1].number < list[i].number;
  if (sorted) return;
  // Order of the positions by (number, position); the repeated number that
  // is reported is the one whose second occurrence comes first in the file.
  int *order = int_allocate(n, "sort_nodes");
  for (int i = 0; i < n; i++) order[i] = i;
  std::sort(order, order + n, [list](int a, int b) {
    return list[a].number != list[b].number ? list[a].number < list[b].number : a < b;
  });
  // Equal numbers stand side by side in file order. For the numbers 7, 3, 3, 7 the second
  // occurrences are at positions 2 and 3, and the smaller one wins, so node 3 is reported.
  int repeated = -1;
  for (int i = 1; i < n; i++)
    if (list[order[i - 1]].number == list[order[i]].number && (repeated < 0 || order[i] < repeated))
      repeated = order[i];
  if (repeated >= 0) {
    error_message("**** Node No.%d is input in double ****\n", list[repeated].number);
    if (lines != nullptr && file_name != nullptr) mesh_file_line_error(file_name, lines[repeated]);
    EXIT(1);
  }
  _NODE *copy = static_cast<_NODE *>(CALLOC(n, sizeof(_NODE), "sort_nodes"));
  for (int i = 0; i < n; i++) copy[i] = list[order[i]];
  // Copied back into the caller's array, so the pointer the caller holds stays valid.
  memcpy(list, copy, sizeof(_NODE) * n);
  FREE(&copy, "sort_nodes");
  FREE(&order, "sort_nodes");
}

void sort_nodes(_NODE *list, int n) { sort_nodes_of_file(list, n, nullptr, nullptr); }

// Recognises a prism in which an upright edge has shrunk to one node and turns both triangles
// alike until that edge comes first. The nodes 1 2 3 4 2 6 share node 2 in the second place and
// become 2 3 1 2 6 4. Returns 1 for a pyramid; otherwise returns 0 and leaves the numbers as they
// were.
int prism_to_pyramid(_CONC_DATA *r) {
  int *p = r->node_nos;
  int i = 0;
  for (int k = 0; k < 3; k++)
    if (p[k] == p[k + 3]) {
      i = k + 1;
      break;
    }
  if (i == 0) return 0;
  if (i == 1) return 1;
  int q[6];
  if (i == 2) {
    int t[6] = {p[1], p[2], p[0], p[4], p[5], p[3]};
    memcpy(q, t, sizeof(q));
  } else {
    int t[6] = {p[2], p[0], p[1], p[5], p[3], p[4]};
    memcpy(q, t, sizeof(q));
  }
  memcpy(p, q, sizeof(q));
  return 1;
}

// The same turn for a prism with mid-side nodes. The corners are at the even places of the two
// rings of six, q[0] to q[5] and q[9] to q[14]; q[6] to q[8] belong to the upright edges.
int quadratic_prism_to_pyramid(_CONC_DATA *r) {
  int *q = r->node_nos;  // q[0] .. q[14] are the file positions 1 .. 15
  if (q[0] == q[9]) return 1;
  int j = 0;
  if (q[2] == q[11])
    j = 3;
  else if (q[4] == q[13])
    j = 5;
  if (j == 0) return 0;
  // The rings turn by two places per corner, the upright mid-nodes by one. For j = 5 the shifts
  // are 4 and 2, so t[0] = q[4], t[6] = q[8] and t[9] = q[13], which brings the collapsed edge to
  // the front.
  int shift = j - 1, vshift = (j - 1) / 2;
  int t[15];
  for (int k = 0; k < 6; k++) t[k] = q[(k + shift) % 6];
  for (int k = 0; k < 3; k++) t[6 + k] = q[6 + (k + vshift) % 3];
  for (int k = 0; k < 6; k++) t[9 + k] = q[9 + (k + shift) % 6];
  memcpy(q, t, sizeof(t));
  return 1;
}

// Recognises a hexahedron with one of its six faces shrunk to a node and rewrites it as six
// numbers in the collapsed-prism form, with the shared node in places 1 and 4. For example 1 1 1 1
// 5 6 7 8 becomes 1 8 5 1 7 6. The last case is a hexahedron already flattened to a prism whose
// edge 3-7 has shrunk as well. Returns 0 and changes nothing when no case fits.
int hexahedron_to_pyramid(_CONC_DATA *r) {
  int *p = r->node_nos;
  int p1 = p[0], p2 = p[1], p3 = p[2], p4 = p[3], p5 = p[4], p6 = p[5], p7 = p[6], p8 = p[7];
  int t[6];
  auto set = [&t](int a, int b, int c, int d, int e, int f) {
    t[0] = a, t[1] = b, t[2] = c, t[3] = d, t[4] = e, t[5] = f;
  };
  if (p1 == p2 && p2 == p3 && p3 == p4)
    set(p1, p8, p5, p1, p7, p6);
  else if (p5 == p6 && p6 == p7 && p7 == p8)
    set(p5, p1, p4, p5, p2, p3);
  else if (p1 == p2 && p2 == p6 && p6 == p5)
    set(p1, p4, p8, p1, p3, p7);
  else if (p2 == p3 && p3 == p7 && p7 == p6)
    set(p2, p1, p5, p2, p4, p8);
  else if (p3 == p4 && p4 == p8 && p8 == p7)
    set(p3, p2, p6, p3, p1, p5);
  else if (p4 == p8 && p8 == p5) {
    if (p5 != p1) return 0;
    set(p4, p3, p7, p4, p2, p6);
  } else if (p1 == p4 && p5 == p8 && p3 == p7)
    set(p3, p1, p2, p3, p5, p6);
  else
    return 0;
  // Only the first six numbers are replaced; the last two keep old values, so the caller must go
  // on with a count of 6.
  memcpy(p, t, sizeof(t));
  return 1;
}

namespace {

// What the line reader and the threaded reader share: the settings of this run and the records
// gathered so far. The three element counters later size the arrays and must agree with the stored
// records.
struct ReaderState {
  _MESH_TEXT text;
  // Applied as a node is read, so a UNIT line affects only the GRID blocks after it.
  double factor;
  // Set by the first keyword with a comma attached and not cleared again, so later blocks are read
  // in the comma form too.
  int comma;
  // 0 reads nodes and elements; another value reads nodes only, and CONC blocks are passed over.
  int mode;
  int sliding_lines;
  int mesh_no;
  NodeBuffer node_records;
  IntBuffer records;  // stored element records: line, number, code, material id, node numbers
  long no_volume = 0, no_surface = 0, no_lines = 0;
};

// Reads node records up to a line starting with -1, the end of the file or the record limit. Since
// -1 ends the block, it cannot serve as a node number.
void read_grid_block(ReaderState &s) {
  _MESH_TEXT *t = &s.text;
  for (long count = 0; count < MAX_RECORDS;) {
    if (!mesh_text_next_line(t)) return;
    if (mesh_text_at_line_end(t)) continue;  // blank lines are skipped
    int number = mesh_text_int(t);
    if (number == -1) return;
    if (s.comma) mesh_text_separator(t);
    double x = mesh_text_real(t);
    if (s.comma) mesh_text_separator(t);
    double y = mesh_text_real(t);
    if (s.comma) mesh_text_separator(t);
    double z = mesh_text_real(t);
    // The size is cast to int when the model is built, so it must not pass that range.
    if (s.node_records.size >= INT_MAX) mesh_text_error(t, "Too many node records");
    NodeRecord *r = s.node_records.next();
    r->number = number;
    r->line = t->file->line_count;
    if (s.factor != 1.0) {
      x *= s.factor;
      y *= s.factor;
      z *= s.factor;
    }
    r->x = x;
    r->y = y;
    r->z = z;
    count++;
  }
}

// Reads a value that may also stand on a following line, together with its separator in the comma
// form.
int stream_int(ReaderState &s) {
  int v = mesh_text_stream_int(&s.text);
  if (s.comma) mesh_text_separator(&s.text);
  return v;
}

// A code of the format: a dimension of 1 to 3 and at least one node.
bool code_of_format(int code) { return code / 100 >= 1 && code / 100 <= 3 && code % 100 > 0; }

// True when the rest of the current line, which should carry the `needed`
// node numbers still missing, holds more values than that and is a complete
// element record of its own: number, a code with an element type, material
// id and exactly the code's node numbers. (A continuation line holds the
// missing numbers, or those and words after them.)
bool line_is_whole_record(const _MESH_TEXT *t, int needed) {
  // A record has at most 3 + 99 = 102 values, so with 104 places a longer line still shows itself
  // as too long.
  long values[104];
  int count = 0;
  for (const char *p = t->pos; *p != '\0' && count < 104;) {
    while (*p == ',' || isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == '\0') break;
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p) return false;
    values[count++] = v;
    p = end;
  }
  // A line with no more values than are missing is an ordinary continuation. If 2 numbers are
  // missing and the line reads 12 304 1 5 6 7 8, it has 7 values, and code 304 asks for 3 + 4 = 7,
  // so it is taken as the next element.
  if (count <= needed || count < 4 || values[1] < 0 || values[1] > 399) return false;
  const int code = static_cast<int>(values[1]);
  const bool typed = v_element_type_of_native_code(code) != nullptr || s_element_type_of_native_code(code) != nullptr;
  return typed && count == 3 + code % 100;
}

[[noreturn]] void too_few_nodes(ReaderState &s, int number, int code, int read, int line) {
  error_message("**** Element No. %d has %d node numbers: its type code %d asks for %d ****\n", number, read, code,
                code % 100);
  mesh_file_line_error(s.text.file->name, line);
}

// The k-th of the n node numbers of an element record. The numbers may go on
// over the following lines; the end of the block or of the file, or a line
// that is an element record of its own, shows that the record is short.
int node_number(ReaderState &s, int number, int code, int k, int line) {
  _MESH_TEXT *t = &s.text;
  // A new line is judged only at the moment the old one is used up; numbers further along the same
  // line are read without that test.
  if (mesh_text_at_line_end(t)) {
    do {
      if (!mesh_text_next_line(t)) too_few_nodes(s, number, code, k, line);
    } while (mesh_text_at_line_end(t));
    if (line_is_whole_record(t, code % 100 - k)) too_few_nodes(s, number, code, k, line);
  }
  int v = mesh_text_int(t);
  if (s.comma) mesh_text_separator(t);
  // A -1 here is the end of the block, reached before the record had its full set of numbers.
  if (v == -1) too_few_nodes(s, number, code, k, line);
  return v;
}

// Reads element records up to -1, the end of the file or the record limit, and appends the kept
// ones to the int buffer. An element record may spread over several lines, but the next one starts
// on a new line.
void read_conc_block(ReaderState &s) {
  _MESH_TEXT *t = &s.text;
  for (long count = 0; count < MAX_RECORDS;) {
    if (!mesh_text_next_line(t)) return;
    if (mesh_text_at_line_end(t)) continue;
    // Kept now because reading the nodes may move the line count on; messages name the line where
    // the record starts.
    int line = t->file->line_count;
    int number = mesh_text_int(t);
    if (number == -1) return;
    if (s.comma) mesh_text_separator(t);
    int code = stream_int(s);
    int mat = stream_int(s);
    if (code < 0) mesh_text_error(t, "Invalid element type code");
    if (!code_of_format(code)) {
      error_message("**** Element No. %d has the type code %d, which is no element type code "
                    "(dimension 1 to 3 times 100 plus the number of nodes) ****\n",
                    number, code);
      mesh_file_line_error(t->file->name, line);
    }
    int n = code % 100;
    RecordKind kind = kind_of_code(code, s.sliding_lines, mat, s.mesh_no);
    // Only elements that are kept need a material id of at least 1.
    if (kind != KIND_SKIPPED && mat < 1) {
      error_message("**** mat_id is not defined in element No. %d****\n", number);
      mesh_file_line_error(t->file->name, line);
    }
    // The node numbers are read even for a skipped element, because its continuation lines would
    // otherwise be taken for new records.
    if (kind == KIND_SKIPPED) {
      for (int k = 0; k < n; k++) node_number(s, number, code, k, line);
      continue;
    }
    if (s.no_volume + s.no_surface + s.no_lines >= INT_MAX) mesh_text_error(t, "Too many element records");
    // The order of these pushes must match R_LINE to R_NODES, by which the model builder reads the
    // record.
    s.records.push(line);
    s.records.push(number);
    s.records.push(code);
    s.records.push(mat);
    for (int k = 0; k < n; k++) s.records.push(node_number(s, number, code, k, line));
    if (kind == KIND_VOLUME) s.no_volume++;
    else if (kind == KIND_SURFACE) s.no_surface++;
    else s.no_lines++;
    count++;
  }
}

// The sorted nodes by number: a dense index when the numbers fill their
// range (an element's nodes are then found without a search), the search of
// the sorted list otherwise.
struct NodeIndex {
  // Borrowed from the caller: the list must be sorted already and stay in place as long as the
  // index is used.
  _NODE *list;
  int n;
  NUMBER_INDEX index;
  NodeIndex(_NODE *sorted, int count) : list(sorted), n(count) {
    index.build(n, [sorted](int i) { return sorted[i].number; });
  }
  _NODE *find(int number) const {
    if (!index.dense()) return lookup_node(list, n, number);
    const int i = index.position(number);
    return i >= 0 ? &list[i] : nullptr;
  }
};

// Returns a node that exists; an unknown number stops the run with the element and the line of its
// record.
_NODE *node_of_record(const NodeIndex &nodes, int number, int element, const char *file_name, int line) {
  _NODE *node = nodes.find(number);
  if (node == nullptr) {
    error_message("**** Node %d is not found for element No. %d****\n", number, element);
    mesh_file_line_error(file_name, line);
  }
  return node;
}

// ------------------------------------------------------ reading on the threads
//
// The file is held in memory and cut into line-aligned pieces. The threads
// first mark the lines that can open or end a block (a word starting with a
// letter, or the terminator -1); one thread then follows the blocks through
// those lines as the reader of one line at a time does; the threads parse
// the lines of each block into records of their piece; the pieces are joined
// in file order. A line this path does not take (the comma form, a record
// over several lines, a sliding line, anything the reader would stop on)
// sends the whole file to the reader of one line at a time, so that records,
// their order and every message are exactly its own.

// A line that can open or end a block.
struct MarkedLine {
  long begin, end;  // bytes of the line without its line end
  long line;        // its number in the file
  bool terminator;  // -1; else a word starting with a letter
};

// What the threads find in one piece of the file.
struct LinePiece {
  std::vector<MarkedLine> marked;
  bool irregular = false;  // a NUL byte
};

// Records of one piece of a block.
struct BlockPiece {
  std::vector<NodeRecord> nodes;
  std::vector<int> records;  // as ReaderState::records
  // Counted per piece and added up after the threads are done, so no counter is shared between
  // them.
  long no_volume = 0, no_surface = 0, no_lines = 0;
  bool irregular = false;
};

inline bool blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
inline bool value_end_at(const char *p, const char *e) { return p >= e || *p == ',' || blank(*p); }

// The line [p, e) of the buffer: e is its '\n' (or the end of the text); the
// text always holds a '\0' or '\n' at e, so the conversions stop there.
struct LineCursor {
  const char *p, *e;
  // Stays set once a conversion fails, so a caller can read several values in a row and test once
  // at the end.
  bool failed = false;
  bool at_end() {
    while (p < e && blank(*p)) ++p;
    return p >= e;
  }
  int integer() {
    if (at_end()) {
      failed = true;
      return 0;
    }
    char *end = nullptr;
    errno = 0;
    const long v = strtol(p, &end, 10);
    if (end == p || end > e || !value_end_at(end, e) || errno == ERANGE || v > 2147483647L ||
        v < -2147483647L - 1) {
      failed = true;
      return 0;
    }
    // p stops at a comma and at_end does not skip it, so the next conversion fails there and the
    // file goes to the line reader.
    p = end;
    return static_cast<int>(v);
  }
  double real() {
    if (at_end()) {
      failed = true;
      return 0;
    }
    char *end = nullptr;
    const double v = strtod(p, &end);
    if (end == p || end > e || !value_end_at(end, e)) {
      failed = true;
      return 0;
    }
    p = end;
    return v;
  }
};

// Lists the lines of one piece that start with a letter or are a -1 terminator, with their place
// and number in the whole file. Ordinary data lines leave no entry, so the later walk through the
// blocks is short.
void mark_lines(const char *text, const TextChunk &chunk, LinePiece &piece) {
  const char *p = text + chunk.begin, *end = text + chunk.end;
  for (long line = chunk.first_line; p < end; ++line) {
    const char *e = text_line_end(p, end);
    // A NUL would cut the line short for the string functions of the line reader, so such a file
    // is left to that reader.
    if (memchr(p, '\0', static_cast<size_t>(e - p)) != nullptr) {
      piece.irregular = true;
      return;
    }
    const char *q = p;
    while (q < e && blank(*q)) ++q;
    if (q < e) {
      if (isalpha(static_cast<unsigned char>(*q))) {
        piece.marked.push_back(MarkedLine{p - text, e - text, line, false});
      } else if (*q == '-') {
        char *after = nullptr;
        const long v = strtol(q, &after, 10);
        // The character after the number must end the value: for -1.5 strtol also gives -1 but
        // stops at the point, and the line is not marked.
        if (v == -1 && after != q && value_end_at(after, e))
          piece.marked.push_back(MarkedLine{p - text, e - text, line, true});
      }
    }
    p = e + 1;
  }
}

void parse_grid_lines(const char *text, const TextChunk &chunk, double factor, BlockPiece &piece) {
  const char *p = text + chunk.begin, *end = text + chunk.end;
  for (long line = chunk.first_line; p < end; ++line) {
    const char *e = text_line_end(p, end);
    LineCursor c{p, e};
    // Moved on before parsing, so that skipping a blank line cannot repeat it.
    p = e + 1;
    if (c.at_end()) continue;
    const int number = c.integer();
    // The parts of one declaration are evaluated from left to right, so x, y and z take the values
    // in file order.
    double x = c.real(), y = c.real(), z = c.real();
    if (c.failed) {
      piece.irregular = true;
      return;
    }
    if (factor != 1.0) {
      x *= factor;
      y *= factor;
      z *= factor;
    }
    piece.nodes.push_back(NodeRecord{number, static_cast<int>(line), x, y, z});
  }
}

// Parses the element lines of one piece, one complete record to a line. It writes only to its own
// piece, and whatever it cannot handle sets irregular, after which the line reader does the whole
// file and gives any message.
void parse_conc_lines(const char *text, const TextChunk &chunk, int sliding_lines, BlockPiece &piece) {
  const char *p = text + chunk.begin, *end = text + chunk.end;
  for (long line = chunk.first_line; p < end; ++line) {
    const char *e = text_line_end(p, end);
    LineCursor c{p, e};
    p = e + 1;
    if (c.at_end()) continue;
    const int number = c.integer();
    const int code = c.integer();
    const int mat = c.integer();
    // A line element with sliding lines in use is refused here, which leaves accept_sliding_line
    // to the line reader.
    if (c.failed || code < 0 || !code_of_format(code) || (code == 102 && sliding_lines)) {
      piece.irregular = true;
      return;
    }
    // With 0 for the sliding flag a line element counts as skipped and accept_sliding_line is not
    // called from the threads.
    const RecordKind kind = kind_of_code(code, 0, mat, 0);
    if (kind != KIND_SKIPPED && mat < 1) {
      piece.irregular = true;
      return;
    }
    const int n = code % 100;
    const size_t at = piece.records.size();
    if (kind != KIND_SKIPPED) {
      piece.records.push_back(static_cast<int>(line));
      piece.records.push_back(number);
      piece.records.push_back(code);
      piece.records.push_back(mat);
    }
    for (int k = 0; k < n; ++k) {
      if (c.at_end()) c.failed = true;  // the record goes on over the next line
      const int v = c.integer();
      // A -1 among the nodes means a short record, which the line reader reports.
      if (c.failed || v == -1) {
        piece.irregular = true;
        return;
      }
      if (kind != KIND_SKIPPED) piece.records.push_back(v);
    }
    if (kind == KIND_VOLUME) ++piece.no_volume;
    else if (kind == KIND_SURFACE) ++piece.no_surface;
    else if (kind == KIND_SKIPPED) piece.records.resize(at);
  }
}

// Reads the open file into the reader's records on the threads. Returns
// false, with the reader's records untouched, when the file must be read one
// line at a time (the file position is then back where it was).
bool read_on_threads(ReaderState &s, _FFILE *file) {
  FILE *fp = file->fp;
  // Kept so that the line reader can start from the same place. Where no position can be told, the
  // file is not read ahead at all.
  const long at = ftell(fp);
  std::vector<char> buffer;
  if (at < 0 || !read_text_file(fp, TEXT_FILE_IN_MEMORY_BYTES, buffer)) {
    if (at >= 0) fseek(fp, at, SEEK_SET);
    return false;
  }
  auto give_up = [&]() {
    fseek(fp, at, SEEK_SET);
    return false;
  };
  const char *text = buffer.data();
  // The last byte of the buffer is not part of the text.
  const long size = static_cast<long>(buffer.size()) - 1;
  const int threads = numthreads > 1 ? numthreads : 1;
  std::vector<TextChunk> chunks;
  split_text_lines(text, size, 4 * threads, threads, chunks);
  const long no_chunks = static_cast<long>(chunks.size());
  const long no_lines = no_chunks > 0 ? chunks.back().first_line + chunks.back().lines - 1 : 0;
  if (no_lines >= MAX_LINES || no_lines >= INT_MAX) return give_up();
  // Sized before the threads start, so each writes to its own element without a lock.
  std::vector<LinePiece> line_pieces(static_cast<size_t>(no_chunks));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1 && no_chunks > 1)
  for (long k = 0; k < no_chunks; ++k)
    mark_lines(text, chunks[static_cast<size_t>(k)], line_pieces[static_cast<size_t>(k)]);

  // The blocks, followed through the marked lines in file order.
  struct Block {
    bool grid;
    long begin, end, first_line;  // the lines after the keyword line up to the terminator
    // The factor in force when the block was opened; a later UNIT line does not reach back to it.
    double factor;
  };
  std::vector<Block> blocks;
  double factor = s.factor;
  Block *open = nullptr;
  for (const LinePiece &piece : line_pieces) {
    if (piece.irregular) return give_up();
    for (const MarkedLine &m : piece.marked) {
      if (open != nullptr) {
        if (!m.terminator) return give_up();  // a word inside a block: the reader stops there
        // The block stops at the start of the terminator line, so the parsers do not see the -1. A
        // block without a terminator keeps the end of the text, set when it was opened.
        open->end = m.begin;
        open = nullptr;
        continue;
      }
      if (m.terminator) continue;
      // The same size as in the line reader, so both cut a long word at 15 characters before
      // comparing it.
      char word[16];
      int n = 0;
      const char *q = text + m.begin, *e = text + m.end;
      while (q < e && blank(*q)) ++q;
      for (; q < e && !blank(*q); ++q)
        if (n < static_cast<int>(sizeof(word)) - 1) word[n++] = *q;
      word[n] = '\0';
      const bool grid = mesh_keyword(word, "GRID") != 0;
      const bool conc = !grid && s.mode == 0 && mesh_keyword(word, "CONC") != 0;
      if (mesh_keyword(word, "UNIT")) {
        while (q < e && blank(*q)) ++q;
        if (e - q >= 2 && strncasecmp(q, "MM", 2) == 0) factor = 0.001;
      } else if (grid || conc) {
        if (strncasecmp(word, grid ? "GRID," : "CONC,", 5) == 0) return give_up();  // the comma form
        // Steps over the line end of the keyword line. A keyword on a last line without a line end
        // gives an empty block, which is dropped below.
        const long begin = m.end < size ? m.end + 1 : size;
        blocks.push_back(Block{grid, begin, size, m.line + 1, factor});
        // The pointer survives because no block is added while one is open; a push_back in that
        // time could move the vector.
        open = &blocks.back();
      }
    }
  }
  s.factor = factor;

  // The records of every block, in pieces on the threads.
  struct Work {
    size_t block;
    TextChunk chunk;
  };
  std::vector<Work> work;
  std::vector<TextChunk> block_chunks;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Block &block = blocks[b];
    if (block.end <= block.begin) continue;
    split_text_lines(text + block.begin, block.end - block.begin, 4 * threads, threads, block_chunks);
    for (TextChunk c : block_chunks) {
      if (c.lines >= MAX_RECORDS) return give_up();
      c.begin += block.begin;
      c.end += block.begin;
      c.first_line += block.first_line - 1;
      work.push_back(Work{b, c});
    }
  }
  const long no_work = static_cast<long>(work.size());
  std::vector<BlockPiece> pieces(static_cast<size_t>(no_work));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1 && no_work > 1)
  for (long k = 0; k < no_work; ++k) {
    const Work &w = work[static_cast<size_t>(k)];
    const Block &block = blocks[w.block];
    if (block.grid)
      parse_grid_lines(text, w.chunk, block.factor, pieces[static_cast<size_t>(k)]);
    else
      parse_conc_lines(text, w.chunk, s.sliding_lines, pieces[static_cast<size_t>(k)]);
  }
  long no_nodes = 0, no_ints = 0, no_volume = 0, no_surface = 0;
  for (const BlockPiece &p : pieces) {
    // One irregular piece discards the work of all of them; nothing has been added to the reader's
    // records yet.
    if (p.irregular) return give_up();
    no_nodes += static_cast<long>(p.nodes.size());
    no_ints += static_cast<long>(p.records.size());
    no_volume += p.no_volume;
    no_surface += p.no_surface;
  }
  if (no_nodes >= INT_MAX || no_volume + no_surface >= INT_MAX || no_ints >= INT_MAX) return give_up();

  // Joined in file order.
  if (no_nodes > 0) {
    // The totals are known, so one allocation of the exact size is enough for the copies below.
    s.node_records.capacity = no_nodes;
    s.node_records.data =
        static_cast<NodeRecord *>(REALLOC(s.node_records.data, sizeof(NodeRecord) * no_nodes, "mesh node records"));
  }
  if (no_ints > 0) {
    s.records.capacity = no_ints;
    s.records.data = static_cast<int *>(REALLOC(s.records.data, sizeof(int) * no_ints, "mesh records"));
  }
  // The pieces were queued block by block in file order, and joining them in that order keeps the
  // choice of the repeated node to report the same as in the line reader.
  for (const BlockPiece &p : pieces) {
    if (!p.nodes.empty()) memcpy(s.node_records.data + s.node_records.size, p.nodes.data(), sizeof(NodeRecord) * p.nodes.size());
    s.node_records.size += static_cast<long>(p.nodes.size());
    if (!p.records.empty()) memcpy(s.records.data + s.records.size, p.records.data(), sizeof(int) * p.records.size());
    s.records.size += static_cast<long>(p.records.size());
  }
  s.no_volume = no_volume;
  s.no_surface = no_surface;
  // Set to the last line, where reading line by line to the end would have left it.
  file->line_count = static_cast<int>(no_lines);
  fseek(fp, 0, SEEK_END);
  return true;
}

}  // namespace

// Reads the file into records, then builds the nodes and, in mode 0, the elements. The pointer
// arrays of the elements come from node_pool, so they live as long as that pool. The element
// counters fix the array sizes before the records are walked.
void read_VUZAV_geom_data(_MESHED_MODEL *model, _FFILE *file, int sliding_lines, int mode,
                          _BLOCKED_ARRAY_LIST *node_pool) {
  ffile_open(file, "r");
  ReaderState s;
  mesh_text_begin(&s.text, file);
  // Must be set before either reader runs, as both begin with this factor and let a UNIT line
  // replace it.
  s.factor = unit_factor_of_card();
  s.comma = 0;
  s.mode = mode;
  s.sliding_lines = sliding_lines;
  s.mesh_no = model->mesh_no;
  _MESH_TEXT *t = &s.text;
  char word[16];
  const bool on_threads = read_on_threads(s, file);
  for (long examined = 0; !on_threads && examined < MAX_LINES; examined++) {
    if (!mesh_text_next_line(t)) break;
    // Lines without a word are skipped: a blank line between blocks does not end the file.
    if (!mesh_text_peek_word(t, word, sizeof(word))) continue;
    if (mesh_keyword(word, "UNIT")) {
      mesh_text_skip_word(t);
      char unit[8];
      if (mesh_text_peek_word(t, unit, sizeof(unit)) && strncasecmp(unit, "MM", 2) == 0) s.factor = 0.001;
    } else if (mesh_keyword(word, "GRID")) {
      if (strncasecmp(word, "GRID,", 5) == 0) s.comma = 1;
      read_grid_block(s);
    } else if (mode == 0 && mesh_keyword(word, "CONC")) {
      if (strncasecmp(word, "CONC,", 5) == 0) s.comma = 1;
      read_conc_block(s);
    }
  }
  ffile_close(file);
  mesh_text_end(&s.text);

  // Nodes.
  int n_nodes = static_cast<int>(s.node_records.size);
  _NODE *list = static_cast<_NODE *>(CALLOC(n_nodes, sizeof(_NODE), "nodes"));
  int *lines = n_nodes > 0 ? int_allocate(n_nodes, "node lines") : nullptr;
  int min_node = 0, max_node = 0;
  for (int i = 0; i < n_nodes; i++) {
    const NodeRecord &r = s.node_records.data[i];
    list[i].number = r.number;
    list[i].x = r.x;
    list[i].y = r.y;
    list[i].z = r.z;
    lines[i] = r.line;
    if (i == 0 || r.number < min_node) min_node = r.number;
    if (i == 0 || r.number > max_node) max_node = r.number;
  }
  s.node_records.release();
  model->nodes = list;
  model->no_nodes = n_nodes;
  model->min_node_no = min_node;
  model->max_node_no = max_node;
  // Without elements the nodes stay in file order and repeated numbers are not looked for; the
  // element fields of the model are left as they were.
  if (mode != 0) {
    FREE(&lines, "node lines");
    s.records.release();
    if (check_file_open()) {
      fprintf(ffile_check->fp, "*** %s file has been read ******************\n", file->name);
      fprintf(ffile_check->fp, "    Number of nodes    %d : min %d : max %d\n\n", n_nodes, min_node, max_node);
    }
    return;
  }
  // Has to come before the index is built and before an element takes a pointer into the list,
  // since sorting moves the nodes.
  sort_nodes_of_file(list, n_nodes, lines, file->name);
  FREE(&lines, "node lines");

  // Elements.
  int n_volume = static_cast<int>(s.no_volume), n_surface = static_cast<int>(s.no_surface);
  // Sized for all the volume records read; control volumes kept apart do not use their places, so
  // iv can end below n_volume.
  _V_ELEMENT *volumes = static_cast<_V_ELEMENT *>(CALLOC(n_volume, sizeof(_V_ELEMENT), "v_elements"));
  _S_ELEMENT *surfaces = static_cast<_S_ELEMENT *>(CALLOC(n_surface, sizeof(_S_ELEMENT), "s_elements"));
  int iv = 0, is = 0, n_stored = 0, min_element = 0, max_element = 0;
  int linear = order_of_node_shape_functions == 1;
  // Elements with mid-side nodes taken as their first-order types, by type.
  std::vector<std::pair<_V_ELEMENT_TYPE *, long>> taken_linear;
  const NodeIndex nodes(list, n_nodes);
  for (long pos = 0; pos < s.records.size;) {
    int *r = &s.records.data[pos];
    int line = r[R_LINE], number = r[R_NUMBER], code = r[R_CODE], mat = r[R_MAT];
    int n_file = code % 100;
    // Moves on by the stored length now, because the count of a collapsed hexahedron is lowered to
    // 6 below. A 308 record takes 4 + 8 = 12 ints.
    pos += R_NODES + n_file;
    if (n_stored == 0 || number < min_element) min_element = number;
    if (n_stored == 0 || number > max_element) max_element = number;
    n_stored++;
    // node_nos points into the stored record, so the pyramid tests rewrite the numbers there.
    _CONC_DATA record = {nullptr, number, &r[R_NODES], code, mat};
    if (_V_ELEMENT_TYPE *type = v_element_type_of_native_code(code)) {
      // Control volumes of a deformed mesh are kept apart, not meshed.
      if (const int k = model->mesh_no == 0 ? control_volume_motion(mat) : -1; k >= 0) {
        // Places for which the file gives no number stay 0.
        int numbers[27] = {0};
        const int *order = v_element_type_native_nodes(type);
        for (int j = 0; j < n_file && j < 27; j++) numbers[order[j] - 1] = record.node_nos[j];
        keep_control_volume(k, linear ? v_element_type_linear(type) : type, number, numbers, n_file);
        continue;
      }
      bool pyramid = false;
      if (code == 306) pyramid = prism_to_pyramid(&record);
      else if (code == 315) pyramid = quadratic_prism_to_pyramid(&record);
      else if (code == 308) pyramid = hexahedron_to_pyramid(&record);
      if (pyramid) {
        type = pyramid_type_of_native_code(code);
        // The rewritten hexahedron has six valid numbers; the other two codes keep their count,
        // with the shared node named twice.
        if (code == 308) n_file = 6;
      }
      _V_ELEMENT *e = &volumes[iv++];
      e->number = number;
      e->material_id = mat;
      e->type = type;
      int n_nodes_type = v_element_type_no_nodes(type);
      // The file can list more numbers than the type has nodes, as a collapsed prism repeats one,
      // so the larger count is reserved.
      int slots = std::max(n_file, n_nodes_type);
      e->nodes = static_cast<_NODE **>(get_element_from_blocked_array(node_pool, slots));
      const int *order = v_element_type_native_nodes(type);
      for (int k = 0; k < n_file; k++)
        e->nodes[order[k] - 1] = node_of_record(nodes, record.node_nos[k], number, file->name, line);
      // The switch to the first-order type comes after the nodes are placed, because the order
      // table used above belongs to the full type.
      if (linear && v_element_type_linear(type) != type) {
        e->type = v_element_type_linear(type);
        auto at = std::find_if(taken_linear.begin(), taken_linear.end(), [type](const auto &t) { return t.first == type; });
        if (at == taken_linear.end()) taken_linear.emplace_back(type, 1);
        else at->second++;
      }
    } else if (_S_ELEMENT_TYPE *stype = s_element_type_of_native_code(code)) {
      _S_ELEMENT *e = &surfaces[is++];
      e->number = number;
      e->property_type = S_ELEMENT_PLAIN;
      e->property_id = mat;
      e->type = stype;
      int slots = std::max(n_file, s_element_type_no_nodes(stype));
      e->nodes = static_cast<_NODE **>(get_element_from_blocked_array(node_pool, slots));
      const int *order = s_element_type_native_nodes(stype);
      for (int k = 0; k < n_file; k++)
        e->nodes[order[k] - 1] = node_of_record(nodes, record.node_nos[k], number, file->name, line);
      if (linear) e->type = s_element_type_linear(stype);
    } else {
      // Only accepted line elements of code 102 were stored besides volumes and surfaces, so there
      // are exactly two nodes to find.
      _NODE *start = node_of_record(nodes, record.node_nos[0], number, file->name, line);
      _NODE *end = node_of_record(nodes, record.node_nos[1], number, file->name, line);
      add_sliding_line(mat, number, start, end, model->mesh_no);
    }
  }
  // Released only after the loop, since the records were used in place.
  s.records.release();
  warn_second_order_elements_taken_linear(taken_linear, file->name);
  if (check_file_open()) {
    fprintf(ffile_check->fp, "*** %s file has been read ******************\n", file->name);
    fprintf(ffile_check->fp, "    Number of elements %d : min %d : max %d\n", n_stored, min_element, max_element);
    fprintf(ffile_check->fp, "    Number of nodes    %d : min %d : max %d\n\n", n_nodes, min_node, max_node);
  }
  model->v_elements = volumes;
  // The number of places filled, not the number read, as control volumes were left out.
  model->no_v_elements = iv;
  model->input_s_elements = surfaces;
  model->no_input_s_elements = n_surface;
  model->min_element_no = min_element;
  model->max_element_no = max_element;
}

// Reads the same blocks one line at a time but knows no units, comma form or pyramids. Volume
// elements are kept with plain node numbers; elements of other codes are read over. The arrays
// pass to the model.
void read_VUZAV_geom_data_simple(_FFILE *file, SIMPLE_MESHED_MODEL *model) {
  if (check_file_open()) fputs("\n* Start initial_magnetization.dat file *\n", ffile_check->fp);
  // Created on the first call and kept for later ones.
  if (input_v_element_nodes_list == nullptr) input_v_element_nodes_list = create_blocked_array_list(sizeof(_NODE *));
  ffile_open(file, "r");
  _MESH_TEXT t;
  mesh_text_begin(&t, file);
  NodeBuffer node_records;
  IntBuffer records;  // number, code, material id, node numbers
  long no_elements = 0;
  char word[16];
  for (long examined = 0; examined < MAX_LINES; examined++) {
    if (!mesh_text_next_line(&t)) break;
    if (!mesh_text_peek_word(&t, word, sizeof(word))) continue;
    if (mesh_keyword(word, "GRID")) {
      for (long n = 0; n < MAX_RECORDS; n++) {
        if (!mesh_text_next_line(&t)) break;
        if (mesh_text_at_line_end(&t)) continue;
        int number = mesh_text_int(&t);
        // Leaves only the block; the outer loop then looks for the next keyword.
        if (number == -1) break;
        NodeRecord *r = node_records.next();
        r->number = number;
        r->line = file->line_count;
        r->x = mesh_text_real(&t);
        r->y = mesh_text_real(&t);
        r->z = mesh_text_real(&t);
      }
    } else if (mesh_keyword(word, "CONC")) {
      for (long n = 0; n < MAX_RECORDS; n++) {
        if (!mesh_text_next_line(&t)) break;
        if (mesh_text_at_line_end(&t)) continue;
        int number = mesh_text_int(&t);
        if (number == -1) break;
        int code = mesh_text_stream_int(&t);
        int mat = mesh_text_stream_int(&t);
        if (code < 0) mesh_text_error(&t, "Invalid element type code");
        bool volume = v_element_type_of_native_code(code) != nullptr;
        if (volume) {
          records.push(number);
          records.push(code);
          records.push(mat);
          no_elements++;
        }
        for (int k = 0; k < code % 100; k++) {
          // Read for the other codes too, so that the next line starts a new record.
          int v = mesh_text_stream_int(&t);
          if (volume) records.push(v);
        }
      }
    }
  }
  mesh_text_end(&t);
  ffile_close(file);
  int n_nodes = static_cast<int>(node_records.size);
  _NODE *list = static_cast<_NODE *>(CALLOC(n_nodes, sizeof(_NODE), "input_nodes"));
  int *lines = n_nodes > 0 ? int_allocate(n_nodes, "node lines") : nullptr;
  for (int i = 0; i < n_nodes; i++) {
    list[i].number = node_records.data[i].number;
    list[i].x = node_records.data[i].x;
    list[i].y = node_records.data[i].y;
    list[i].z = node_records.data[i].z;
    lines[i] = node_records.data[i].line;
  }
  node_records.release();
  sort_nodes_of_file(list, n_nodes, lines, file->name);
  FREE(&lines, "node lines");
  int n_elements = static_cast<int>(no_elements);
  _CONC_DATA *elements = static_cast<_CONC_DATA *>(CALLOC(n_elements, sizeof(_CONC_DATA), "input_v_elements"));
  // Each record has three values before its nodes. A 304 and a 308 element store 7 + 11 = 18 ints,
  // which leaves 18 - 6 = 12 node numbers.
  long n_numbers = records.size - 3 * no_elements;
  int *numbers = n_numbers > 0 ? int_allocate(n_numbers, "input_v_elements") : nullptr;
  long pos = 0, used = 0;
  for (int i = 0; i < n_elements; i++) {
    _CONC_DATA *e = &elements[i];
    e->number = records.data[pos];
    e->code = records.data[pos + 1];
    e->mat_id = records.data[pos + 2];
    int n = e->code % 100;
    // The elements share one array and each points to its own stretch, so the array is freed as a
    // whole through node_numbers of the model and not per element.
    e->node_nos = &numbers[used];
    memcpy(e->node_nos, &records.data[pos + 3], sizeof(int) * n);
    // Links the elements in file order, with null after the last.
    e->next = i + 1 < n_elements ? &elements[i + 1] : nullptr;
    used += n;
    pos += 3 + n;
  }
  records.release();
  model->no_nodes = n_nodes;
  model->no_v_elements = n_elements;
  model->nodes = list;
  model->v_elements = elements;
  model->node_numbers = numbers;
}
