// Where the elements of one side do not reach a sliding face (a region
// without elements that touches it, on the rotor or on the stator), the face
// is part of the outer boundary of the meshed region: the far boundary
// condition holds there, as it does on every other face of that region.
// With A = 0 (tangential) the grid unknowns over such a part, at the rotor's
// present position, are held at zero. With the natural condition the grid
// unknowns over a part the stator leaves open are that boundary's unknowns:
// the rotor's face edges take them as they are, and only those no edge uses
// at the present position are held. The grid elsewhere joins the sides as
// before.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/allocate.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"

namespace {

constexpr double kCoverPi = 3.14159265358979323846;

// One element face on a sliding face: its corners as (t, s), t the place
// along the base line (segment index plus fraction), s the raw position
// along the motion.
struct CoverCell {
  bool moving;
  int count;
  double t[9], s[9];
  double s_low, s_high;
};

// The cells of one side over one segment of the base line, by their
// lowest position, with the widest cell's width.
struct SegmentCells {
  std::vector<const CoverCell *> by_low;
  double widest = 0.0;
};

struct FaceCover {
  std::vector<CoverCell> cells;
  std::vector<SegmentCells> segments[2];  // fixed, moving
  bool moving_cells = false, fixed_cells = false;
  // Natural far condition: per grid unknown, 1 = over a part the fixed side
  // leaves open (and no fixed edge uses it).
  std::vector<char> fixed_open;
};

std::vector<FaceCover> face_covers;

bool turning(const _SLIDING_FACE &f) { return f.cyclic != nullptr && (f.cyclic->kind == 2 || f.cyclic->kind == 3); }

// The place of a position along the base line (segment index plus the
// fraction along it), or false when the position is off the face.
bool place_on_base_line(const _SLIDING_FACE &f, const _NODE *node, double *t, double *s) {
  const double xyz[3] = {node->x, node->y, node->z};
  const _BASE_LINE_POINT p = base_plane_coordinates(xyz, f.cyclic != nullptr ? f.cyclic->kind : 0, f.direction);
  double best = -1.0;
  for (int i = 0; i < f.no_edges; i++) {
    const _BASE_LINE_POINT &a = f.line_nodes[i], &b = f.line_nodes[i + 1];
    const double da = b.a - a.a, db = b.b - a.b, L2 = da * da + db * db;
    double u = L2 > 0.0 ? ((p.a - a.a) * da + (p.b - a.b) * db) / L2 : 0.0;
    u = u < 0.0 ? 0.0 : u > 1.0 ? 1.0 : u;
    const double ea = a.a + u * da - p.a, eb = a.b + u * db - p.b, d2 = ea * ea + eb * eb;
    if (best < 0.0 || d2 < best) best = d2, *t = i + u;
  }
  *s = p.s;
  return best >= 0.0 && best < distance_for_judgement2;
}

// Inside the cell, or on its outline (a point on the edge shared by two
// cells, such as the diagonal of two triangles, belongs to both); scale:
// the grid step, against which positions along the motion are measured.
bool inside(const CoverCell &c, double t, double s, double scale) {
  bool in = false;
  for (int i = 0, j = c.count - 1; i < c.count; j = i++) {
    const double ti = c.t[i], tj = c.t[j], si = c.s[i] / scale, sj = c.s[j] / scale, sp = s / scale;
    const double dt = ti - tj, ds = si - sj, L2 = dt * dt + ds * ds;
    double u = L2 > 0.0 ? ((t - tj) * dt + (sp - sj) * ds) / L2 : 0.0;
    u = u < 0.0 ? 0.0 : u > 1.0 ? 1.0 : u;
    const double et = tj + u * dt - t, es = sj + u * ds - sp;
    if (et * et + es * es < 1e-18) return true;
    if ((c.s[i] > s) != (c.s[j] > s) && t < tj + dt * (s - c.s[j]) / (c.s[i] - c.s[j])) in = !in;
  }
  return in;
}

// Whether the side's elements cover the point (t, x) of the grid frame (x
// along the motion from the grid's start) with the side placed at the
// displacement: the side repeats every pitch, mirrored along the base line
// on every other pitch of a face whose condition reverses z.
bool covered(const _SLIDING_FACE &f, const FaceCover &cover, bool moving, double displacement, double t, double x) {
  const double P = std::fabs(f.pitch);
  const bool mirrored = f.cyclic != nullptr && f.cyclic->kind == 3;
  const std::vector<SegmentCells> &segments = cover.segments[moving ? 1 : 0];
  const double y = x - displacement;
  for (int pass = 0; pass < 2; pass++) {
    // The point's segment, and (mirrored) its image on the other pitches.
    const double tq = pass == 0 ? t : f.no_edges - t;
    if (pass == 1 && !mirrored) break;
    const long r = static_cast<long>(std::floor(tq));
    for (long rr = r - 1; rr <= r; rr++) {
      if (rr < 0 || rr >= static_cast<long>(segments.size())) continue;
      const SegmentCells &cells = segments[static_cast<size_t>(rr)];
      if (cells.by_low.empty()) continue;
      const double low = cells.by_low.front()->s_low, high = cells.by_low.back()->s_low + cells.widest;
      const long q0 = static_cast<long>(std::floor((y - high) / P)) - 1;
      const long q1 = static_cast<long>(std::ceil((y - low) / P)) + 1;
      for (long q = q0; q <= q1; q++) {
        if (mirrored && ((q % 2 != 0) != (pass == 1))) continue;
        const double yq = y - static_cast<double>(q) * P;
        auto above = std::upper_bound(cells.by_low.begin(), cells.by_low.end(), yq,
                                      [](double v, const CoverCell *c) { return v < c->s_low; });
        for (auto it = above; it != cells.by_low.begin();) {
          --it;
          if (yq - (*it)->s_low > cells.widest) break;
          if (inside(**it, tq, yq, std::fabs(f.delta))) return true;
        }
      }
    }
  }
  return false;
}

// Covered on both sides of the point along one coordinate.
bool covered_around(const _SLIDING_FACE &f, const FaceCover &cover, bool moving, double displacement, double t,
                    double x, double dt, double dx) {
  const int n = f.no_edges;
  auto at = [&](double tt, double xx) {
    if (tt < 0.0) {
      if (f.circulating == 0) return true;  // beyond the base line's end: not a region of this side
      tt += n;
    } else if (tt > n) {
      if (f.circulating == 0) return true;
      tt -= n;
    }
    return covered(f, cover, moving, displacement, tt, xx);
  };
  return at(t - dt, x - dx) && at(t + dt, x + dx);
}

double grid_position(const _SLIDING_FACE &f, int j) {
  if (f.moving_direction_mat_id != 0 && f.moving_direction_line_points != nullptr)
    return f.moving_direction_line_points[j].s;
  return j * f.delta;
}

}  // namespace

