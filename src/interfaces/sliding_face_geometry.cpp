// Geometry of the sliding faces: the line elements that form a face, its
// base line, pitch, grid step and periodic sign, the element faces that lie
// on it, and each model's side of the face with the positions of its edges.
#include <algorithm>
#include <cmath>
#include <vector>

#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/edges.h"
#include "mesh/meshed_model.h"
#include "mesh/periodic_pairing.h"

namespace {

// Builds the base line of every sliding face and answers where nodes and edges lie relative to it.
// Line elements reach a face either by a count, allocate and add pass per mesh, or by searching a
// mesh's edges along input lines; set_sliding_face then chains them into line_nodes, or lays the
// points directly on divided input lines. Both ways end in the same pitch, delta, line_nodes and
// periodic_sign, which the position queries at the end read. The optional moving-direction grid
// must follow set_sliding_face, because on an open grid it measures from line_nodes[0].
constexpr double kTwoPi = 6.28318530717958647692;

[[noreturn]] void quit(const char *message) {
  error_message("%s", message);
  EXIT(1);
}

// A face without a periodic condition counts as kind 0, for which base_plane_coordinates returns
// zeros only.
int geometry_face_kind(const _SLIDING_FACE *face) { return face->cyclic != nullptr ? face->cyclic->kind : 0; }

// Kinds 2 and 3 take their position along the motion from atan2, so it is an angle in radians that
// jumps by a full turn at the negative x axis; callers use this test to undo that jump.
bool rotating(const _SLIDING_FACE *face) { return geometry_face_kind(face) == 2 || geometry_face_kind(face) == 3; }

// A nonconforming face on an open grid measures positions from its first
// base-line point.
bool geometry_open_grid(const _SLIDING_FACE *face) {
  return face->nonconformal != 0 && face->cyclic != nullptr && face->cyclic->SYMMETRICITY == -1;
}

_BASE_LINE_POINT node_coordinates(const _NODE *n, const _SLIDING_FACE *face) {
  const double xyz[3] = {n->x, n->y, n->z};
  return base_plane_coordinates(xyz, geometry_face_kind(face), face->direction);
}

// Links the collected edges into one chain (start node of each = end node of
// the one before) and returns their indices in chain order; sets circulating.
std::vector<int> chain_of_edges(const _SLIDING_INPUT_EDGE *e, int n, int *circulating, const char *circulating_warning,
                                const char *broken) {
  // Edges are linked by node identity, not by coordinates, and the first match wins. With edges
  // B-C, A-B, C-D the successors are 2, 0, -1; only edge 1 follows nothing, so the chain reads 1,
  // 0, 2.
  std::vector<int> successor(static_cast<size_t>(n), -1);
  std::vector<char> is_successor(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      if (e[j].start == e[i].end) {
        successor[static_cast<size_t>(i)] = j;
        is_successor[static_cast<size_t>(j)] = 1;
        break;
      }
    }
  }
  int heads = 0, start = 0;
  for (int i = n - 1; i >= 0; i--) {
    if (is_successor[static_cast<size_t>(i)] == 0) {
      heads++;
      start = i;
    }
  }
  // Two edges without a predecessor mean separate pieces or a fork, since only one of two edges
  // leaving the same node is marked as a successor.
  if (heads >= 2) quit(broken);
  // When every edge follows another there is no natural beginning: the line is closed and the
  // chain starts at edge 0.
  if (heads == 0) {
    error_message("%s", circulating_warning);
    *circulating = 1;
    start = 0;
  } else if (circulating != nullptr) {
    *circulating = 0;
  }
  std::vector<int> chain(static_cast<size_t>(n));
  std::vector<char> seen(static_cast<size_t>(n), 0);
  int k = start;
  for (int i = 0; i < n; i++) {
    // The head count alone misses a closed loop lying beside an open chain, or two separate loops.
    // The first runs out of successors before n edges are placed, the second returns to an edge
    // already seen.
    if (k < 0 || seen[static_cast<size_t>(k)] != 0) quit(broken);
    seen[static_cast<size_t>(k)] = 1;
    chain[static_cast<size_t>(i)] = k;
    k = successor[static_cast<size_t>(k)];
  }
  return chain;
}

