/*
 * Carries the nodes of deformed-mesh motions between two placements, the mesh as read and the one
 * in the node file, and keeps the elements consistent with them. The deformation flags must be set
 * first, because the node lists are gathered from flagged nodes; reading the file then fills both
 * position arrays, and each positioning step blends them by the motion's present position. The
 * shared array deformed_mesh carries the lists and the current stroke, which the rigid-body
 * functions use to map points and vectors between the rest and the moved placement. For a turning
 * motion both position arrays hold cylindrical coordinates once reading is done, so later users
 * must convert back. Element centres and volumes follow only when they are refreshed after a move.
 */
#include "motion/deformed_nodes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"
#include "motion/deformation_input.h"
#include "motion/deformed_mesh.h"
#include "motion/motion.h"

namespace {

int element_kind(const _V_ELEMENT &e) { return material_motion_kind(e.material); }
int element_node_count(const _V_ELEMENT &e) { return v_element_type_no_nodes(e.type); }

// A motion counts as turning when it has a phi_time; this one test decides whether nodes1 and
// nodes2 are cylindrical and whether rigid_stroke is an angle in degrees.
bool mesh_rotates(const _DEFORMED_MESH &d) { return d.motion != nullptr && d.motion->phi_time != nullptr; }

// A motion without its own coordinate system turns about the global axes. The motion pointer is
// dereferenced unchecked, so callers test mesh_rotates first.
const _COORDINATE *mesh_axis_of(const _DEFORMED_MESH &d) {
  return d.motion->coordinate != nullptr ? d.motion->coordinate : &GLOBAL_COORD;
}

// Walks the elements of the motion's materials as the node lists are built:
// for every element of kind 1 or 2, once per rigid id equal to its material
// id, then once per deforming id, each node of the element.
template <class Visit>
void walk_motion_nodes(const _DEFORMED_MESH &d, int n_elements, _V_ELEMENT *elements, Visit &&visit) {
  for (int i = 0; i < n_elements; ++i) {
    _V_ELEMENT &e = elements[i];
    const int kind = element_kind(e);
    // Fixed elements are passed over here even if a motion's lists name their material id.
    if (kind != 1 && kind != 2) continue;
    const int id = e.material_id;
    const int nn = element_node_count(e);
    // A node is visited again for each element that shares it and for each repeated id, so the
    // visitor has to drop duplicates itself.
    for (int pass = 0; pass < 2; ++pass) {
      const int n = pass == 0 ? d.no_rigid_mat_ids : d.no_deform_mat_ids;
      const int *ids = pass == 0 ? d.rigid_properties : d.deform_properties;
      for (int j = 0; j < n; ++j)
        if (ids[j] == id)
          for (int k = 0; k < nn; ++k) visit(e.nodes[k]);
    }
  }
}

// One field of an edit format.
struct FIELD {
  char letter;  // 'I', 'E' (E, F, D, G) or 'X'
  int width;
};

// The fields of "(I8,3E13.5)"; false for a descriptor this reader does not
// know or a format that is not parenthesised.
bool parse_format(const char *format, std::vector<FIELD> &fields) {
  // Only the first 20 characters of the format are examined; the zeroed 21st keeps the copy
  // terminated. A closing parenthesis beyond them makes the format fail.
  char text[21] = {0};
  std::strncpy(text, format, 20);
  const char *p = text;
  while (*p == ' ') ++p;
  if (*p != '(') return false;
  ++p;
  while (*p != '\0' && *p != ')') {
    if (*p == ',' || *p == ' ') {
      ++p;
      continue;
    }
    int repeat = 1;
    if (std::isdigit(static_cast<unsigned char>(*p))) repeat = static_cast<int>(std::strtol(p, const_cast<char **>(&p), 10));
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // For X the leading number is a count of columns to skip, not a repeat: 2X gives one field of
    // width 2, while 2I8 gives two fields of width 8.
    if (letter == 'X') {
      fields.push_back({'X', repeat});
      ++p;
      continue;
    }
    if (letter != 'I' && letter != 'E' && letter != 'F' && letter != 'D' && letter != 'G') return false;
    ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    const int width = static_cast<int>(std::strtol(p, const_cast<char **>(&p), 10));
    // The decimals are parsed and dropped, since the number is converted from its own text: E13.5
    // and E13.3 read alike.
    if (*p == '.') {
      ++p;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // The width limit matters to gridrd, which copies a field into a zeroed buffer of 101
    // characters and relies on the last one staying zero.
    if (repeat < 1 || repeat > 100 || width < 1 || width > 100) return false;
    for (int r = 0; r < repeat; ++r) fields.push_back({letter == 'I' ? 'I' : 'E', width});
  }
  return *p == ')';
}

// Converts one cell to a number, 1.5D-3 giving 0.0015. A blank cell, leftover characters after the
// number and a value that is not finite all fail, so a shifted column is reported rather than read
// as zero.
bool convert(const char *text, double *value) {
  char *end = nullptr;
  while (*text == ' ') ++text;
  if (*text == '\0') return false;
  // Fortran writes D exponents.
  char copy[128];
  std::strncpy(copy, text, sizeof(copy) - 1);
  copy[sizeof(copy) - 1] = '\0';
  for (char *c = copy; *c; ++c)
    if (*c == 'D' || *c == 'd') *c = 'E';
  *value = std::strtod(copy, &end);
  while (end != nullptr && *end == ' ') ++end;
  return end != copy && end != nullptr && *end == '\0' && std::isfinite(*value);
}

// Node numbers pass through the same real conversion as coordinates, so 12 and 12.0 both give 12
// but 12.5 is refused. The bound of 2.0e9 keeps the cast within a 32-bit int.
bool to_int(double v, int *out) {
  if (v != std::floor(v) || std::fabs(v) > 2.0e9) return false;
  *out = static_cast<int>(v);
  return true;
}

// An empty string counts as blank too, and so does a line holding only its line end.
bool blank_line(const char *line) {
  for (const char *c = line; *c; ++c)
    if (!std::isspace(static_cast<unsigned char>(*c))) return false;
  return true;
}

// The first word of a line, upper case, at most 7 characters.
void first_word(const char *line, char word[8]) {
  while (*line == ' ' || *line == '\t') ++line;
  int k = 0;
  while (k < 7 && line[k] != '\0' && !std::isspace(static_cast<unsigned char>(line[k])))
    word[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[k]))), ++k;
  word[k] = '\0';
}