void collect_sliding_face_cover(const _SLIDING_FACES &faces) {
  face_covers.assign(static_cast<size_t>(faces.no_faces), FaceCover{});
  for (int fi = 0; fi < faces.no_faces; fi++) {
    const _SLIDING_FACE &f = faces.faces[fi];
    if (f.nonconformal != 0 || f.line_nodes == nullptr || f.no_edges <= 0 || f.pitch == 0.0) continue;
    FaceCover &cover = face_covers[static_cast<size_t>(fi)];
    for (int e = 0; e < no_v_elements; e++) {
      _V_ELEMENT &v = v_elements[e];
      if ((v.flags & V_ELEMENT_FLAG_SLIDING) == 0) continue;
      const int mesh = (v.flags >> V_ELEMENT_FLAG_MESH_NO_SHIFT) & 7;
      for (int k = 0; k < v_element_type_no_faces(v.type); k++) {
        _NODE *corner[27];
        const _S_ELEMENT_TYPE *type = set_surface_vertecs(&v, k, 0, FACE_OUTWARD, corner);
        const int vertices = type != nullptr ? s_element_type_no_vertices(type) : 0;
        if (vertices < 3 || vertices > 9) continue;
        CoverCell c{};
        c.moving = mesh == f.mesh_no;
        c.count = vertices;
        bool on = true;
        for (int i = 0; i < c.count && on; i++) on = place_on_base_line(f, corner[i], &c.t[i], &c.s[i]);
        if (!on) continue;
        // A face spans less than half a turn: its angles around the first.
        for (int i = 1; i < c.count && turning(f); i++) {
          while (c.s[i] - c.s[0] > kCoverPi) c.s[i] -= 2.0 * kCoverPi;
          while (c.s[i] - c.s[0] < -kCoverPi) c.s[i] += 2.0 * kCoverPi;
        }
        c.s_low = c.s_high = c.s[0];
        for (int i = 1; i < c.count; i++) c.s_low = std::fmin(c.s_low, c.s[i]), c.s_high = std::fmax(c.s_high, c.s[i]);
        (c.moving ? cover.moving_cells : cover.fixed_cells) = true;
        cover.cells.push_back(c);
      }
    }
    for (int side = 0; side < 2; side++) cover.segments[side].assign(static_cast<size_t>(f.no_edges), SegmentCells{});
    for (const CoverCell &c : cover.cells) {
      double t_low = c.t[0], t_high = c.t[0];
      for (int i = 1; i < c.count; i++) t_low = std::fmin(t_low, c.t[i]), t_high = std::fmax(t_high, c.t[i]);
      const int r0 = static_cast<int>(std::floor(t_low)), r1 = static_cast<int>(std::ceil(t_high));
      for (int r = r0 < 0 ? 0 : r0; r < r1 && r < f.no_edges; r++) {
        SegmentCells &cells = cover.segments[c.moving ? 1 : 0][static_cast<size_t>(r)];
        cells.by_low.push_back(&c);
        cells.widest = std::fmax(cells.widest, c.s_high - c.s_low);
      }
    }
    for (int side = 0; side < 2; side++)
      for (SegmentCells &cells : cover.segments[side])
        std::sort(cells.by_low.begin(), cells.by_low.end(),
                  [](const CoverCell *a, const CoverCell *b) { return a->s_low < b->s_low; });
  }
}