// 1 when the image of one end node under the condition lies at the other.
int ends_related(_CYCLIC *c, _NODE *first, _NODE *last) {
  double image[3], at[3];
  // The condition gives one image per node, so the test is made from either end; the order in
  // which the chain happens to run then does not matter.
  cyclic_position_of_node(c, first, image);
  at[0] = last->x, at[1] = last->y, at[2] = last->z;
  if (same_position(image, at) != 0) return 1;
  cyclic_position_of_node(c, last, image);
  at[0] = first->x, at[1] = first->y, at[2] = first->z;
  return same_position(image, at) != 0 ? 1 : 0;
}

// Gives 0 when the ends are unrelated, otherwise -1 for a condition with nonzero SYMMETRICITY and
// +1 for one without.
int periodic_sign_of(_CYCLIC *c, _NODE *first, _NODE *last) {
  const int s = ends_related(c, first, last);
  return c->SYMMETRICITY != 0 ? -s : s;
}

// The sign with which a face's base line wraps round: that of the first
// periodic condition under which its two ends are images of each other.
// A sliding face moves under the first condition, so its line's ends are
// looked for under the later ones; a nonconforming face's under every one
// (a box periodic along the line and across it wraps the same whichever
// card comes first).
template <class Sign>
int wrap_sign(const _SLIDING_FACES &faces, Sign sign) {
  // The result stays 0 when no condition tried relates the ends, as on a sliding face in a run
  // with a single condition.
  for (int c = faces.nonconformal != 0 ? 0 : 1; c < cyclics.number; c++)
    if (const int s = sign(&cyclics.cyclic[c])) return s;
  return 0;
}

// Point under the node, with the wrap of a closed base line.
double distance_from_first(const _BASE_LINE_POINT &p, const _SLIDING_FACE *face) {
  // This is the straight distance in the (a, b) plane from the first base-line point, not the
  // length along the line, and it needs line_nodes to be filled.
  if (geometry_face_kind(face) < 1 || geometry_face_kind(face) > 3) return 0.0;
  const _BASE_LINE_POINT &o = face->line_nodes[0];
  return std::sqrt((p.a - o.a) * (p.a - o.a) + (p.b - o.b) * (p.b - o.b));
}

}  // namespace

_BASE_LINE_POINT base_plane_coordinates(const double xyz[3], int kind, int direction) {
  // The first two values are the coordinates across the motion and the third the one along it:
  // direction 0 gives (z, y, x), direction 1 gives (x, z, y).
  if (kind == 1) return {xyz[(direction + 2) % 3], xyz[(direction + 1) % 3], xyz[direction]};
  // Radius and z locate the point on the base line; the angle along the motion lies between -pi
  // and pi.
  if (kind == 2 || kind == 3) return {std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1]), xyz[2], std::atan2(xyz[1], xyz[0])};
  return {0.0, 0.0, 0.0};
}

void clear_count_sliding_faces_edge_nos(_SLIDING_FACES &faces) {
  for (int i = 0; i < faces.no_faces; i++) {
    faces.faces[i].no_edges = 0;
    faces.faces[i].no_moving_direction_edges = 0;
  }
}

// An element is counted for the first face that names its material, with the face's own line
// tested before its moving-direction line. The mesh number noted here is what
// allocate_sliding_faces_edges and add_sliding_edges select faces by. Returns 1 when a face took
// the element.
int count_sliding_faces_edges(_SLIDING_FACES &faces, int mat_id, unsigned mesh_no) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    if (f.mat_id == mat_id)
      f.no_edges++;
    else if (f.moving_direction_mat_id == mat_id)
      f.no_moving_direction_edges++;
    else
      continue;
    f.mesh_no = static_cast<int>(mesh_no);
    return 1;
  }
  return 0;
}

