// Nonconforming surfaces: faces across which two parts of the mesh do not
// match node for node. Each face is a sliding face that never moves: it
// carries a grid of unknowns (sliding_face_variables), and every mesh edge
// on it, of either part, takes its potential over that grid
// (sliding_edge_potentials) instead of an unknown of its own. This file
// reads the faces from the control input, collects their sides in
// pre-processing, keeps them in the scratch file "nonconformal_edges" after
// the quadrilateral-triangle relations, and numbers the grid unknowns and
// sets the edge potentials when the unknowns are numbered.
#include "interfaces/nonconformal_surfaces.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assembly/run_system.h"
#include "boundary/cyclic.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/nonconformal_potentials.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "interfaces/interface_faces.h"
#include "interfaces/interface_sections_reader.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "input/element_controls.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/topology_services.h"
#include "mesh/v_element_faces.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"

_SLIDING_FACES nonconformal_faces = {0, nullptr, 0, 0, 0, 0, 0};

namespace {

constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void card_error(const char *reason) {
  error_message("**** Nonconforming surface: %s. ****\n", reason);
  KavIO::readInputFileError(ffile_control_input);
}

// The face's periodic condition gives the pitch of its grid; DIVISION
// positions per pitch. Checked when the face's condition cards are read.
void check_grid(const _SLIDING_FACE &face) {
  double pitch = 0.0;
  int direction = 0;
  if (!sliding_pitch(face.cyclic, &pitch, &direction))
    card_error("the face needs a TYPE 1 shift or a TYPE 2 or 3 angle that is not zero");
  if (!(pitch > 0.0)) card_error("the pitch of the face (its shift or angle) must be positive");
  if (face.division <= 0) card_error("DIVISION of the face must be positive");
  if (face.division > kMaxFaceDivision) card_error("DIVISION of the face may be at most 1000000 grid positions per pitch");
  if (!(pitch / face.division > 0.0) || !std::isfinite(pitch / face.division))
    card_error("the grid step of the face (pitch / DIVISION) is zero");
}

// The line cards of one face: the first with MESH_NO and NO_LINES, then
// one card per further line.
void read_lines(_SLIDING_FACE &face) {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * NO_LINES * NO_DIVISION *\n",
      "%lf %lf %lf %lf %lf %lf %d %d %d",
      [f] {
        return KavIO::allFinite({r1, r2, r3, r4, r5, r6}) && i1 >= 0 && i1 < MAX_NUMBER_OF_MESHES && i2 >= 0 &&
               i3 >= 0 && KavIO::countFits(f, "NO_LINES", i2);
      },
      &r1, &r2, &r3, &r4, &r5, &r6, &i1, &i2, &i3);
  const int n = i2 == 0 ? 1 : i2;
  face.mesh_no = i1;
  face.no_lines = n;
  face.line = CALLOC_T<LINE>(static_cast<unsigned long>(n), "sliding_face->line");
  face.no_division_on_lines = CALLOC_T<int>(static_cast<unsigned long>(n), "sliding_face->no_division_on_lines");
  face.line[0] = LINE{{r1, r2, r3}, {r4, r5, r6}};
  face.no_division_on_lines[0] = i3;
  for (int k = 1; k < n; k++) {
    KavIO::readInputFile(
        f, "", "%lf %lf %lf %lf %lf %lf %d",
        [] { return KavIO::allFinite({r1, r2, r3, r4, r5, r6}) && i1 >= 0; }, &r1, &r2, &r3, &r4, &r5, &r6, &i1);
    face.line[k] = LINE{{r1, r2, r3}, {r4, r5, r6}};
    face.no_division_on_lines[k] = i1;
  }
}

// Fills face k (0-based) from its card and reads its condition and lines.
void read_face(int k, int type, int symmetricity, int division, int mat_id, double fitness, int div_option) {
  _SLIDING_FACE &face = nonconformal_faces.faces[k];
  face.number = k + 1;
  face.division = division;
  face.mat_id = mat_id;
  // With DIV_OPTION the grid's positions along the motion are the nodes of
  // the line elements whose material id is DIVISION.
  face.moving_direction_mat_id = div_option != 0 ? division : 0;
  // Those positions come from the meshes when they are read in
  // pre-processing; the scratch file keeps the grid's count only.
  if (div_option != 0 && job_task.PRE_PROCESSING == 0)
    card_error("DIV_OPTION: a grid along moving-direction line elements needs PRE_PROCESSING 1 (the positions are "
               "taken from the meshes)");
  face.fitness = fitness;
  face.nonconformal = 1;
  face.cyclic = CALLOC_T<_CYCLIC>(1, "nonconformal_face.cyclic");
  set_cyclic_condition(k, type, face.cyclic, symmetricity, 0);
  check_grid(face);
  if (nonconformal_faces.line_input != 0) read_lines(face);
}