namespace {

// Calls mark(entry, t, x, along_t, along_x) for every own grid unknown of the
// face with the point between its two sides and the offset to either side:
// a grid edge along the motion at the middle of its interval (sides across
// the base line), one across the motion at its position (sides along the
// motion).
template <class Mark>
void for_each_grid_unknown(const _SLIDING_FACE &f, Mark mark) {
  const int n = f.no_edges, D = f.division;
  // A border of a side within the snapping tolerance of a grid position (at
  // least a thousandth of a step, for the rounding of the mesh file's
  // coordinates) lies on it.
  const double dx = std::fmax(0.5 * f.fitness, 1e-3) * std::fabs(f.delta), dt = 1e-3;
  for (int a = 0; a <= n; a++) {
    const _VARIABLE *row = f.h_variables != nullptr ? f.h_variables[a] : nullptr;
    if (row == nullptr) continue;
    for (int j = 0; j < D; j++) mark(row[j], a, 0.5 * (grid_position(f, j) + grid_position(f, j + 1)), dt, 0.0);
  }
  for (int r = 0; r < n; r++) {
    const _VARIABLE *row = f.v_variables != nullptr ? f.v_variables[r] : nullptr;
    if (row == nullptr) continue;
    for (int j = 0; j < D; j++) mark(row[j], r + 0.5, grid_position(f, j), 0.0, dx);
  }
}

const FaceCover *cover_of(const _SLIDING_FACE &f) {
  const int fi = f.number - 1;
  if (fi < 0 || static_cast<size_t>(fi) >= face_covers.size() || f.no_unknowns_on_slide <= 0) return nullptr;
  const FaceCover &cover = face_covers[static_cast<size_t>(fi)];
  return cover.cells.empty() ? nullptr : &cover;
}

// The face's marks of open grid unknowns, made once per face (the grid's
// unknowns keep their count) and cleared at every placement.
int *cleared_open_marks(_SLIDING_FACE &f) {
  if (f.uncovered_sliding_variables == nullptr)
    f.uncovered_sliding_variables =
        CALLOC_T<int>(static_cast<unsigned long>(f.no_unknowns_on_slide), "uncovered_sliding_variables");
  else
    std::fill(f.uncovered_sliding_variables, f.uncovered_sliding_variables + f.no_unknowns_on_slide, 0);
  return f.uncovered_sliding_variables;
}

}  // namespace