void allocate_sliding_faces_edges(_SLIDING_FACES &faces, unsigned mesh_no) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    // Faces of other meshes keep the arrays and counts they already have.
    if (f.mesh_no != static_cast<int>(mesh_no)) continue;
    FREE(&f.edges, "face->edges");
    FREE(&f.moving_direction_input_edges, "face->edges");
    if (f.no_edges > 0) f.edges = CALLOC_T<_SLIDING_INPUT_EDGE>(static_cast<unsigned long>(f.no_edges), "face->edges");
    if (f.no_moving_direction_edges > 0)
      f.moving_direction_input_edges =
          CALLOC_T<_SLIDING_INPUT_EDGE>(static_cast<unsigned long>(f.no_moving_direction_edges), "face->edges");
    // The counts have served as array sizes and now restart from zero, because add_sliding_edges
    // uses them as the next free index. Offering the counted elements again brings them back to
    // the same values.
    f.no_edges = 0;
    f.no_moving_direction_edges = 0;
  }
}

void add_sliding_edges(_SLIDING_FACES &faces, int mat_id, int number, _NODE *start, _NODE *end, unsigned mesh_no) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    if (f.mesh_no != static_cast<int>(mesh_no)) continue;
    // The arrays hold what was counted; an element beyond the count (not
    // offered to the count) is not stored.
    if (f.mat_id == mat_id && f.edges != nullptr) {
      f.edges[f.no_edges++] = {number, start, end};
      return;
    }
    if (f.moving_direction_mat_id == mat_id && f.moving_direction_input_edges != nullptr) {
      f.moving_direction_input_edges[f.no_moving_direction_edges++] = {number, start, end};
      return;
    }
  }
}

void get_sliding_edge_from_line(_MESHED_MODEL *first, _SLIDING_FACES &faces) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    _MESHED_MODEL *model = first;
    // MESH_NO is a zero-based place in the model list, so 0 keeps the first model; a list that is
    // too short leaves a null pointer.
    for (int m = 0; m < f.mesh_no && model != nullptr; m++) model = model->next;
    if (model == nullptr) {
      error_message("*** Error: LINE_INPUT of sliding face %d names MESH_NO %d, but the run has no such mesh. Job "
                    "stops.\n", i + 1, f.mesh_no);
      EXIT(1);
    }
    std::vector<_SLIDING_INPUT_EDGE> found;
    _EDGE *e = model->edges;
    for (int k = 0; k < model->no_edges && e != nullptr; k++, e = e->next)
      for (int l = 0; l < f.no_lines; l++) {
        // A negative result stores the edge with its ends swapped. All edges then run the way of
        // the input line, which chain_of_edges needs because it joins an end only to a start.
        const int along = edge_on_line(e, &f.line[l], 1);
        if (along > 0) found.push_back({k + 1, e->start, e->end});
        if (along < 0) found.push_back({k + 1, e->end, e->start});
      }
    if (found.empty()) {
      error_message("Sliding edges do not detect from line. Job is quited \n");
      EXIT(1);
    }
    FREE(&f.edges, "face->edges");
    f.edges = CALLOC_T<_SLIDING_INPUT_EDGE>(found.size(), "face->edges");
    for (size_t k = 0; k < found.size(); k++) f.edges[k] = found[k];
    f.no_edges = static_cast<int>(found.size());
  }
}