// The element faces met on each face, per strip of its base line: the area
// whose outward normal runs with the strip's normal, the area whose normal
// runs against it, and the faces that span more than one strip.
struct Cover {
  std::vector<double> with, against;
  int wide = 0;
};
std::vector<Cover> covers;

// Normal of strip i of a face at a point (the motion direction times the
// strip's direction in the base plane).
void strip_normal(const _SLIDING_FACE &f, int i, const double at[3], double n[3]) {
  const _BASE_LINE_POINT &p = f.line_nodes[i], &q = f.line_nodes[i + 1];
  const double da = q.a - p.a, db = q.b - p.b;
  double t[3] = {0.0, 0.0, 0.0}, m[3] = {0.0, 0.0, 0.0};
  const int kind = f.cyclic != nullptr ? f.cyclic->kind : 0;
  if (kind == 1) {
    t[(f.direction + 2) % 3] = da;
    t[(f.direction + 1) % 3] = db;
    m[f.direction] = 1.0;
  } else {
    const double th = std::atan2(at[1], at[0]);
    t[0] = da * std::cos(th), t[1] = da * std::sin(th), t[2] = db;
    m[0] = -std::sin(th), m[1] = std::cos(th);
  }
  n[0] = m[1] * t[2] - m[2] * t[1];
  n[1] = m[2] * t[0] - m[0] * t[2];
  n[2] = m[0] * t[1] - m[1] * t[0];
}

// Where an element face on a nonconforming face lies: the strip of the base
// line it spans, its area there, whether its outward normal runs with the
// strip's normal (the side of the face its element stands on), and its
// extent along the motion (metres along a translation, radians on a surface
// of revolution).
struct Placed {
  int strip = -1;
  bool with = false, wide = false;
  double size = 0.0, from = 0.0, to = 0.0;
};

// The base-line point under each node comes from the face's geometry, or
// (given) from the stored edge positions of a mesh read back from its file.
Placed place_on_face(const _SLIDING_FACE &f, _NODE *const *v, int nv, const int *given = nullptr) {
  Placed out;
  int lo = f.no_edges, hi = -1;
  int point[9];
  bool at_zero = false;
  for (int j = 0; j < nv; j++) {
    if (given != nullptr) {
      point[j] = given[j];
    } else {
      const double xyz[3] = {v[j]->x, v[j]->y, v[j]->z};
      point[j] = position_in_base_plane(xyz, &f);
    }
    at_zero |= point[j] == 0;
  }
  for (int j = 0; j < nv; j++) {
    int p = point[j];
    if (f.circulating != 0 && p == 0 && at_zero) {
      bool far = false;
      for (int l = 0; l < nv; l++) far |= point[l] > 1;
      if (far) p = f.no_edges;
    }
    lo = std::min(lo, p), hi = std::max(hi, p);
  }
  if (hi == lo) return out;
  if (hi - lo > 1 || lo < 0 || lo >= f.no_edges) {
    out.wide = true;
    return out;
  }
  out.strip = lo;
  if (f.cyclic != nullptr && (f.cyclic->kind == 2 || f.cyclic->kind == 3)) {
    // On a surface of revolution the two parts' flat element faces are
    // chords of different lengths: they cover each other in the face's own
    // coordinates, the angle and the distance along the strip, where the
    // grid lives. Their signed area there runs with the strip's normal
    // when positive (angle before distance, as the motion before the strip).
    const _BASE_LINE_POINT &p = f.line_nodes[lo], &q = f.line_nodes[lo + 1];
    const double da = q.a - p.a, db = q.b - p.b, length = std::sqrt(da * da + db * db);
    double u[9], w[9];
    const double start = std::atan2(v[0]->y, v[0]->x);
    out.from = out.to = start;
    for (int j = 0; j < nv; j++) {
      const double xyz[3] = {v[j]->x, v[j]->y, v[j]->z};
      const _BASE_LINE_POINT c = base_plane_coordinates(xyz, f.cyclic->kind, f.direction);
      double t = c.s - start;
      t -= 2.0 * kPi * std::floor((t + kPi) / (2.0 * kPi));
      u[j] = t;
      w[j] = length > 0.0 ? ((c.a - p.a) * da + (c.b - p.b) * db) / length : 0.0;
      out.from = std::min(out.from, start + t), out.to = std::max(out.to, start + t);
    }
    double signed_area = 0.0;
    for (int j = 0; j < nv; j++) signed_area += 0.5 * (u[j] * w[(j + 1) % nv] - u[(j + 1) % nv] * w[j]);
    out.with = signed_area >= 0.0;
    out.size = std::fabs(signed_area);
    return out;
  }
  double area[3] = {0.0, 0.0, 0.0}, centre[3] = {0.0, 0.0, 0.0};
  const int d = f.direction >= 0 && f.direction < 3 ? f.direction : 0;
  out.from = out.to = d == 0 ? v[0]->x : d == 1 ? v[0]->y : v[0]->z;
  for (int j = 0; j < nv; j++) {
    const _NODE *a = v[j], *b = v[(j + 1) % nv];
    area[0] += 0.5 * (a->y * b->z - a->z * b->y);
    area[1] += 0.5 * (a->z * b->x - a->x * b->z);
    area[2] += 0.5 * (a->x * b->y - a->y * b->x);
    centre[0] += a->x / nv, centre[1] += a->y / nv, centre[2] += a->z / nv;
    const double m = d == 0 ? a->x : d == 1 ? a->y : a->z;
    out.from = std::min(out.from, m), out.to = std::max(out.to, m);
  }
  double n[3];
  strip_normal(f, lo, centre, n);
  out.with = area[0] * n[0] + area[1] * n[1] + area[2] * n[2] >= 0.0;
  out.size = std::sqrt(area[0] * area[0] + area[1] * area[1] + area[2] * area[2]);
  return out;
}