// Quotes at most 60 characters of the record and stops before its line end, so that the message
// stays on one line.
[[noreturn]] void bad_record(const char *line_text, int line_no) {
  const int length = static_cast<int>(std::strcspn(line_text, "\r\n"));
  error_message("**** %s line %d: the node record \"%.*s\" does not fit its GRID format. Job stops. ****\n",
                name_deform_mesh, line_no, length < 60 ? length : 60, line_text);
  EXIT(1);
}

// Converts both end positions to r, angle, z so that interpolation follows an arc instead of a
// chord. The end angle is shifted by a full turn when the difference runs against the motion by
// more than half a turn: for a positive motion from 170 to -170 degrees the difference is -340, so
// the end becomes 190 and the node passes through 180.
void to_cylindrical(_DEFORMED_MESH &d) {
  const double turn = 2.0 * 3.141592653589793;
  const double d_pos = d.position1 - d.position0;
  for (int j = 0; j < d.no_nodes; ++j) {
    double *a = d.nodes1 + 3 * j, *b = d.nodes2 + 3 * j;
    translate_xyz_to_rtz(mesh_axis_of(d), a);
    translate_xyz_to_rtz(mesh_axis_of(d), b);
    if (d_pos > 0.0 && b[1] - a[1] < -3.141592653589793) b[1] += turn;
    if (d_pos < 0.0 && b[1] - a[1] > 3.141592653589793) b[1] -= turn;
  }
}

// The surface node of the first gap element whose lower side, else upper
// side, has node at a face position; null when none has.
const _NODE *gap_partner(const _NODE *node) {
  // Gap elements are searched linearly, which is done only for listed nodes that the file did not
  // name.
  for (int g = 0; g < no_gap_elements; ++g) {
    const _GAP_ELEMENT &gap = gap_elements[g];
    const _S_ELEMENT *s = gap.surface;
    if (s == nullptr) continue;
    for (int k = 0; k < s->type->no_nodes; ++k)
      for (int side : {GAP_LOWER, GAP_UPPER}) {
        const _GAP_SIDE &f = gap.side[side];
        if (f.element != nullptr && f.face_nodes[k] == node && s->nodes[k] != nullptr) return s->nodes[k];
      }
  }
  return nullptr;
}