namespace {

// The pitch and direction from the periodic condition replace the face's own only when
// sliding_pitch succeeds. The division must be set and nonzero by now: a pitch of 90 with division
// 30 gives a delta of 3.
void set_pitch(_SLIDING_FACE &f) {
  double pitch = f.pitch;
  int direction = f.direction;
  if (sliding_pitch(f.cyclic, &pitch, &direction)) {
    f.pitch = pitch;
    f.direction = direction;
  }
  f.delta = f.pitch / f.division;
}

// 1 when the image of one end point under the condition lies at the other.
int end_points_related(_CYCLIC *c, const MY_POINT &first, const MY_POINT &last) {
  // Only the coordinates of these temporary nodes are filled, so that bare input points can go
  // through the same image test as mesh nodes.
  _NODE a{}, b{};
  a.x = first.x, a.y = first.y, a.z = first.z;
  b.x = last.x, b.y = last.y, b.z = last.z;
  return ends_related(c, &a, &b);
}

// Base lines of faces given by divided input lines: the first line's start
// point, then n equal steps along each line of n divisions.
void set_line_points_on_line_input(_SLIDING_FACES &faces) {
  if (faces.line_input == 0) return;
  FILE *check = ffile_check != nullptr ? ffile_check->fp : nullptr;
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    int n = 0;
    for (int l = 0; l < f.no_lines; l++) n += f.no_division_on_lines[l];
    if (n == 0) {
      note_error_text("Sliding edges do not detect by LINE_INPUT. Job is quited \n");
      fprintf(stderr, "Sliding edges do not detect by LINE_INPUT. Job is quited \n");
      if (check != nullptr) fprintf(check, "Sliding edges do not detect byLINE_INPUT. Job is quited \n");
      EXIT(1);
    }
    // The total of the divisions stands in for the number of line elements, so later searches run
    // over the same range, 0 to no_edges, as for a face built from a mesh.
    f.no_edges = n;
    set_pitch(f);
    FREE(&f.line_nodes, "sliding_face->line_nodes");
    f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(static_cast<unsigned long>(n) + 1, "sliding_face->line_nodes");
    const int kind = geometry_face_kind(&f);
    {
      const double xyz[3] = {f.line[0].p1.x, f.line[0].p1.y, f.line[0].p1.z};
      f.line_nodes[0] = base_plane_coordinates(xyz, kind, f.direction);
    }
    int k = 1;
    for (int l = 0; l < f.no_lines; l++) {
      const int d = f.no_division_on_lines[l];
      const MY_POINT &S = f.line[l].p1, &E = f.line[l].p2;
      // Starting at 1 skips each line's start point, which is taken to be the end of the line
      // before; the lines must therefore be given in order and touch. Divisions of 3 and 2 give
      // six points: 0 is the start, 1 to 3 lie on the first line at t = 1/3, 2/3 and 1, and 4 and
      // 5 on the second.
      for (int j = 1; j <= d; j++) {
        const double t = static_cast<double>(j) / d;
        const double xyz[3] = {S.x + t * (E.x - S.x), S.y + t * (E.y - S.y), S.z + t * (E.z - S.z)};
        f.line_nodes[k++] = base_plane_coordinates(xyz, kind, f.direction);
      }
    }
    if (check != nullptr) {
      for (int j = 0; j <= n; j++)
        fprintf(check, "   line_input=%e, %e, %e\n", f.line_nodes[j].a, f.line_nodes[j].s, f.line_nodes[j].b);
      fflush(check);
    }
    f.circulating = 0;
    f.periodic_sign = 0;
    const MY_POINT &first = f.line[0].p1, &last = f.line[f.no_lines - 1].p2;
    auto sign = [&](_CYCLIC *c) { return c->SYMMETRICITY != 0 ? -end_points_related(c, first, last) : end_points_related(c, first, last); };
    f.periodic_sign = wrap_sign(faces, sign);
  }
}

}  // namespace

void set_sliding_face(_SLIDING_FACES &faces) {
  // The first face decides for all of them whether base lines come from divided input lines or
  // from collected elements.
  if (faces.no_faces > 0 && faces.faces[0].no_division_on_lines != nullptr) {
    set_line_points_on_line_input(faces);
    return;
  }
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    if (f.no_edges == 0 || f.edges == nullptr) {
      error_message("Sliding edges do not detect by MAT_ID=%d. Job is quited \n", f.mat_id);
      EXIT(1);
    }
    // This must come before any node_coordinates call, since it may change the direction and with
    // it which axes form the base plane.
    set_pitch(f);
    const int n = f.no_edges;
    const std::vector<int> chain =
        chain_of_edges(f.edges, n, &f.circulating, "** Warning ** Sliding edges are circulating. Job continues. \n",
                       "Sliding edges do not connect. Job is quited \n");
    FREE(&f.line_nodes, "sliding_face->line_nodes");
    f.line_nodes = CALLOC_T<_BASE_LINE_POINT>(static_cast<unsigned long>(n) + 1, "sliding_face->line_nodes");
    for (int k = 0; k < n; k++) f.line_nodes[k] = node_coordinates(f.edges[chain[static_cast<size_t>(k)]].start, &f);
    _NODE *first = f.edges[chain.front()].start;
    _NODE *last = f.edges[chain.back()].end;
    // n edges have n + 1 points. On a closed line this last point repeats the first.
    f.line_nodes[n] = node_coordinates(last, &f);
    f.periodic_sign = 0;
    f.periodic_sign = wrap_sign(faces, [&](_CYCLIC *c) { return periodic_sign_of(c, first, last); });
    // Only the array is released; no_edges stays as the number of base-line segments that
    // position_in_base_plane relies on.
    FREE(&f.edges, "face->edges");
  }
}