void count_cover(int k, _NODE **v, int nv) {
  if (k < 1 || k > nonconformal_faces.no_faces) return;
  const _SLIDING_FACE &f = nonconformal_faces.faces[k - 1];
  if (covers.size() < static_cast<size_t>(nonconformal_faces.no_faces))
    covers.resize(static_cast<size_t>(nonconformal_faces.no_faces));
  Cover &c = covers[static_cast<size_t>(k - 1)];
  if (c.with.size() < static_cast<size_t>(f.no_edges)) {
    c.with.assign(static_cast<size_t>(f.no_edges), 0.0);
    c.against.assign(static_cast<size_t>(f.no_edges), 0.0);
  }
  const Placed p = place_on_face(f, v, nv);
  if (p.wide) c.wide++;
  if (p.strip < 0) return;
  (p.with ? c.with : c.against)[static_cast<size_t>(p.strip)] += p.size;
}

// Elements whose nodes carry the electric scalar potential (conductors of
// the A-phi forms, permittivity materials in the dielectric analyses) on
// both sides of a face: the first pair whose element faces lie against each
// other across the face (the same strip, opposite sides, overlapping along
// the motion), or none.
struct Across {
  int face = 0, first = 0, first_material = 0, second = 0, second_material = 0;
  bool permittivity = false;
};

// Whether the numbering of unknowns gives the element's nodes the electric
// scalar potential: a permittivity material in a dielectric analysis, a
// conductor unless the formulation gauges it away (POTENTIAL 0 and 1) or the
// run is magnetostatic.
int node_potential_kind(const _V_ELEMENT &v) {
  if (material_has_permittivity(v.material) != 0 && (v.nodes[0]->flags & NODE_FLAG_DIELECTRIC) != 0) return 2;
  if (material_is_conductor(v.material) == 0 || Phi_gauge0 != 0) return 0;
  return calculation.STATIC != 0 && calculation.STEADY_CURRENT == 0 ? 0 : 1;
}

// The faces as a mesh read back from its file knows them: the base-line
// point of every node on a face (from the stored edge positions) and, per
// face, the base-line points' place in the base plane (of the nodes over
// them) and whether the line closes on itself.
struct StoredFaces {
  _MESHED_MODEL *model = nullptr;
  std::vector<int> point;  // per node of the model, -1 off every face
  std::vector<_SLIDING_FACE> faces;
  std::vector<std::vector<_BASE_LINE_POINT>> line_nodes;
  int point_of(const _NODE *n) const {
    const long at = n - model->nodes;
    return at >= 0 && at < static_cast<long>(point.size()) ? point[static_cast<size_t>(at)] : -1;
  }
};