// A gap surface that moves without a rigid side stretches: the reluctance
// of a vector-potential gap follows its nodes at every step, while the
// layer between the scalar potentials of a reduced-potential region is made
// once, where the mesh was read, and would not follow it.
void refuse_stretched_gaps() {
  for (int g = 0; g < no_gap_elements; ++g) {
    const _GAP_ELEMENT &gap = gap_elements[g];
    const _S_ELEMENT *s = gap.surface;
    if (s == nullptr) continue;
    bool moves = false, rigid = false;
    // Depends on the deformation flags being set already; a single flagged node is enough for the
    // surface to count as moving.
    for (int k = 0; k < s->type->no_nodes; ++k) moves = moves || (s->nodes[k]->state & NODE_STATE_DEFORMED) != 0;
    for (const _GAP_SIDE &f : gap.side) rigid = rigid || (f.element != nullptr && element_kind(*f.element) == 1);
    bool reduced = false;
    for (const _GAP_SIDE &f : gap.side)
      reduced = reduced || (f.element != nullptr && ((f.element->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0);
    // One rigid side is enough to accept the surface, because it then moves as a body and keeps
    // its shape.
    if (!moves || rigid || !reduced) continue;
    error_message("**** The gap surface element %d (surface material %d) in a reduced-potential region moves with a "
                  "deformed mesh without a rigid element on either side: its layer between the scalar potentials is "
                  "made once, where the mesh was read, and would not follow the stretched surface. Give it a rigid "
                  "side or keep it off the deforming nodes. Job stops. ****\n",
                  s->number, s->property_id);
    EXIT(1);
  }
}

// A listed node that also belongs to an element of fixed material (only a
// rigid or deforming sheet lists such a node) must stay where it is: the
// fixed element's matrices are made once, at the positions read.
void refuse_moving_fixed_nodes(const _DEFORMED_MESH &d, int n_elements, _V_ELEMENT *elements, _NODE *nodes,
                               const std::vector<int> &fixed, FILE *file) {
  for (int j = 0; j < d.no_nodes; ++j) {
    // Entry -1 means that no fixed element holds the node. Otherwise it is the last such element
    // in element order, which serves only to name one in the message.
    const int e = fixed[static_cast<size_t>(d.nodes[j] - nodes)];
    if (e < 0 || e >= n_elements) continue;
    const double *a = d.nodes1 + 3 * j, *b = d.nodes2 + 3 * j;
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    // This distance is meaningful only while both arrays are Cartesian, so the check has to
    // precede to_cylindrical.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= distance_for_judgement) continue;
    error_message("**** Node %d of a rigid or deforming thin-conductor sheet is a node of element %d of fixed material "
                  "%d, and %s moves it by %g m: the fixed element would be stretched. Make the material around the "
                  "sheet rigid or deforming, or keep the node in place. Job stops. ****\n",
                  d.nodes[j]->number, elements[e].number, elements[e].material_id, name_deform_mesh,
                  std::sqrt(dx * dx + dy * dy + dz * dz));
    std::fclose(file);
    EXIT(1);
  }
}

// Every node of a rigid or deforming sheet must be in a motion's lists: the
// lists hold only nodes of the motions' rigid and deforming elements, so a
// sheet in fixed material would not move.
void refuse_unmoved_sheets(int n_nodes, _NODE *nodes) {
  // Nodes are marked over all motions together, since a sheet may take its nodes from any of them;
  // the lists of every motion must therefore exist before this runs.
  std::vector<char> listed(static_cast<size_t>(n_nodes > 0 ? n_nodes : 1), 0);
  for (int m = 0; m < no_motions; ++m)
    for (int j = 0; j < deformed_mesh[m].no_nodes; ++j) listed[static_cast<size_t>(deformed_mesh[m].nodes[j] - nodes)] = 1;
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    const int kind = surface_motion_kind(s.property);
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR || (kind != 1 && kind != 2)) continue;
    for (int k = 0; k < s.type->no_nodes; ++k) {
      // A node outside the array passed in counts as unlisted and stops the run as well.
      const long p = s.nodes[k] - nodes;
      if (p >= 0 && p < n_nodes && listed[static_cast<size_t>(p)]) continue;
      error_message("**** Thin-conductor element %d of %s surface material %d has node %d, which is a node of no "
                    "rigid or deforming element of a motion: the sheet cannot move. Job stops. ****\n",
                    s.number, kind == 1 ? "rigid" : "deforming", s.property_id, s.nodes[k]->number);
      EXIT(1);
    }
  }
}

}  // namespace

