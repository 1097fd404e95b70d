// The links of the nodal forces across the sliding faces. The two meshes
// meet on a face along the same base-line points: every face node of either
// side stands on a line along the motion through one of them. On such a
// line a side's face elements have their nodes' shape functions as hat
// functions between its consecutive nodes (the elements' traces on the
// line), so the value at a node of the other side of the shape function of
// a node is the hat function along the line at the other node's present
// place: 1 where the nodes meet, the linear share between the two nodes
// around it elsewhere. The face repeats with its pitch; a place beyond the
// side's nodes is taken at its periodic image, whose force is turned with
// it on a turning face.
#include <algorithm>
#include <cmath>
#include <vector>

#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "motion/motion_kinematics.h"
#include "quantities/force_to_nodes.h"

namespace {

int face_kind(const _SLIDING_FACE &f) { return f.cyclic != nullptr ? f.cyclic->kind : 0; }

struct FaceNode {
  double u;  // place along the motion within one pitch, [0, P)
  double s;  // place along the motion (m, or rad)
  int node;  // global number
};

// One place of a side's line: the node that takes the linked forces and its
// further copies on the periodic boundary (they take the volumes).
struct Place {
  double u;
  std::vector<const FaceNode *> copies;  // copies[0] takes the force
};

void place_node(const _SLIDING_FACE &f, int n, FaceNode *out) {
  _NODE *node = &nodes[n];
  double p[3] = {node->x, node->y, node->z};
  if (global_model != nullptr) move_point_global(p, get_motion_of_node(node));
  const _BASE_LINE_POINT b = base_plane_coordinates(p, face_kind(f), f.direction);
  const double P = std::fabs(f.pitch);
  out->s = b.s;
  out->u = b.s - P * std::floor(b.s / P);
  if (out->u >= P) out->u -= P;
  out->node = n;
}

// Places closer than this along the motion meet.
double meeting_tolerance(const _SLIDING_FACE &f, double radius) {
  const double P = std::fabs(f.pitch);
  double tol = distance_for_judgement;
  if (face_kind(f) == 2) tol = radius > distance_for_judgement ? distance_for_judgement / radius : 1e-9 * P;
  return std::max(tol, 1e-12 * P);
}

std::vector<Place> places_of(std::vector<FaceNode> &line, double P, double tol) {
  std::sort(line.begin(), line.end(), [](const FaceNode &a, const FaceNode &b) { return a.u < b.u; });
  std::vector<Place> places;
  for (const FaceNode &n : line) {
    if (!places.empty() && n.u - places.back().u < tol) {
      places.back().copies.push_back(&n);
      continue;
    }
    places.push_back({n.u, {&n}});
  }
  // The last place at the end of the pitch is the first one's image.
  if (places.size() > 1 && places.front().u + P - places.back().u < tol) {
    for (const FaceNode *n : places.back().copies) places.front().copies.push_back(n);
    places.pop_back();
  }
  return places;
}

void link(const _SLIDING_FACE &f, const FaceNode &from, const Place &to, double weight,
          std::vector<ACROSS_FACE_LINK> &links) {
  if (weight == 0.0) return;
  const double P = std::fabs(f.pitch);
  for (size_t c = 0; c < to.copies.size(); c++) {
    const FaceNode &t = *to.copies[c];
    double turn = 0.0;
    if (face_kind(f) == 2) turn = P * std::round((t.s - from.s) / P);
    links.push_back({from.node, t.node, weight, turn, c == 0});
  }
}

// The links from the nodes of one side's line to the places of the other's.
void link_line(const _SLIDING_FACE &f, const std::vector<FaceNode> &from, const std::vector<Place> &to, double tol,
               std::vector<ACROSS_FACE_LINK> &links) {
  if (to.empty()) return;
  const double P = std::fabs(f.pitch);
  for (const FaceNode &n : from) {
    auto above = std::upper_bound(to.begin(), to.end(), n.u, [](double u, const Place &p) { return u < p.u; });
    const Place &lo = above == to.begin() ? to.back() : *(above - 1);
    const Place &hi = above == to.end() ? to.front() : *above;
    double u_lo = lo.u, u_hi = hi.u;
    if (above == to.begin()) u_lo -= P;
    if (above == to.end()) u_hi += P;
    if (n.u - u_lo < tol) {
      link(f, n, lo, 1.0, links);
    } else if (u_hi - n.u < tol) {
      link(f, n, hi, 1.0, links);
    } else if (u_hi > u_lo) {
      const double t = (n.u - u_lo) / (u_hi - u_lo);
      link(f, n, lo, 1.0 - t, links);
      link(f, n, hi, t, links);
    }
  }
}

}  // namespace

bool sliding_face_links_forces(const _SLIDING_FACES &faces, const _SLIDING_FACE &f) {
  if (faces.nonconformal != 0 || f.nonconformal != 0 || !(f.pitch != 0.0)) return false;
  return face_kind(f) == 1 || face_kind(f) == 2;
}

void sliding_face_force_links(const _SLIDING_FACES &faces, std::vector<ACROSS_FACE_LINK> &links) {
  links.clear();
  for (int fi = 0; fi < faces.no_faces; fi++) {
    const _SLIDING_FACE &f = faces.faces[fi];
    if (!sliding_face_links_forces(faces, f)) continue;
    // The base-line point of each face node, from the edges of the two
    // sides (kept with the mesh, so a run without pre-processing has them);
    // the last point of a base line that closes on itself is its first.
    std::vector<int> point_of(static_cast<size_t>(no_nodes), -1);
    for (const _SLIDING_EDGES *side : {f.fixed_edges, f.moving_edges}) {
      if (side == nullptr) continue;
      for (int k = 0; k < side->no_edges; k++) {
        const _SLIDING_EDGE_POSITION &e = side->edges[k];
        if (e.edge == nullptr) continue;
        const _NODE *ends[2] = {e.edge->start, e.edge->end};
        const int points[2] = {e.start_point, e.end_point};
        for (int c = 0; c < 2; c++) {
          const long n = ends[c] - nodes;
          if (n < 0 || n >= no_nodes || points[c] < 0 || points[c] > f.no_edges) continue;
          point_of[static_cast<size_t>(n)] = f.circulating != 0 && points[c] == f.no_edges ? 0 : points[c];
        }
      }
    }
    // lines[side][point]: the side's face nodes on the line of the point.
    const size_t points = static_cast<size_t>(f.no_edges) + 1;
    std::vector<std::vector<FaceNode>> lines[2];
    lines[0].resize(points);
    lines[1].resize(points);
    // A face node on no edge of a side (only on edges of a given potential)
    // takes no link.
    for (int n = 0; n < no_nodes; n++) {
      const int point = point_of[static_cast<size_t>(n)];
      if (nodes[n].sliding_face != f.number || point < 0) continue;
      FaceNode fn{};
      place_node(f, n, &fn);
      const int side = mesh_no_of_node(&nodes[n]) == f.mesh_no ? 1 : 0;
      lines[side][static_cast<size_t>(point)].push_back(fn);
    }
    const double P = std::fabs(f.pitch);
    for (size_t p = 0; p < points; p++) {
      if (lines[0][p].empty() || lines[1][p].empty()) continue;
      const _NODE &first = nodes[lines[0][p].front().node];
      const double tol = meeting_tolerance(f, std::hypot(first.x, first.y));
      const std::vector<Place> fixed = places_of(lines[0][p], P, tol);
      const std::vector<Place> moving = places_of(lines[1][p], P, tol);
      link_line(f, lines[0][p], moving, tol, links);
      link_line(f, lines[1][p], fixed, tol, links);
    }
  }
}