Across node_potentials_across(_MESHED_MODEL *model, const StoredFaces *stored = nullptr) {
  struct Touch {
    int face, strip;
    bool with, turning;
    double from, to;
    int element, material, kind;
  };
  std::vector<Touch> touches;
  _NODE *corners[9];
  for (int i = 0; i < model->no_v_elements; i++) {
    _V_ELEMENT &v = model->v_elements[i];
    const int kind = node_potential_kind(v);
    if (kind == 0) continue;
    bool on = false;
    for (int j = 0; j < v_element_type_no_nodes(v.type) && !on; j++) on = v.nodes[j]->nonconformal_face != 0;
    if (!on) continue;
    for (int f = 0; f < v_element_type_no_faces(v.type); f++) {
      const _S_ELEMENT_TYPE *t = set_surface_vertecs(&v, f, 0, FACE_OUTWARD, corners);
      const int nv = s_element_type_no_vertices(t);
      const int k = corners[0]->nonconformal_face;
      bool all = k >= 1 && k <= nonconformal_faces.no_faces;
      for (int j = 1; j < nv && all; j++) all = corners[j]->nonconformal_face == k;
      if (!all) continue;
      const _SLIDING_FACE &face = stored != nullptr ? stored->faces[static_cast<size_t>(k - 1)]
                                                    : nonconformal_faces.faces[k - 1];
      int given[9];
      for (int j = 0; j < nv && stored != nullptr; j++) given[j] = stored->point_of(corners[j]);
      const Placed p = place_on_face(face, corners, nv, stored != nullptr ? given : nullptr);
      if (p.strip < 0) continue;
      const bool turning = face.cyclic != nullptr && (face.cyclic->kind == 2 || face.cyclic->kind == 3);
      touches.push_back({k, p.strip, p.with, turning, p.from, p.to, v.number, v.material_id, kind});
    }
  }
  std::sort(touches.begin(), touches.end(), [](const Touch &a, const Touch &b) {
    return a.face != b.face ? a.face < b.face : a.strip != b.strip ? a.strip < b.strip : a.from < b.from;
  });
  for (size_t a = 0; a < touches.size(); a++)
    for (size_t b = a + 1; b < touches.size(); b++) {
      const Touch &p = touches[a], &q = touches[b];
      if (q.face != p.face || q.strip != p.strip) break;
      if (q.with == p.with) continue;
      const double width = std::max(p.to - p.from, q.to - q.from);
      for (int turn = -1; turn <= 1; turn++) {
        if (turn != 0 && !p.turning) continue;
        const double shift = 2.0 * kPi * turn;
        const double overlap = std::min(p.to, q.to + shift) - std::max(p.from, q.from + shift);
        if (overlap > 1e-6 * width)
          return {p.face, p.element, p.material, q.element, q.material, p.kind == 2 || q.kind == 2};
      }
    }
  return {};
}

// Faces found by the mesh: both sets take the line elements of their ids.
unsigned meshes_with_arrays[2] = {0, 0};

_SLIDING_FACES &set_of(int which) { return which == 0 ? sliding_faces : nonconformal_faces; }

int accept_line(int material_id, int mesh_no) {
  if (count_sliding_faces_edges(sliding_faces, material_id, static_cast<unsigned>(mesh_no)) != 0) return 1;
  return count_sliding_faces_edges(nonconformal_faces, material_id, static_cast<unsigned>(mesh_no));
}

void add_line(int material_id, int number, _NODE *start, _NODE *end, int mesh_no) {
  const unsigned bit = 1u << (static_cast<unsigned>(mesh_no) & 7u);
  for (int which = 0; which < 2; which++) {
    if ((meshes_with_arrays[which] & bit) == 0) {
      allocate_sliding_faces_edges(set_of(which), static_cast<unsigned>(mesh_no));
      meshes_with_arrays[which] |= bit;
    }
    add_sliding_edges(set_of(which), material_id, number, start, end, static_cast<unsigned>(mesh_no));
  }
}

void set_up_faces(_MESHED_MODEL *first) {
  if (nonconformal_faces.line_input == 0) {
    for (int i = 0; i < nonconformal_faces.no_faces; i++)
      if (nonconformal_faces.faces[i].mat_id <= 0) {
        error_message("**** Nonconforming face %d has no SURFACE_MAT_ID and no input lines. Job stops. ****\n", i + 1);
        EXIT(1);
      }
  }
  set_sliding_face(nonconformal_faces);
  set_sliding_face_moving_direction_by_edges(nonconformal_faces);
  (void)first;
}

// The grid unknowns of one face as classes of equal unknowns: entry h
// stands for grid unknown base + h + 1, and v_h = factor[h] v_parent[h].
struct GridTies {
  std::vector<int> parent;
  std::vector<double> factor;

  explicit GridTies(int n) : parent(static_cast<size_t>(n)), factor(static_cast<size_t>(n), 1.0) {
    for (int h = 0; h < n; h++) parent[static_cast<size_t>(h)] = h;
  }
  // The class's representative r of h and F with v_h = F v_r.
  int root(int h, double *F) const {
    *F = 1.0;
    while (parent[static_cast<size_t>(h)] != h) {
      *F *= factor[static_cast<size_t>(h)];
      h = parent[static_cast<size_t>(h)];
    }
    return h;
  }
  // v_a = g v_b; false when the classes already hold the opposite.
  bool tie(int a, int b, double g) {
    double Fa, Fb;
    const int ra = root(a, &Fa), rb = root(b, &Fb);
    if (ra == rb) return std::fabs(Fa - g * Fb) < 1e-12;
    parent[static_cast<size_t>(ra)] = rb;
    factor[static_cast<size_t>(ra)] = g * Fb / Fa;
    return true;
  }
};