void collect_motion_nodes(const _DEFORMED_MESH &d, int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes,
                          std::vector<_NODE *> &out) {
  out.clear();
  // The marks make each node enter the list once, at its first visit, so the list order follows
  // the element order.
  std::vector<char> mark(static_cast<size_t>(n_nodes > 0 ? n_nodes : 1), 0);
  walk_motion_nodes(d, n_elements, elements, [&](_NODE *p) {
    const long i = p - nodes;
    if (i < 0 || i >= n_nodes || !(p->state & NODE_STATE_DEFORMED) || mark[static_cast<size_t>(i)]) return;
    mark[static_cast<size_t>(i)] = 1;
    out.push_back(p);
  });
  // After gap processing a gap surface's own node may belong to no volume
  // element (each side has its copy): it moves with the copies, so that the
  // layer's field and forces are taken where its faces stand.
  for (int g = 0; g < no_gap_elements; ++g) {
    const _GAP_ELEMENT &gap = gap_elements[g];
    const _S_ELEMENT *s = gap.surface;
    if (s == nullptr) continue;
    for (int k = 0; k < s->type->no_nodes; ++k) {
      _NODE *p = s->nodes[k];
      const long i = p - nodes;
      if (i < 0 || i >= n_nodes || !(p->state & NODE_STATE_DEFORMED) || mark[static_cast<size_t>(i)]) continue;
      bool beside = false;
      // One listed face node on either side is enough to bring the surface node into this motion's
      // list. A missing side gives index -1 and contributes nothing.
      for (const _GAP_SIDE &f : gap.side) {
        const long j = f.element != nullptr ? f.face_nodes[k] - nodes : -1;
        beside = beside || (j >= 0 && j < n_nodes && mark[static_cast<size_t>(j)]);
      }
      if (!beside) continue;
      mark[static_cast<size_t>(i)] = 1;
      out.push_back(p);
    }
  }
}

void set_deform_motion_to_nodes(int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes, int n_s,
                                _S_ELEMENT *s_elements) {
  for (int i = 0; i < n_nodes; ++i) nodes[i].state &= ~NODE_STATE_DEFORMED;
  // The order of the passes decides shared nodes: the first flags every node of a moving element,
  // the second clears every node of a fixed one. A node on the border between the two thus ends up
  // unflagged and stays in place.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n_elements; ++i) {
      _V_ELEMENT &e = elements[i];
      const int kind = element_kind(e);
      if ((pass == 0) != (kind == 1 || kind == 2)) continue;
      for (int k = 0; k < element_node_count(e); ++k) {
        if (pass == 0)
          e.nodes[k]->state |= NODE_STATE_DEFORMED;
        else
          e.nodes[k]->state &= ~NODE_STATE_DEFORMED;
      }
    }
  // A gap surface is a thin layer whose two faces move together: a node of
  // its surface moves when the face nodes of both sides do, and the face
  // nodes of both sides stay where the surface node stays.
  for (int g = 0; g < no_gap_elements; ++g) {
    const _GAP_ELEMENT &gap = gap_elements[g];
    const _S_ELEMENT *s = gap.surface;
    if (s == nullptr) continue;
    const _GAP_SIDE &upper = gap.side[GAP_UPPER], &lower = gap.side[GAP_LOWER];
    const int n = s->type->no_nodes;
    // Flagging comes before the clearing below, which reads the result: a surface node whose two
    // face nodes both move must be flagged first, or its copies would be held back. With one side
    // missing nothing is flagged here.
    if (upper.element != nullptr && lower.element != nullptr)
      for (int k = 0; k < n; ++k)
        if ((upper.face_nodes[k]->state & NODE_STATE_DEFORMED) && (lower.face_nodes[k]->state & NODE_STATE_DEFORMED))
          s->nodes[k]->state |= NODE_STATE_DEFORMED;
    for (int k = 0; k < n; ++k) {
      if (s->nodes[k]->state & NODE_STATE_DEFORMED) continue;
      if (upper.element != nullptr) upper.face_nodes[k]->state &= ~NODE_STATE_DEFORMED;
      if (lower.element != nullptr) lower.face_nodes[k]->state &= ~NODE_STATE_DEFORMED;
    }
  }
  // A rigid or deforming sheet moves all its nodes, also those it shares
  // with fixed elements (read_deformed_nodes stops the run if such a node
  // is to leave its place).
  for (int i = 0; i < n_s; ++i) {
    const _S_ELEMENT &s = s_elements[i];
    const int kind = surface_motion_kind(s.property);
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR || (kind != 1 && kind != 2)) continue;
    for (int k = 0; k < s.type->no_nodes; ++k) s.nodes[k]->state |= NODE_STATE_DEFORMED;
  }
}