void set_sliding_face_moving_direction_by_edges(_SLIDING_FACES &faces) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    if (f.moving_direction_mat_id == 0) continue;
    const int n = f.no_moving_direction_edges;
    if (n == 0 || f.moving_direction_input_edges == nullptr) {
      error_message("Sliding edges of moving direction do not detect by MAT_ID=%d. Job is quited \n",
                    f.moving_direction_mat_id);
      EXIT(1);
    }
    // The number of elements replaces the input division, and set_pitch then renews delta to match
    // it.
    f.division = n;
    set_pitch(f);
    int circulating = 0;
    const std::vector<int> chain =
        chain_of_edges(f.moving_direction_input_edges, n, &circulating,
                       "** Warning ** Sliding edges of moving direction are circulating. Job continues. \n",
                       "Sliding edges of moving direction do not connect. Job is quited \n");
    // Positions along the motion, measured as the edges' positions are;
    // on a rotating face each step is taken as the short way round.
    const double origin = geometry_open_grid(&f) ? f.line_nodes[0].s : 0.0;
    std::vector<double> p(static_cast<size_t>(n) + 1);
    p[0] = node_coordinates(f.moving_direction_input_edges[chain[0]].start, &f).s - origin;
    for (int k = 0; k < n; k++) {
      const _SLIDING_INPUT_EDGE &e = f.moving_direction_input_edges[chain[static_cast<size_t>(k)]];
      double step = node_coordinates(e.end, &f).s - node_coordinates(e.start, &f).s;
      // Brings the step into the range from -pi up to pi. Going from 3.1 to -3.1 gives -6.2 at
      // first; the floor is -1, so a full turn is added and the step becomes about 0.083.
      if (rotating(&f)) step -= kTwoPi * std::floor((step + 0.5 * kTwoPi) / kTwoPi);
      p[static_cast<size_t>(k) + 1] = p[static_cast<size_t>(k)] + step;
    }
    // The chain may run against the motion; reversing the positions makes them ascend.
    if (p[static_cast<size_t>(n)] < p[0]) std::reverse(p.begin(), p.end());
    // A grid wider than half a turn can come out a full turn too low after the reversal. With a
    // pitch of 3pi/2 and a chain running backwards, the first angle reads -pi/2 and the sum ends
    // at -2pi; adding a turn gives 0 to 3pi/2.
    if (rotating(&f) && p[0] < -0.5 * f.pitch)
      for (double &v : p) v += kTwoPi;
    // The grid's positions run once over a pitch from the start of the
    // face: they are the grid, and the grid must repeat (or end) there.
    const double tolerance = 1e-6 * f.pitch;
    // Both ends must match 0 and the pitch to a millionth of the pitch, and the loop below demands
    // strictly rising positions, so elements of zero length or a step back are refused.
    bool sound = std::fabs(p[0]) <= tolerance && std::fabs(p[static_cast<size_t>(n)] - f.pitch) <= tolerance;
    for (int k = 0; k < n; k++) sound = sound && p[static_cast<size_t>(k) + 1] > p[static_cast<size_t>(k)];
    if (!sound) {
      error_message("**** Face %d: its moving-direction line elements (material %d) must run once along the motion "
                    "from the start of its grid to one pitch further (%.9g to %.9g found, pitch %.9g). Job stops. "
                    "****\n",
                    f.number, f.moving_direction_mat_id, p[0], p[static_cast<size_t>(n)], f.pitch);
      EXIT(1);
    }
    // The ends are set exactly, so that the rounding let through by the tolerance does not enter
    // the grid.
    p[0] = 0.0;
    p[static_cast<size_t>(n)] = f.pitch;
    FREE(&f.moving_direction_line_points, "sliding_face->moving_direction_line_points");
    f.moving_direction_line_points = CALLOC_T<_BASE_LINE_POINT>(static_cast<unsigned long>(n) + 1,
                                                               "sliding_face->moving_direction_line_points");
    for (int k = 0; k <= n; k++) f.moving_direction_line_points[k] = {0.0, 0.0, p[static_cast<size_t>(k)]};
    FREE(&f.moving_direction_input_edges, "face->edges");
    f.no_moving_direction_edges = n;
  }
}