bool open_grid(const _SLIDING_FACE &f) { return f.cyclic != nullptr && f.cyclic->SYMMETRICITY == -1; }

// An open grid ends where the model's periodic boundaries cut the face: the
// mesh edges there are images of each other under a periodic condition,
// and so are the grid positions under them. The grid unknowns at one end
// are tied to those at the other (with the condition's sign), and every
// edge of the face that used a tied unknown takes its class's
// representative; the tied ones are left to identity rows.
void tie_open_grid_ends(_SLIDING_FACE &f, int base) {
  _SLIDING_EDGES *side = f.fixed_edges;
  const int n = f.no_unknowns_on_slide;
  if (side == nullptr || n <= 0 || f.disconnect_sliding_variables == nullptr) return;
  auto grid_index = [&](int no) { return no - base - 1 >= 0 && no - base - 1 < n ? no - base - 1 : -1; };
  GridTies ties(n);
  bool any = false;
  for (int k = 0; k < side->no_edges; k++) {
    _EDGE *e = side->edges[k].edge;
    const _POTENTIAL *p = e->potential;
    if (p == nullptr || p->count == 0 || e->cyclic == nullptr) continue;
    for (int i = 0; i < (e->cyclic->count & 3); i++) {
      const int condition = e->cyclic->entries[i].code & 3;
      int s = 1;
      _EDGE *q = get_cyclic_edge(e, condition, &s);
      if (q == nullptr || q->potential == nullptr || q->potential->count == 0 || q->nonconformal_face != f.number)
        continue;
      const double anti = condition < cyclics.number && cyclics.cyclic[condition].SYMMETRICITY == 1 ? -1.0 : 1.0;
      const _POTENTIAL *r = q->potential;
      // At a grid position an edge across the motion is one grid edge; an
      // edge between positions would tie mixtures of them.
      if (p->count != 1 || r->count != 1 || grid_index(p->variables[0].no) < 0 ||
          grid_index(r->variables[0].no) < 0) {
        error_message("**** Nonconforming face %d: edge %d on a periodic boundary lies between positions of the "
                      "face's open grid (SYMMETRICITY -1): the grid must end on the periodic boundaries. Job stops. "
                      "****\n",
                      f.number, e->number);
        EXIT(1);
      }
      // potential(q) = s anti potential(e): d v_b = s anti c v_a.
      const _VARIABLE &a = p->variables[0], &b = r->variables[0];
      if (!ties.tie(grid_index(a.no), grid_index(b.no), b.coefficient / (s * anti * a.coefficient))) {
        error_message("**** Nonconforming face %d: its open grid is tied to itself with opposite signs across the "
                      "periodic boundaries (edge %d). Job stops. ****\n",
                      f.number, e->number);
        EXIT(1);
      }
      any = true;
    }
  }
  if (!any) return;
  for (int k = 0; k < side->no_edges; k++) {
    _POTENTIAL *p = side->edges[k].edge->potential;
    if (p == nullptr) continue;
    int kept = 0;
    for (int j = 0; j < p->count; j++) {
      _VARIABLE v = p->variables[j];
      const int h = grid_index(v.no);
      double F = 1.0;
      const int root = h >= 0 ? ties.root(h, &F) : h;
      if (root != h) {
        f.disconnect_sliding_variables[h] = base + root + 1;
        v.no = base + root + 1;
        v.coefficient *= F;
      }
      int m = 0;
      while (m < kept && !(p->variables[m].no == v.no && p->variables[m].type == v.type)) m++;
      if (m < kept)
        p->variables[m].coefficient += v.coefficient;
      else
        p->variables[kept++] = v;
    }
    p->count = kept;
  }
  // A tied unknown no edge uses any more keeps its identity row.
  for (int h = 0; h < n; h++) {
    double F;
    if (ties.root(h, &F) != h && f.disconnect_sliding_variables[h] == 0) f.disconnect_sliding_variables[h] = 1;
  }
}

// The grid unknowns of the faces after the field unknowns, and the edges of
// the faces' sides expressed over them.
int number_grid_unknowns(int no_unknowns) {
  const int n = set_variables_to_sliding_faces(no_unknowns, nonconformal_faces);
  set_potentials_to_edges_on_sliding_faces(nonconformal_faces, 1, false);
  int base = nonconformal_faces.first_unknown;
  for (int i = 0; i < nonconformal_faces.no_faces; i++) {
    _SLIDING_FACE &f = nonconformal_faces.faces[i];
    if (f.periodic_sign == 0 && open_grid(f) && cyclics.number > 0) tie_open_grid_ends(f, base);
    base += f.no_added_unknowns;
  }
  return n;
}