// Both forms collect the four values in v first, and the outputs are written only when all of them
// have converted and the first is a whole number. A failed record leaves the caller's variables as
// they were.
int gridrd(const char *line, const char *format, int *id, double *x, double *y, double *z) {
  char text[101] = {0};
  // At most 100 characters are kept, and the text is cut at the line end so that a field reaching
  // past it holds no stray control character.
  std::strncpy(text, line, 100);
  for (char *c = text; *c; ++c)
    if (*c == '\n' || *c == '\r') *c = '\0';
  double v[4];
  int got = 0;
  std::vector<FIELD> fields;
  const char *open = format;
  while (*open == ' ') ++open;
  if (*open == '(') {
    if (!parse_format(format, fields)) return 0;
    const int length = static_cast<int>(std::strlen(text));
    int column = 0;
    // Fields are taken by column, not by separators. Under (I8,3E13.5) the number fills columns 0
    // to 7 and the coordinates start at columns 8, 21 and 34, so neighbouring values may touch.
    // Fields after the fourth value are ignored.
    for (const FIELD &f : fields) {
      if (got == 4) break;
      if (f.letter == 'X') {
        column += f.width;
        continue;
      }
      // A record that ends before a needed field is refused; one that ends inside a field is still
      // converted from what is there.
      if (column >= length) return 0;
      char cell[101] = {0};
      std::strncpy(cell, text + column, static_cast<size_t>(f.width));
      column += f.width;
      if (!convert(cell, &v[got])) return 0;
      ++got;
    }
  } else {
    // The comma form: values separated by commas and blanks.
    char *save = nullptr;
    // Runs of separators count as one, so an empty place between two commas is not a zero: the
    // values after it move up, and the record fails if fewer than four remain.
    for (char *t = strtok_r(text, ", \t", &save); t != nullptr && got < 4; t = strtok_r(nullptr, ", \t", &save))
      if (!convert(t, &v[got++])) return 0;
  }
  if (got != 4 || !to_int(v[0], id)) return 0;
  *x = v[1];
  *y = v[2];
  *z = v[3];
  return 1;
}