void mark_uncovered_sliding_variables(const _SLIDING_FACES &faces, _SLIDING_FACE &f, double displacement) {
  const FaceCover *found = cover_of(f);
  if (found == nullptr) return;
  const FaceCover &cover = *found;
  int *marks = cleared_open_marks(f);
  for_each_grid_unknown(f, [&](const _VARIABLE &entry, double t, double x, double along_t, double along_x) {
    for (int side = 0; side < 2; side++) {
      const bool moving = side == 1;
      if (!(moving ? cover.moving_cells : cover.fixed_cells)) continue;
      const double d = moving ? displacement : 0.0;
      if (!covered_around(f, cover, moving, d, t, x, along_t, along_x)) {
        marks[get_defined_varable_no(faces, &f, entry.no - 1)] = 1;
        return;
      }
    }
  });
}

void free_fixed_side_open_sliding_variables(const _SLIDING_FACES &faces, _SLIDING_FACE &f) {
  const int fi = f.number - 1;
  if (fi >= 0 && static_cast<size_t>(fi) < face_covers.size()) face_covers[static_cast<size_t>(fi)].fixed_open.clear();
  const FaceCover *found = cover_of(f);
  if (found == nullptr || !found->fixed_cells || f.disconnect_sliding_variables == nullptr) return;
  FaceCover &cover = face_covers[static_cast<size_t>(fi)];
  cover.fixed_open.assign(static_cast<size_t>(f.no_unknowns_on_slide), 0);
  for_each_grid_unknown(f, [&](const _VARIABLE &entry, double t, double x, double along_t, double along_x) {
    const int j = get_defined_varable_no(faces, &f, entry.no - 1);
    if (f.disconnect_sliding_variables[j] == 0) return;  // a fixed edge uses it
    if (covered_around(f, cover, false, 0.0, t, x, along_t, along_x)) return;
    f.disconnect_sliding_variables[j] = 0;
    cover.fixed_open[static_cast<size_t>(j)] = 1;
  });
}

void mark_unused_open_sliding_variables(const _SLIDING_FACES &faces, _SLIDING_FACE &f) {
  const int fi = f.number - 1;
  if (fi < 0 || static_cast<size_t>(fi) >= face_covers.size()) return;
  const std::vector<char> &open = face_covers[static_cast<size_t>(fi)].fixed_open;
  if (open.empty() || f.no_unknowns_on_slide <= 0) return;
  int *marks = cleared_open_marks(f);
  for (int j = 0; j < f.no_unknowns_on_slide; j++) marks[j] = open[static_cast<size_t>(j)];
  const _SLIDING_EDGES *R = f.moving_edges;
  for (int k = 0; R != nullptr && k < R->no_edges; k++) {
    const _POTENTIAL *p = R->edges[k].edge->potential;
    for (int i = 0; p != nullptr && i < p->count; i++)
      if (p->variables[i].coefficient != 0.0) marks[get_defined_varable_no(faces, &f, p->variables[i].no - 1)] = 0;
  }
}

bool sliding_variable_held(const _SLIDING_FACE &f, int j) {
  if (j < 0 || j >= f.no_unknowns_on_slide) return false;
  return (f.disconnect_sliding_variables != nullptr && f.disconnect_sliding_variables[j] != 0) ||
         (f.uncovered_sliding_variables != nullptr && f.uncovered_sliding_variables[j] != 0);
}