void read_face_block(_FFILE *file, _MESHED_MODEL *first) { input_sliding_face_block(file, first, nonconformal_faces); }

// The elements at the faces whose potentials the faces' grids cannot join
// (see below), on the node marks of pre-processing or, for a mesh read back
// from its file, on the marks restored from the stored faces (stored).
void refuse_scalar_potentials_on_faces(_MESHED_MODEL *model, const StoredFaces *stored) {
  // The faces carry the vector potential across; the reduced scalar
  // potential of a coil's region is not carried. A conductor touching a
  // face keeps its nodes' scalar potentials and its edges on the face take
  // the grid's potentials, as on a sliding face; where conductors without
  // node potentials stand on both sides, the rows of the grid's unknowns
  // take the eddy-current terms of both, which joins their currents across
  // the face (with node potentials, see below).
  for (int i = 0; i < model->no_v_elements; i++) {
    const _V_ELEMENT &v = model->v_elements[i];
    const int region = (v.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
    if (region == 0) continue;
    for (int j = 0; j < v_element_type_no_nodes(v.type); j++)
      if (v.nodes[j]->nonconformal_face != 0) {
        error_message("**** Element %d (material %d) of a reduced-potential region touches nonconforming face %d "
                      "at node %d: the face's grid carries the vector potential only, not the region's reduced "
                      "scalar potential, so the reduced scalar potential across a nonconforming face is not "
                      "available in this build. Keep the region off the face (a layer of elements of the vector "
                      "potential between), or mesh the parts to meet node for node there (QUAD_TRI 0). Job stops. "
                      "****\n",
                      v.number, v.material_id, v.nodes[j]->nonconformal_face, v.nodes[j]->number);
        EXIT(1);
      }
  }
  // The nodes of conductors in the A-phi forms (POTENTIAL 2 to 4), and in
  // the dielectric analyses (and AC 4) those of permittivity materials,
  // carry the electric scalar potential (there with its gauge and charge
  // unknowns), which the faces' grids do not carry. Such elements on one
  // side of a face keep it on their own nodes and take the grid's edges.
  // Where they stand on both sides, each side's node equations close its
  // currents on the face, and no current would cross it.
  const Across across = node_potentials_across(model, stored);
  if (across.face != 0) {
    error_message("**** Elements %d (material %d) and %d (material %d) stand against each other on the two sides of "
                  "nonconforming face %d, and their nodes carry the electric scalar potential (%s): each side's "
                  "nodes carry their own, whose equations close that side's currents on the face, so no current "
                  "would cross it (a conducting block across a face lost 40 %% of its Joule loss in AC with "
                  "POTENTIAL 2, half in the dielectric AC 3, against the conforming mesh). %s, or mesh the parts "
                  "to meet node for node there (QUAD_TRI 0). Job stops. ****\n",
                  across.first, across.first_material, across.second, across.second_material, across.face,
                  across.permittivity ? "permittivity regions in a dielectric analysis" : "conductors with POTENTIAL 2 to 4",
                  across.permittivity ? "Give the materials on one side of the face no permittivity (EPS 0)"
                                      : "Take POTENTIAL 0 or 1 (conductors without the scalar potential, whose "
                                        "currents cross the face)");
    EXIT(1);
  }
}

}  // namespace

void read_nonconformal_surface_conditions() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n",
      "%d %d %d %d %lf %d %d %d",
      [f] {
        const bool grid = i3 > 0 && i4 > 0 ? (r1 >= 0.0 && r1 < 0.5) : i4 == -1;
        return i1 >= 1 && i1 <= 3 && i2 >= -1 && i2 <= 1 && grid && (i5 == 0 || i5 == 1) && i6 >= 0 &&
               KavIO::countFits(f, "N_FACES", i6);
      },
      &i1, &i2, &i3, &i4, &r1, &i5, &i6, &i7);
  const int type = i1, symmetricity = i2, division = i3, mat_id = i4, line_input = i5, no_faces = i6,
            div_option = i7;
  const double fitness = r1;
  // The first card describes the first face: with N_FACES 0 there is no
  // face to hold it.
  if (no_faces == 0) card_error("N_FACES must be at least 1");
  if (mat_id == -1 && line_input == 0)
    card_error("a face with SURFACE_MAT_ID -1 is given by input lines only (LINE_INPUT 1)");
  nonconformal_faces.no_faces = no_faces;
  nonconformal_faces.faces = CALLOC_T<_SLIDING_FACE>(static_cast<unsigned long>(no_faces), "nonconformal_faces.faces");
  nonconformal_faces.line_input = line_input;
  nonconformal_faces.nonconformal = 1;
  read_face(0, type, symmetricity, division, mat_id, fitness, div_option);
  for (int k = 1; k < no_faces; k++) {
    KavIO::readInputFile(
        f, "* TYPE * SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITNESS * DIV_OPTION *\n", "%d %d %d %d %lf %d",
        [] { return i1 >= 1 && i1 <= 3 && i2 >= -1 && i2 <= 1 && i3 >= 1 && i4 >= 1 && r1 >= 0.0 && r1 < 0.5; },
        &i1, &i2, &i3, &i4, &r1, &i5);
    read_face(k, i1, i2, i3, i4, r1, i5);
  }
}