void read_deformed_nodes(int n_elements, _V_ELEMENT *elements, int n_nodes, _NODE *nodes, double unit_factor) {
  if (deformed_mesh == nullptr) return;
  FILE *file = fopen_dir(name_deform_mesh, "r");
  if (file == nullptr) {
    error_message("****  file %s cannot be opened **** \n", name_deform_mesh);
    EXIT(1);
  }
  check_text_input(file, name_deform_mesh);
  int line_no = 0;
  char line[1024];
  // The element of fixed material that holds each node (none: -1).
  std::vector<int> fixed(static_cast<size_t>(n_nodes > 0 ? n_nodes : 1), -1);
  // Built once for all motions, because fixed elements are the same for each of them. Later
  // elements overwrite earlier ones.
  for (int i = 0; i < n_elements; ++i)
    if (element_kind(elements[i]) == 0)
      for (int k = 0; k < element_node_count(elements[i]); ++k) fixed[static_cast<size_t>(elements[i].nodes[k] - nodes)] = i;
  // The file stays open across motions and is read straight on: each motion takes up where the
  // previous one stopped, so the blocks must stand in the order of the motions.
  for (int m = 0; m < no_motions; ++m) {
    _DEFORMED_MESH &d = deformed_mesh[m];
    std::vector<_NODE *> listed;
    collect_motion_nodes(d, n_elements, elements, n_nodes, nodes, listed);
    d.no_nodes = static_cast<int>(listed.size());
    // At least one entry is allocated even for an empty list. The other functions take a null
    // nodes pointer to mean that the lists are not built, which differs from a motion without
    // nodes.
    const unsigned long n = static_cast<unsigned long>(d.no_nodes > 0 ? d.no_nodes : 1);
    d.nodes = CALLOC_T<_NODE *>(n, "deformed_mesh->nodes");
    // Before any move the stroke is zero and the turn is the identity.
    d.rigid_stroke = 0.0, d.rigid_cos = 1.0, d.rigid_sin = 0.0;
    d.nodes1 = CALLOC_T<double>(3 * n, "deformed_mesh->nodes1");
    d.nodes2 = CALLOC_T<double>(3 * n, "deformed_mesh->nodes2");
    std::vector<int> found(n, 0);
    const int count = d.no_nodes;
    for (int j = 0; j < count; ++j) {
      _NODE *p = listed[static_cast<size_t>(j)];
      d.nodes[j] = p;
      const double xyz[3] = {p->x, p->y, p->z};
      // Both ends start from the position as read; file records then replace the second.
      for (int c = 0; c < 3; ++c) d.nodes1[3 * j + c] = d.nodes2[3 * j + c] = xyz[c];
    }
    // Records are matched by node number.
    std::vector<std::pair<int, int>> by_number;
    by_number.reserve(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) by_number.emplace_back(d.nodes[j]->number, j);
    std::sort(by_number.begin(), by_number.end());
    auto entry_of = [&](int number) {
      // The index -1 sorts before every real one, so the search lands on the first pair with this
      // number, and among equal numbers on the lowest list index.
      auto it = std::lower_bound(by_number.begin(), by_number.end(), std::make_pair(number, -1));
      return (it != by_number.end() && it->first == number) ? it->second : -1;
    };
    // The factor starts afresh for each motion, so a UNIT line holds only for the block it
    // precedes.
    double factor = unit_factor;
    char format[32] = "";
    bool in_block = false, done = false;
    while (!done && std::fgets(line, sizeof(line), file) != nullptr) {
      ++line_no;
      // A blank line ends this motion's reading wherever it stands, also ahead of a GRID line, and
      // the next motion continues with the line after it.
      if (blank_line(line)) break;
      if (in_block) {
        char *end = nullptr;
        const long lead = std::strtol(line, &end, 10);
        // The terminator is tested before the record is parsed, since a line with just -1 would
        // otherwise be refused as a bad record.
        if (end != line && lead == -1) {
          done = true;
          break;
        }
        int id = 0;
        double x = 0, y = 0, z = 0;
        if (!gridrd(line, format, &id, &x, &y, &z)) bad_record(line, line_no);
        const int j = entry_of(id);
        // The file may hold the whole mesh: records of nodes outside this motion's list are
        // checked for form and then skipped.
        if (j < 0) continue;
        // When a number occurs twice in the block, the later record overwrites the earlier.
        found[static_cast<size_t>(j)] = 1;
        d.nodes2[3 * j] = x * factor;
        d.nodes2[3 * j + 1] = y * factor;
        d.nodes2[3 * j + 2] = z * factor;
        continue;
      }
      char word[8];
      first_word(line, word);
      // Header lines are recognised only before GRID; after it each line is taken as a record.
      // Lines with other first words are skipped.
      if (std::strncmp(word, "UNIT", 4) == 0) {
        char unit[8] = "";
        const char *rest = line;
        while (*rest == ' ' || *rest == '\t') ++rest;
        while (*rest != '\0' && !std::isspace(static_cast<unsigned char>(*rest))) ++rest;
        first_word(rest, unit);
        // Only a word starting with MM changes the factor; with any other unit the caller's
        // unit_factor stays.
        if (std::strncmp(unit, "MM", 2) == 0) factor = 0.001;
      } else if (std::strncmp(word, "GRID", 4) == 0) {
        const char *rest = std::strstr(line, "GRID");
        if (rest == nullptr) rest = std::strstr(line, "grid");
        // The format may follow the word directly or after blanks. It runs to the next white
        // space, 20 characters at most, so a format may not contain blanks.
        rest = rest != nullptr ? rest + 4 : line;
        while (*rest == ' ' || *rest == '\t') ++rest;
        int k = 0;
        while (k < 20 && rest[k] != '\0' && !std::isspace(static_cast<unsigned char>(rest[k]))) format[k] = rest[k], ++k;
        format[k] = '\0';
        in_block = true;
      }
    }
    // A node the file does not name may be a copy that gap processing made
    // of a gap surface's node (after the file was written): it takes the
    // end position of that surface node (the first gap element, and in it
    // the first node, whose lower side, else upper side, holds it there) as
    // it stands now (the surface node's start when the file lacks it too).
    for (int j = 0; j < count; ++j) {
      if (found[static_cast<size_t>(j)]) continue;
      const _NODE *partner = gap_partner(d.nodes[j]);
      // The partner has to be in this motion's own list, as its end position is taken from there;
      // otherwise the node is reported as lacking data.
      const int p = partner != nullptr ? entry_of(partner->number) : -1;
      if (p >= 0) {
        for (int c = 0; c < 3; ++c) d.nodes2[3 * j + c] = d.nodes2[3 * p + c];
        found[static_cast<size_t>(j)] = 1;
        continue;
      }
      error_message("Node data for ID=%d in not found in deform_mesh\n", d.nodes[j]->number);
      std::fclose(file);
      EXIT(1);
    }
    // The order is binding: missing end positions are filled first, then distances are checked in
    // Cartesian coordinates, and only then may the arrays become cylindrical.
    refuse_moving_fixed_nodes(d, n_elements, elements, nodes, fixed, file);
    if (mesh_rotates(d)) to_cylindrical(d);
  }
  std::fclose(file);
  refuse_unmoved_sheets(n_nodes, nodes);
  refuse_stretched_gaps();
}