// Returns the index of the first base-line point that coincides with the given one across the
// motion, or -1. The position along the motion matters only on an open grid. On a closed line the
// shared point is found as 0, not as no_edges.
int position_in_base_plane(const double xyz[3], const _SLIDING_FACE *face) {
  const _BASE_LINE_POINT p = base_plane_coordinates(xyz, geometry_face_kind(face), face->direction);
  const bool bounded = geometry_open_grid(face);
  for (int i = 0; i <= face->no_edges; i++) {
    const _BASE_LINE_POINT &q = face->line_nodes[i];
    const double d2 = (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
    if (!(d2 < distance_for_judgement2)) continue;
    // An open grid does not repeat, so a point more than one pitch beyond the base line, or before
    // it, is not on the face; both limits belong to it.
    if (bounded && !(q.s <= p.s && p.s <= q.s + face->pitch)) continue;
    return i;
  }
  return -1;
}

// Returns the one-based number of the first face on which all the nodes lie, or 0. An empty list
// counts as lying on the first face if there is one.
int on_sliding_faces(_SLIDING_FACES &faces, _NODE **nodes, int n) {
  if (n <= 0) return faces.no_faces > 0 ? 1 : 0;
  for (int i = 0; i < faces.no_faces; i++) {
    int k = 0;
    for (; k < n; k++) {
      const double xyz[3] = {nodes[k]->x, nodes[k]->y, nodes[k]->z};
      if (position_in_base_plane(xyz, &faces.faces[i]) < 0) break;
    }
    if (k == n) return i + 1;
  }
  return 0;
}

void edge_position_in_sliding_face(_EDGE *edge, _SLIDING_EDGE_POSITION *p, const _SLIDING_FACE *face) {
  const double s_xyz[3] = {edge->start->x, edge->start->y, edge->start->z};
  const double e_xyz[3] = {edge->end->x, edge->end->y, edge->end->z};
  p->edge = edge;
  p->start_point = position_in_base_plane(s_xyz, face);
  p->end_point = position_in_base_plane(e_xyz, face);
  const _BASE_LINE_POINT s = node_coordinates(edge->start, face);
  const _BASE_LINE_POINT e = node_coordinates(edge->end, face);
  // The same origin is used for the moving-direction grid, so edge positions and grid positions
  // can be compared directly.
  const double origin = geometry_open_grid(face) ? face->line_nodes[0].s : 0.0;
  p->start_position = s.s - origin;
  p->end_position = e.s - origin;
  p->start_distance = distance_from_first(s, face);
  p->end_distance = distance_from_first(e, face);
  if (rotating(face)) {
    // A gap of half the periodic angle or more is taken as the jump of atan2, not as a long edge.
    // With an angle of pi/2, ends at 3.10 and -3.13 become 3.10 and about 3.153.
    if (std::fabs(p->end_position - p->start_position) >= 0.5 * face->cyclic->angle) {
      if (p->start_position < 0.0) p->start_position += kTwoPi;
      if (p->end_position < 0.0) p->end_position += kTwoPi;
    }
    // Ends at practically the same distance get one identical value, so rounding does not make an
    // edge along the motion look slanted.
    if (std::fabs(p->end_distance - p->start_distance) < distance_for_judgement) {
      const double d = std::fmax(p->start_distance, p->end_distance);
      p->start_distance = p->end_distance = d;
    }
  }
  // Point 0 and point no_edges coincide on a closed line, and the search reports 0. With 8
  // segments, an edge from 7 to 0 is changed to 7 to 8, while one from 0 to 1 stays as it is.
  if (face->circulating != 0) {
    if (p->start_point == 0 && p->end_point > 1)
      p->start_point = face->no_edges;
    else if (p->end_point == 0 && p->start_point > 1)
      p->end_point = face->no_edges;
  }
  // Either end missing from the base line stops the run. The -1 passes through the closed-line
  // step unchanged, because that step acts only when the other end is above 1.
  if (p->start_point < 0 || p->end_point < 0) quit("Something is wrong in definition of sliding face. Job is stopped.\n");
}