void install_nonconformal_surface_services() {
  meshes_with_arrays[0] = meshes_with_arrays[1] = 0;
  sliding_face_mesh_hooks.accept_line = accept_line;
  sliding_face_mesh_hooks.add_line = add_line;
  nonconformal_surface_hooks.set_up_faces = set_up_faces;
  covers.clear();
  nonconformal_surface_hooks.on_faces = [](_NODE **nodes, int n) {
    const int k = on_sliding_faces(nonconformal_faces, nodes, n);
    if (k != 0) count_cover(k, nodes, n);
    return k;
  };
  nonconformal_grid_hooks.read_face_block = read_face_block;
  nonconformal_grid_hooks.number_grid_unknowns = number_grid_unknowns;
  nonconformal_unit_diagonals = [](_SPARSE_MATRIX *M) {
    set_matrix_with_disconnect_variables_on_nonconformal_faces(&nonconformal_faces, M);
  };
}

void set_edges_to_interface_faces(_MESHED_MODEL *model, int which) {
  if (which == 0) {
    set_edges_to_sliding_face(model, sliding_faces);
    return;
  }
  // Every edge of a face lies in the face's one side; the side's edges are
  // numbered within one mesh, so the parts joined on a face stand in one
  // mesh file.
  for (int i = 0; i < nonconformal_faces.no_faces; i++) {
    const _SLIDING_EDGES *side = nonconformal_faces.faces[i].fixed_edges;
    if (side == nullptr || side->model == model) continue;
    for (_EDGE *e = model->edges; e != nullptr; e = e->next)
      if (e->nonconformal_face == i + 1) {
        error_message("**** Nonconforming face %d has edges in mesh %d and mesh %d: the parts it joins must stand "
                      "in one mesh file. Job stops. ****\n",
                      i + 1, static_cast<int>(side->model->mesh_no) + 1, static_cast<int>(model->mesh_no) + 1);
        EXIT(1);
      }
  }
  refuse_scalar_potentials_on_faces(model, nullptr);
  set_edges_to_sliding_face(model, nonconformal_faces);
}

void check_nonconformal_sides(const _SLIDING_FACES &faces) {
  for (int i = 0; i < faces.no_faces; i++) {
    const _SLIDING_FACE &f = faces.faces[i];
    const Cover *c = static_cast<size_t>(i) < covers.size() ? &covers[static_cast<size_t>(i)] : nullptr;
    if (f.fixed_edges == nullptr || f.fixed_edges->no_edges == 0 || c == nullptr || c->with.empty()) {
      error_message("**** Nonconforming face %d: no element face of the mesh lies on it. Job stops. ****\n", i + 1);
      EXIT(1);
    }
    if (c->wide != 0) {
      error_message("**** Nonconforming face %d: %d element faces on it reach across more than one segment of its "
                    "base line (their nodes must lie on the lines through the base-line points). Job stops. ****\n",
                    i + 1, c->wide);
      EXIT(1);
    }
    for (size_t j = 0; j < c->with.size(); j++) {
      const double a = c->with[j], b = c->against[j];
      if (a == 0.0 && b == 0.0) continue;
      if (a == 0.0 || b == 0.0) {
        error_message("**** Nonconforming face %d is met by elements on one side only (segment %d of its base line): "
                      "the face has no partner. Job stops. ****\n",
                      i + 1, static_cast<int>(j) + 1);
        EXIT(1);
      }
      if (std::fabs(a - b) > 1e-6 * std::max(a, b)) {
        error_message("**** Nonconforming face %d: its two sides do not cover each other (segment %d of its base "
                      "line: areas %.9g and %.9g %s). Job stops. ****\n",
                      i + 1, static_cast<int>(j) + 1, a, b,
                      f.cyclic != nullptr && (f.cyclic->kind == 2 || f.cyclic->kind == 3) ? "rad m" : "m2");
        EXIT(1);
      }
    }
  }
}