void set_deformed_node_position() {
  if (deformed_mesh == nullptr) return;
  for (int m = 0; m < no_motions; ++m) {
    _DEFORMED_MESH &d = deformed_mesh[m];
    if (d.nodes == nullptr) continue;
    const double stroke = get_motion_position(d.motion) - d.position0;
    // The weight is 0 at position0 and 1 at position1, so the two must differ. With positions 0
    // and 10 and the motion at 2.5 it is 0.25, and a coordinate going from 1 to 3 becomes 1.5. It
    // is not clamped: beyond either position the nodes are extrapolated.
    const double w = stroke / (d.position1 - d.position0);
    d.rigid_stroke = stroke;
    // The stroke of a turning motion is in degrees, hence the factor to radians. A translation
    // keeps cosine 1 and sine 0.
    d.rigid_cos = mesh_rotates(d) ? std::cos(stroke * M_PI / 180.0) : 1.0;
    d.rigid_sin = mesh_rotates(d) ? std::sin(stroke * M_PI / 180.0) : 0.0;
    for (int j = 0; j < d.no_nodes; ++j) {
      double p[3];
      // The blend starts from the stored ends and not from the present coordinates, so repeated
      // calls gather no error. For a turning motion it blends radius, angle and height, which is
      // why the conversion follows it.
      for (int c = 0; c < 3; ++c) p[c] = d.nodes1[3 * j + c] * (1.0 - w) + d.nodes2[3 * j + c] * w;
      if (mesh_rotates(d)) translate_rtz_to_xyz(mesh_axis_of(d), p);
      d.nodes[j]->x = p[0];
      d.nodes[j]->y = p[1];
      d.nodes[j]->z = p[2];
    }
  }
}

const _DEFORMED_MESH *rigid_body_of(const _V_ELEMENT *e) {
  if (deformed_mesh == nullptr || e == nullptr || element_kind(*e) != 1) return nullptr;
  const _DEFORMED_MESH *body = nullptr;
  for (int m = 0; m < no_motions; ++m) {
    const _DEFORMED_MESH &d = deformed_mesh[m];
    // The search does not stop at a match, so that a later motion listing the same material takes
    // precedence.
    for (int j = 0; j < d.no_rigid_mat_ids; ++j)
      if (d.rigid_properties[j] == e->material_id) body = &d;
  }
  return body != nullptr && body->nodes != nullptr ? body : nullptr;
}

namespace {
// v := R(sign * stroke) v about the axis n of the body's motion.
void turn(const _DEFORMED_MESH *body, double sign, double v[3]) {
  // The rotation formula needs the axis n to have unit length. The body must be a turning one,
  // since the axis comes from its motion.
  const double *n = mesh_axis_of(*body)->EZ;
  // Only the sine takes the sign, as the cosine is the same for both directions.
  const double c = body->rigid_cos, s = sign * body->rigid_sin;
  const double t = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
  // The cross product of n and v is completed before v is overwritten. For n = (0,0,1), v =
  // (1,0,0) and a quarter turn it is (0,1,0), with t = 0 and c = 0, so v becomes (0,1,0).
  const double x[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};
  for (int k = 0; k < 3; ++k) v[k] = v[k] * c + x[k] * s + n[k] * t * (1.0 - c);
}
}  // namespace

void rigid_body_rest_point(const _DEFORMED_MESH *body, double p[3]) {
  if (body == nullptr) return;
  if (!mesh_rotates(*body)) {
    // Directions 1 to 3 stand for the x, y and z components; with another value the point is left
    // unchanged.
    const int axis = body->motion->direction - 1;
    if (axis >= 0 && axis < 3) p[axis] -= body->rigid_stroke;
    return;
  }
  // The turn is about an axis through the origin of the motion's system, so the point is taken
  // relative to it, turned back and shifted again. Vectors need no such shift.
  const double *O = mesh_axis_of(*body)->origin;
  double v[3] = {p[0] - O[0], p[1] - O[1], p[2] - O[2]};
  turn(body, -1.0, v);
  for (int k = 0; k < 3; ++k) p[k] = O[k] + v[k];
}

// A null body leaves the vector alone, so the result of rigid_body_of can be passed on without a
// test. The same holds for the inverse below.
void rigid_body_turn_vector(const _DEFORMED_MESH *body, double v[3]) {
  if (body == nullptr || !mesh_rotates(*body)) return;
  turn(body, 1.0, v);
}

// Exact inverse of rigid_body_turn_vector for the same stroke; both read the cosine and sine
// stored at the last positioning.
void rigid_body_unturn_vector(const _DEFORMED_MESH *body, double v[3]) {
  if (body == nullptr || !mesh_rotates(*body)) return;
  turn(body, -1.0, v);
}

void free_deformed_mesh() {
  if (deformed_mesh == nullptr) return;
  for (int m = 0; m < no_motions; ++m) {
    _DEFORMED_MESH &d = deformed_mesh[m];
    if (d.nodes == nullptr) continue;
    for (int j = 0; j < d.no_nodes; ++j) {
      // The start positions are cylindrical for a turning motion and have to be converted before
      // they go back into the nodes.
      double p[3] = {d.nodes1[3 * j], d.nodes1[3 * j + 1], d.nodes1[3 * j + 2]};
      if (mesh_rotates(d)) translate_rtz_to_xyz(mesh_axis_of(d), p);
      d.nodes[j]->x = p[0];
      d.nodes[j]->y = p[1];
      d.nodes[j]->z = p[2];
    }
    // The stroke is cleared together with the node positions, so that the two never describe
    // different placements. The array of motion records itself is kept.
    d.rigid_stroke = 0.0, d.rigid_cos = 1.0, d.rigid_sin = 0.0;
    FREE(&d.nodes, "deformed_mesh->nodes");
    FREE(&d.nodes1, "deformed_mesh->nodes1");
    FREE(&d.nodes2, "deformed_mesh->nodes2");
  }
}

void renumber_deformed_nodes(_NODE *old_nodes, _NODE *new_nodes, const int *new_index) {
  if (deformed_mesh == nullptr) return;
  for (int m = 0; m < no_motions; ++m) {
    _DEFORMED_MESH &d = deformed_mesh[m];
    if (d.nodes == nullptr) continue;
    // Only pointer differences to old_nodes are used, so new_index needs a valid entry for every
    // listed node; mark_deformed_nodes lets a reduction know which ones to keep.
    for (int j = 0; j < d.no_nodes; ++j) d.nodes[j] = new_nodes + new_index[d.nodes[j] - old_nodes];
  }
}

void mark_deformed_nodes(const _NODE *base, int *map) {
  if (deformed_mesh == nullptr) return;
  for (int m = 0; m < no_motions; ++m) {
    const _DEFORMED_MESH &d = deformed_mesh[m];
    if (d.nodes == nullptr) continue;
    // Entries of unlisted nodes are left as the caller set them.
    for (int j = 0; j < d.no_nodes; ++j) map[d.nodes[j] - base] = 0;
  }
}

int control_volume_motion(int material_id) {
  // Material id 0 is excluded because a control_volume_id of 0 means that the motion has no
  // control volumes, and it would otherwise match.
  if (calculation.mesh_motion != 1 || deformed_mesh == nullptr || material_id == 0) return -1;
  for (int k = 0; k < no_motions; ++k)
    if (deformed_mesh[k].control_volume_id == material_id) return k;
  return -1;
}

void keep_control_volume(int k, _V_ELEMENT_TYPE *type, int number, const int *node_numbers, int n) {
  _DEFORMED_MESH &d = deformed_mesh[k];
  // Grown one by one: control volumes are few.
  _CONTROL_VOLUME *grown = CALLOC_T<_CONTROL_VOLUME>(static_cast<unsigned long>(d.no_control_volumes + 1),
                                                      "control_volumes");
  // The records are copied by value, so pointers to earlier control volumes become invalid with
  // each call.
  for (int i = 0; i < d.no_control_volumes; ++i) grown[i] = d.control_volumes[i];
  if (d.control_volumes != nullptr) FREE(&d.control_volumes, "control_volumes");
  _CONTROL_VOLUME &c = grown[d.no_control_volumes++];
  c.number = number;
  c.type = type;
  // Copying stops at 27 numbers, the size of the record's array.
  for (int i = 0; i < n && i < 27; ++i) c.node_numbers[i] = node_numbers[i];
  d.control_volumes = grown;
}

// Run this after each change of the node positions; centre and volume are stored values and would
// otherwise still describe the previous placement. Fixed elements are skipped since their nodes
// stay.
void refresh_moved_element_geometry(int n_elements, _V_ELEMENT *elements) {
  if (deformed_mesh == nullptr) return;
  for (int i = 0; i < n_elements; ++i) {
    _V_ELEMENT &e = elements[i];
    if (element_kind(e) == 0) continue;
    // The centre is the image of the type's local centre point under the present nodes; elements
    // without storage for it get only a new volume.
    if (e.centre != nullptr) point_in_v_element(&e, e.type->center[0], e.type->center[1], e.type->center[2], e.centre);
    V_ELEMENT_POSITIONS storage;
    const _V_ELEMENT_GEOMETRY *g = v_element_geometry(&e, &storage);
    const GAUSSN *rule = *e.type->gauss;
    double lg[27][3], inv[9], volume = 0.0;
    for (int p = 0; p < rule->no_points; ++p) {
      const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
      // The shape gradients at the point must be filled before the Jacobian call that takes them.
      // Summing its result times the weight over the rule's points integrates the volume.
      e.type->gradient_functions(u, v, w, lg);
      volume += v_jacobian_openmp(g, u, v, w, lg, inv) * rule->w[p];
    }
    e.volume = volume;
  }
}