void write_nonconformal_surfaces() {
  if (apply_nonconformal_mesh != 2) return;
  check_nonconformal_sides(nonconformal_faces);
  output_sliding_face_block(ffile_nonconformal_edges, nonconformal_faces);
}

void refuse_read_mesh_at_nonconforming_faces(_MESHED_MODEL *first) {
  if (apply_nonconformal_mesh != 2 || nonconformal_faces.no_faces == 0) return;
  // The face block of the scratch file gives each face's edges of both
  // sides with the base-line points under their nodes (and marks the
  // edges); the mesh file keeps no face marks on the nodes.
  read_nonconformal_edges(first, true);
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    StoredFaces stored;
    stored.model = m;
    stored.point.assign(static_cast<size_t>(std::max(m->no_nodes, 0)), -1);
    stored.faces.assign(nonconformal_faces.faces, nonconformal_faces.faces + nonconformal_faces.no_faces);
    stored.line_nodes.resize(stored.faces.size());
    std::vector<_NODE *> marked;
    for (size_t i = 0; i < stored.faces.size(); i++) {
      _SLIDING_FACE &f = stored.faces[i];
      if (f.no_edges < 1) continue;
      std::vector<_BASE_LINE_POINT> &line = stored.line_nodes[i];
      line.assign(static_cast<size_t>(f.no_edges) + 1, _BASE_LINE_POINT{0.0, 0.0, 0.0});
      std::vector<char> seen(line.size(), 0);
      const int kind = f.cyclic != nullptr ? f.cyclic->kind : 0;
      auto mark = [&](_NODE *n, int point) {
        const long at = n - m->nodes;
        if (point < 0 || point > f.no_edges || at < 0 || at >= m->no_nodes) return;
        stored.point[static_cast<size_t>(at)] = point;
        if (n->nonconformal_face == 0) marked.push_back(n);
        n->nonconformal_face = static_cast<int>(i) + 1;
        const double xyz[3] = {n->x, n->y, n->z};
        line[static_cast<size_t>(point)] = base_plane_coordinates(xyz, kind, f.direction);
        seen[static_cast<size_t>(point)] = 1;
      };
      for (const _SLIDING_EDGES *side : {f.fixed_edges, f.moving_edges}) {
        if (side == nullptr || side->model != m) continue;
        for (int k = 0; k < side->no_edges; k++) {
          const _SLIDING_EDGE_POSITION &r = side->edges[k];
          mark(r.edge->start, r.start_point);
          mark(r.edge->end, r.end_point);
        }
      }
      // A base line that closes on itself puts its last point's nodes at
      // the first point.
      f.circulating = seen.back() == 0 ? 1 : 0;
      f.line_nodes = line.data();
    }
    if (!marked.empty()) refuse_scalar_potentials_on_faces(m, &stored);
  }
}

void clear_nonconforming_face_marks(_MESHED_MODEL *first) {
  if (apply_nonconformal_mesh != 2) return;
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_nodes; i++) m->nodes[i].nonconformal_face = 0;
    for (int e = 0; e < m->no_edges; e++) m->edges[e].nonconformal_face = 0;
  }
}

void unit_diagonals_on_nonconformal_faces(const _SLIDING_FACES &faces, const _MATRIX_PROFILE *profile, double *L,
                                          double *U, long values_per_entry) {
  if (profile == nullptr || L == nullptr) return;
  const int *head = profile->row_head_pointers, *index = profile->index;
  const long w = values_per_entry;
  int base = faces.first_unknown;
  for (int i = 0; i < faces.no_faces; i++) {
    const _SLIDING_FACE &f = faces.faces[i];
    for (int j = 0; f.disconnect_sliding_variables != nullptr && j < f.no_unknowns_on_slide; j++) {
      if (f.disconnect_sliding_variables[j] == 0) continue;
      // A grid unknown no edge uses has no coupling: its row is the diagonal.
      const int u = base + j + 1;
      if (u > profile->n) break;
      const long d = location_in_symmetric_matrix(u, u, head, index);
      std::fill(L + w * d, L + w * (d + 1), 0.0);
      L[w * d] = 1.0;
      if (U != nullptr) {
        std::fill(U + w * d, U + w * (d + 1), 0.0);
        U[w * d] = 1.0;
      }
    }
    base += f.no_added_unknowns;
  }
}

void set_matrix_with_disconnect_variables_on_nonconformal_faces(const _SLIDING_FACES *faces, _SPARSE_MATRIX *M) {
  if (M == nullptr || faces == nullptr) return;
  unit_diagonals_on_nonconformal_faces(*faces, M->profile, M->matrix_lower, M->asymmetric ? M->matrix_upper : nullptr,
                                       calculation.AC != 0 ? 2 : 1);
}
