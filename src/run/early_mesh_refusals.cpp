#include "run/early_mesh_refusals.h"

#include <cfloat>
#include <climits>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "analysis/sliding_correction_frame.h"
#include "analysis/sliding_surface_steps.h"
#include "analysis/time_periodic_correction_record.h"
#include "boundary/gap_processing.h"
#include "coils/external_field_source.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/regular_mesh_grid.h"
#include "dofs/unknowns.h"
#include "elements/element_types.h"
#include "elements/jacobian.h"
#include "formats/output_file_type.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "input/source_records.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/boundary_settings.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/topology.h"
#include "mesh/topology_services.h"
#include "mesh/v_element_faces.h"
#include "motion/dynamic_motion.h"
#include "motion/regular_mesh.h"
#include "quantities/B_integration.h"
#include "quantities/force_to_nodes.h"
#include "quantities/motion_force.h"
#include "sources/field_sources.h"
#include "sources/source_materials.h"

namespace {

// Element sizes whose squares stay normal numbers: beyond them the element
// matrices (which divide by squared lengths) underflow or overflow.
constexpr double SMALLEST_SIZE = 1.0e-150, LARGEST_SIZE = 1.0e150;
// A volume below this share of the product of the element's sides, or sides
// further apart than this ratio: no matrix of such an element carries a
// digit of meaning in double precision.
constexpr double COLLAPSED = 1.0e-12;

[[noreturn]] void degenerate(const _V_ELEMENT &v, const char *what) {
  error_message("**** Volume element %d (material %d, type %s): %s. Its element matrices cannot be formed; check the "
                "node coordinates of the mesh and UNIT of INPUT_MESH_FILE. Job stops. ****\n",
                v.number, v.material_id, v.type->name != nullptr ? v.type->name : "?", what);
  EXIT(1);
}

void check_element(const _V_ELEMENT &v) {
  V_ELEMENT_POSITIONS storage;
  const _V_ELEMENT_GEOMETRY *g = v_element_geometry(&v, &storage);
  const int n = v.type->no_nodes;
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 3; c++)
      if (!std::isfinite(g->xyz[i][c])) {
        char text[160];
        std::snprintf(text, sizeof text, "node %d has a coordinate that is not a finite number",
                      v.nodes[i]->number);
        degenerate(v, text);
      }
  // The Jacobian at the element's centre: its columns are the element's
  // sides along the local axes.
  double lg[27][3], J[9];
  const double *c = v.type->center;
  v.type->gradient_functions(c[0], c[1], c[2], lg);
  metric_matrix_in_Cartecian(g, c[0], c[1], c[2], lg, J);
  double side[3];
  // (hypot keeps the lengths of tiny and huge elements that their squares lose)
  for (int a = 0; a < 3; a++) side[a] = std::hypot(J[a], J[3 + a], J[6 + a]);
  const double det = J[0] * (J[4] * J[8] - J[5] * J[7]) - J[1] * (J[3] * J[8] - J[5] * J[6]) +
                     J[2] * (J[3] * J[7] - J[4] * J[6]);
  char text[240];
  for (int a = 0; a < 3; a++)
    if (!(side[a] >= SMALLEST_SIZE && side[a] <= LARGEST_SIZE)) {
      std::snprintf(text, sizeof text,
                    "its size along local axis %d is about %.3e m, outside %.0e m to %.0e m, the range whose squares the "
                    "arithmetic of the element matrices holds",
                    a + 1, side[a], SMALLEST_SIZE, LARGEST_SIZE);
      degenerate(v, text);
    }
  const double smallest = std::fmin(side[0], std::fmin(side[1], side[2]));
  const double largest = std::fmax(side[0], std::fmax(side[1], side[2]));
  if (smallest < COLLAPSED * largest) {
    std::snprintf(text, sizeof text,
                  "its sides along the local axes differ by more than twelve orders of magnitude (%.3e m and %.3e "
                  "m)",
                  smallest, largest);
    degenerate(v, text);
  }
  if (!(std::fabs(det) > COLLAPSED * side[0] * side[1] * side[2])) {
    std::snprintf(text, sizeof text,
                  "it is collapsed: its volume at the centre is %.3e of the product of its sides (nodes in one "
                  "plane or on one another)",
                  std::isfinite(det) ? std::fabs(det) / (side[0] * side[1] * side[2]) : det);
    degenerate(v, text);
  }
}

// The faces between a reduced region and the total-potential region keep
// the nodes they are made with, while gap processing gives each side of a
// gap surface its own copies of the nodes inside the surface: such a node on
// those faces would leave the face joined to neither side.
void refuse_gap_rim_across_region_boundary(_MESHED_MODEL *m) {
  const auto inside = reduced_region_gap_inside_nodes(m);
  if (inside.empty()) return;
  std::unordered_map<const _NODE *, int> material(inside.begin(), inside.end());
  const _S_ELEMENT *s = m->s_elements;
  for (int k = 0; k < m->no_s_elements; k++, s = next_record(s)) {
    bool interface = false;
    for (unsigned code = 1; code <= 3 && !interface; code++) interface = is_interface_s_element_of(s, code) != 0;
    if (!interface) continue;
    for (int j = 0; j < s->type->no_nodes; j++) {
      const auto found = material.find(s->nodes[j]);
      if (found == material.end()) continue;
      error_message("**** Gap material %d: its surface in a reduced-potential region meets the region's boundary "
                    "with the total-potential region inside its rim (node %d); the layer cannot join that "
                    "boundary's scalar potential on both sides. Let the gap surface end before that boundary, or "
                    "carry the total-potential region across it. Job stops. ****\n",
                    found->second, s->nodes[j]->number);
      EXIT(1);
    }
  }
}

// Each side of a gap surface takes its own copies of the surface's inside
// nodes (a side found at the surface's image on a periodic boundary too,
// paired with their partners' copies), unless the elements around the
// surface join its two sides into one group of copies off the surface.
void refuse_gap_sides_in_one_group(_MESHED_MODEL *m) {
  const _NODE *node = nullptr;
  const _V_ELEMENT *v = nullptr;
  const _GAP_ELEMENT *gap = gap_sides_in_one_group(m, &node, &v);
  if (gap == nullptr) return;
  error_message("**** Gap material %d: the elements on the two sides of its surface element %d in the "
                "reduced-potential region %d (material %d) are joined into one group of node copies through nodes off "
                "the surface and their periodic partners (an element around the surface reaches a periodic face "
                "that joins it to the other side), so both sides would hold the same copy of node %d and the layer "
                "would join nothing. Use more elements along the period between the surface and the paired faces, "
                "so that the elements around the surface reach them from one side only. Job stops. ****\n",
                gap->surface->property_id, gap->surface->number, (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3,
                v->material_id, node->number);
  EXIT(1);
}

// Gap surfaces in a reduced-potential region (POTENTIAL 1 and 3): the layer
// joins the scalar potentials of its two sides; it is formed between two
// sides of one reduced region, at the surface itself or across a periodic
// boundary, where each side takes its own copies of the surface's nodes.
void refuse_gap_in_reduced_region(_MESHED_MODEL *m) {
  if (use_gap_element == 0 || Potential_in_reduced_region == 0) return;
  const _V_ELEMENT *v = nullptr;
  int reason = 0;
  const _GAP_ELEMENT *gap = gap_layer_unbuildable_in_reduced_region(m, &v, &reason);
  if (gap == nullptr) {
    refuse_gap_sides_in_one_group(m);
    refuse_gap_rim_across_region_boundary(m);
    return;
  }
  const char *why =
      reason == GAP_LAYER_ONE_SIDE
          ? "has a volume element on one side only there (no scalar potential beyond it for the layer to join)"
      : reason == GAP_LAYER_NO_THICKNESS
          ? "has THICK 0 (a layer of no thickness would join the scalar potentials of its sides with an infinite "
            "permeance: give its thickness, or leave the surface out, which joins them)"
      : reason == GAP_LAYER_BETWEEN_REGIONS
          ? "separates it from another potential region (a layer between the scalar potential and a total-potential "
            "or another reduced region is not defined: nothing joins the potentials of two regions across a layer; "
            "let the region boundary run beside the gap surface, not along it)"
          : "lies on an antiperiodic boundary (SYMMETRICITY 1) where the elements around it and around its image on "
            "the paired face also meet through the paired faces beyond its rim; such a layer is not formed (with "
            "an antiperiodic condition the field does not follow its shift along the period even with the layer "
            "inside it, so nothing checks it on the boundary: in a tube of uniform source field with a layer over "
            "half its section, formed there it came out up to 146 % of the source field off the same layer a half "
            "period inside, and the layer inside 32 % off itself shifted by a quarter period, where the periodic "
            "condition agrees to 1e-11); let the gap surface cover the paired faces (or end on symmetry planes), "
            "or use a periodic condition (SYMMETRICITY 0), with which it is served";
  error_message("**** Gap material %d: its surface in the reduced-potential region %d (material %d) %s. Job stops. "
                "****\n",
                gap->surface->property_id, (v->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3, v->material_id, why);
  error_message("     (surface element %d on a face of volume element %d; a gap surface with a volume element of one "
                "reduced region on each side is served, as is any gap surface in the total-potential region or with "
                "POTENTIAL 0 or 2)\n",
                gap->surface->number, v->number);
  EXIT(1);
}

// Element types without a code in the result format of the geometry file.
void refuse_elements_without_code(_MESHED_MODEL *m, const PreProcessingView &run) {
  if (run.post_data_file == 0 || run.post_file_out.MESH == 0 || !result_writers_built()) return;
  const bool selected = run.post_file_out.NUMBER_OUTPUT_MATS != 0;
  if (selected) set_file_output_mats();
  auto stop = [&run](const char *format, const char *kind, int number, int material, const char *type) {
    error_message("**** POST_DATA_FILE %d (%s) with MESH %d: %s element %d (material %d) is of type %s, which has no "
                  "%s element code; the geometry file cannot be written. Choose another POST_DATA_FILE, or set "
                  "MESH 0. Job stops. ****\n",
                  run.post_data_file, format, run.post_file_out.MESH, kind, number, material,
                  type != nullptr ? type : "(unnamed)", format);
    EXIT(1);
  };
  for (int i = 0; i < m->no_v_elements; i++) {
    const _V_ELEMENT &v = m->v_elements[i];
    if (selected && (v.material == nullptr || (v.material->flags & MAT_FLAG_OUTPUT) == 0)) continue;
    if (const char *format = result_format_without_code_for(v.type))
      stop(format, "volume", v.number, v.material_id, v.type->name);
  }
  for (int i = 0; i < m->no_input_s_elements; i++) {
    const _S_ELEMENT &s = m->input_s_elements[i];
    const bool property = s.property_type == S_ELEMENT_IMPEDANCE || s.property_type == S_ELEMENT_GAP ||
                          s.property_type == S_ELEMENT_THIN_CONDUCTOR;
    if (!property && run.post_file_out.SUF_OPTION == 0) continue;
    if (const char *format = result_format_without_code_for(s.type))
      stop(format, "surface", s.number, s.property_id, s.type->name);
  }
}

// A sliding face joins the two sides through the grid at every position of
// the rotor. Where a region without elements (a hole, or a region left out
// of the mesh) reaches the face, the face is part of the mesh's outer
// boundary there: with FAR_BOUNDARY_CONDITION 0 the grid unknowns over it
// are held at A = 0 at every position, as the rest of that region's
// boundary is; with 1 (and with 3 where no COIL source's field enters the
// outer faces) they are that boundary's free unknowns. Far-boundary
// elements (2) and the COIL interface faces of 3 are not made over such a
// part, so those runs stop. Both kinds of face are made once, by the mesh
// definition, from the outer boundary that the sliding faces have already
// left; the far-boundary elements' matrices are formed once in
// pre-processing and enter the stored system once, while only the volume
// elements along a face are assembled again at each position, and a COIL's
// source terms are not built for an interface along a sliding face at all.
// Faces over a part that the rotor's turning opens and closes would have to
// be made and assembled anew at every position. The element faces of a side
// that lie on the face may then end only at the two ends of the base line and at the side's
// ends along the motion (its periodic boundaries). An element face edge used
// by one element face of a side and lying anywhere else marks such a
// region.
struct SlidingOutlineEdge {
  const _MESHED_MODEL *model;
  const _V_ELEMENT *element;
  _EDGE *edge;
  double s_start, s_end;  // along the motion, relative to the side's first node
  int point_start, point_end;
};

double raw_position(const _SLIDING_FACE &f, const _NODE *n) {
  const double xyz[3] = {n->x, n->y, n->z};
  return base_plane_coordinates(xyz, f.cyclic != nullptr ? f.cyclic->kind : 0, f.direction).s;
}

void refuse_partly_covered_sliding_faces(_MESHED_MODEL *first) {
  for (int fi = 0; fi < sliding_faces.no_faces; fi++) {
    _SLIDING_FACE &f = sliding_faces.faces[fi];
    if (f.nonconformal != 0 || f.line_nodes == nullptr || f.no_edges <= 0) continue;
    for (int moving = 0; moving <= 1; moving++) {
      std::vector<SlidingOutlineEdge> outline;
      std::vector<double> positions;
      for (_MESHED_MODEL *m = first; m != nullptr; m = m->next) {
        if ((static_cast<int>(m->mesh_no) == f.mesh_no) != (moving == 1)) continue;
        set_current_model(m, 1);
        std::vector<std::pair<_EDGE *, SlidingOutlineEdge>> used;
        for (int i = 0; i < m->no_v_elements; i++) {
          _V_ELEMENT &v = m->v_elements[i];
          if (v.edges == nullptr) continue;
          for (int k = 0; k < v.type->no_faces; k++) {
            _NODE *corner[27];
            const _S_ELEMENT_TYPE *t = set_surface_vertecs(&v, k, 0, FACE_OUTWARD, corner);
            if (t == nullptr || t->no_vertices <= 0) continue;
            bool on = true;
            for (int c = 0; c < t->no_vertices && on; c++) on = corner[c]->sliding_face == f.number;
            if (!on) continue;
            _EDGE *e[12];
            const int ne = get_surface_edges(&v, k, FACE_OUTWARD, e);
            for (int j = 0; j < ne; j++) {
              SlidingOutlineEdge o{m, &v, e[j], raw_position(f, e[j]->start), raw_position(f, e[j]->end), 0, 0};
              positions.push_back(o.s_start);
              positions.push_back(o.s_end);
              used.emplace_back(e[j], o);
            }
          }
        }
        std::sort(used.begin(), used.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t a = 0; a < used.size();) {
          size_t b = a + 1;
          while (b < used.size() && used[b].first == used[a].first) b++;
          if (b - a == 1) outline.push_back(used[a].second);
          a = b;
        }
      }
      if (positions.empty()) continue;
      // Positions along the motion from the side's start: on a rotating face
      // the side's angles start after the widest empty gap around the axis.
      const bool turning = f.cyclic != nullptr && (f.cyclic->kind == 2 || f.cyclic->kind == 3);
      std::sort(positions.begin(), positions.end());
      double origin = positions.front();
      if (turning) {
        double gap = positions.front() + 2.0 * M_PI - positions.back();
        for (size_t k = 1; k < positions.size(); k++)
          if (positions[k] - positions[k - 1] > gap) gap = positions[k] - positions[k - 1], origin = positions[k];
      }
      auto along = [turning, origin](double raw) {
        double d = raw - origin;
        if (turning) {
          d = std::fmod(d, 2.0 * M_PI);
          if (d < 0.0) d += 2.0 * M_PI;
        }
        return d;
      };
      double lowest = along(positions.front()), highest = lowest;
      for (double x : positions) lowest = std::fmin(lowest, along(x)), highest = std::fmax(highest, along(x));
      for (SlidingOutlineEdge &o : outline) o.s_start = along(o.s_start), o.s_end = along(o.s_end);
      const int last = f.no_edges;
      const double tolerance = 1.0e-6 * std::fmax(std::fabs(f.delta), std::fabs(highest - lowest) * 1.0e-3);
      std::vector<const SlidingOutlineEdge *> inner;
      for (SlidingOutlineEdge &o : outline) {
        const double a[3] = {o.edge->start->x, o.edge->start->y, o.edge->start->z};
        const double b[3] = {o.edge->end->x, o.edge->end->y, o.edge->end->z};
        o.point_start = position_in_base_plane(a, &f);
        o.point_end = position_in_base_plane(b, &f);
        const bool line_end = o.point_start == o.point_end && (o.point_start == 0 || o.point_start == last);
        auto at = [tolerance](double x, double y) { return std::fabs(x - y) <= tolerance; };
        const bool motion_end = (at(o.s_start, lowest) && at(o.s_end, lowest)) ||
                                (at(o.s_start, highest) && at(o.s_end, highest));
        if (!line_end && !motion_end) inner.push_back(&o);
      }
      // Edges where two meshes of one side meet along the face are not holes.
      auto same_place = [](const _NODE *p, const _NODE *q) {
        const double d = std::hypot(p->x - q->x, p->y - q->y, p->z - q->z);
        return d <= 1.0e-9 * std::fmax(1.0, std::hypot(p->x, p->y, p->z));
      };
      for (const SlidingOutlineEdge *o : inner) {
        bool met = false;
        for (const SlidingOutlineEdge *q : inner)
          if (q->model != o->model &&
              ((same_place(o->edge->start, q->edge->start) && same_place(o->edge->end, q->edge->end)) ||
               (same_place(o->edge->start, q->edge->end) && same_place(o->edge->end, q->edge->start))))
            met = true;
        if (met) continue;
        error_message("**** Sliding surface of SURFACE_MAT_ID %d: on its %s side (mesh %d) the elements do not cover "
                      "the whole surface; the element faces on it end at the edge from node %d to node %d (an "
                      "element face of volume element %d, material %d), inside the surface. A region without "
                      "elements (a hole, or a part left out of the mesh) reaches the surface there, and with "
                      "FAR_BOUNDARY_CONDITION %d the run cannot give that part of the surface its far boundary "
                      "condition. Job stops. ****\n",
                      f.mat_id, moving == 1 ? "moving (rotor)" : "fixed (stator)", static_cast<int>(o->model->mesh_no),
                      o->edge->start->number, o->edge->end->number, o->element->number, o->element->material_id,
                      far_boundary_condition);
        if (far_boundary_condition == 2)
          error_message("     (far-boundary elements are not made over a part of a sliding surface)\n");
        else
          error_message("     (with COIL sources FAR_BOUNDARY_CONDITION 3 makes the outer faces interface faces of the "
                        "coils' field, and such faces are not made over a part of a sliding surface)\n");
        error_message("     (with FAR_BOUNDARY_CONDITION 0 such a part is held at A = 0, with 1 it has the natural "
                      "condition Ht = 0, like the rest of the region's boundary; or mesh the region as air, or move "
                      "the sliding surface so that the region does not touch it)\n");
        EXIT(1);
      }
    }
  }
}

// Far-boundary elements (FAR_BOUNDARY_CONDITION 2) belong to the first
// mesh model: "mesh_data" keeps them in that model's section, against its
// nodes and edges, and their matrices enter the stored system once. A
// further mesh model (a sliding rotor, a further mesh of a nonconforming
// model) whose elements reach the outer boundary would need far-boundary
// elements of its own, which are not built; the run stopped only when the
// mesh file was written, after the element matrices.
void refuse_far_boundary_elements_of_later_meshes(const _MESHED_MODEL *first) {
  if (far_boundary_condition != 2 || first == nullptr || first->next == nullptr) return;
  const int own = static_cast<int>(first->mesh_no);
  int count = 0, model = 0;
  const _S_ELEMENT *found = nullptr;
  const _S_ELEMENT *s = boundary_elements;
  for (int i = 0; i < no_boundary_elements && s != nullptr; i++, s = s->next) {
    const int m = mesh_no_of_node(s->nodes[0]);
    if (m == own) continue;
    if (found == nullptr) found = s, model = m;
    if (m == model) count++;
  }
  if (found == nullptr) return;
  char vertices[96] = "";
  for (int i = 0, at = 0; i < found->type->no_vertices && at < 80; i++)
    at += std::snprintf(vertices + at, sizeof(vertices) - static_cast<size_t>(at), " %d", found->nodes[i]->number);
  error_message("**** FAR_BOUNDARY_CONDITION 2: %d face(s) of mesh model %d lie on the outer "
                "boundary, the first with nodes%s; far-boundary elements are made on the first mesh model only, "
                "so the elements of a further mesh must not reach the outer boundary. Job stops. ****\n"
                "     (mesh the air around that mesh in the first model, bound it there by Bn = 0 or Ht = 0 planes "
                "or periodic boundaries, or take FAR_BOUNDARY_CONDITION 0, 1 or 3)\n",
                count, model + 1, vertices);
  EXIT(1);
}

}  // namespace

void refuse_degenerate_elements(_MESHED_MODEL *first) {
  for (_MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) check_element(m->v_elements[i]);
}

namespace {

int material_of(const _V_ELEMENT &v) { return v.material != nullptr ? v.material->id : v.material_id; }

// The distinct corners of face f of element v, at most four, each as id(node)
// (a negative id leaves the vertex out), the rest INT_MAX; returns their
// count, 0 where the element's type gives no such face.
template <class Id>
int face_corners(_V_ELEMENT &v, int f, Id id, std::array<int, 4> &corners) {
  corners.fill(INT_MAX);
  _NODE *vertex[27] = {nullptr};
  _S_ELEMENT_TYPE *t = set_surface_vertecs(&v, f, 0, FACE_OUTWARD, vertex);
  if (t == nullptr) return 0;
  int n = 0;
  for (int k = 0; k < s_element_type_no_vertices(t) && k < 4; k++) {
    if (vertex[k] == nullptr) continue;
    const int j = id(vertex[k]);
    if (j >= 0 && std::find(corners.begin(), corners.begin() + n, j) == corners.begin() + n) corners[(size_t)n++] = j;
  }
  return n;
}

}  // namespace

void refuse_first_order_elements_touching_second_order(const _MESHED_MODEL *first) {
  if (order_of_edge_shape_functions != 2) return;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    if (m->no_nodes <= 0 || m->nodes == nullptr) continue;
    // The first element with second-order edges at each node of the model.
    std::vector<const _V_ELEMENT *> second((size_t)m->no_nodes, nullptr);
    auto node_index = [m](const _NODE *n) -> long {
      const long k = n != nullptr ? (long)(n - m->nodes) : -1;
      return k >= 0 && k < m->no_nodes ? k : -1;
    };
    bool any = false;
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (!v_element_type_second_order_edges(v.type) || v.nodes == nullptr) continue;
      any = true;
      for (int k = 0; k < v_element_type_no_nodes(v.type); k++) {
        const long j = node_index(v.nodes[k]);
        if (j >= 0 && second[(size_t)j] == nullptr) second[(size_t)j] = &v;
      }
    }
    if (!any) continue;
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      if (v.type == nullptr || v_element_type_second_order_edges(v.type) || v.nodes == nullptr) continue;
      for (int k = 0; k < v_element_type_no_nodes(v.type); k++) {
        const long j = node_index(v.nodes[k]);
        if (j < 0 || second[(size_t)j] == nullptr) continue;
        const _V_ELEMENT &w = *second[(size_t)j];
        error_message("**** EDGE_ORDER 2 on the card * NODE_ORDER * EDGE_ORDER *: volume element %d (material %d, "
                      "type %s) takes first-order edges and shares node %d with volume element %d (material %d, type "
                      "%s), which takes second-order edges. The edges of the two do not join (the second-order "
                      "edges are split at the mid-side nodes and across the faces), so the field would not pass "
                      "between them. Mesh the whole model with 20-node hexahedra or 10-node tetrahedra (prisms, "
                      "pyramids and elements without mid-side nodes take first-order edges), or take EDGE_ORDER 1. "
                      "Job stops. ****\n",
                      v.number, material_of(v), v.type->name != nullptr ? v.type->name : "?", v.nodes[k]->number,
                      w.number, material_of(w), w.type->name != nullptr ? w.type->name : "?");
        EXIT(1);
      }
    }
  }
}

void refuse_quadrilaterals_against_triangles(const _MESHED_MODEL *first) {
  if (apply_nonconformal_mesh != 0) return;
  struct Face {
    std::array<int, 4> corners;  // node numbers, ascending; INT_MAX after a triangle's three
    int element, face;
  };
  struct Triple {
    std::array<int, 3> corners;
    int face;  // index in the faces
  };
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    std::vector<Face> faces;
    bool quads = false, triangles = false;
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT &v = m->v_elements[i];
      if (v.type == nullptr || v.nodes == nullptr) continue;
      for (int f = 0; f < v_element_type_no_faces(v.type); f++) {
        Face face{{}, i, f};
        const int n = face_corners(v, f, [](const _NODE *p) { return p->number; }, face.corners);
        if (n < 3) continue;
        (n == 4 ? quads : triangles) = true;
        std::sort(face.corners.begin(), face.corners.end());
        faces.push_back(face);
      }
    }
    if (!quads || !triangles) continue;
    std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.corners < b.corners; });
    // The faces met once, as triples of their corners: a quadrilateral's four,
    // a triangle's one. Two of them from different elements lie on one another.
    std::vector<Triple> triples;
    for (size_t a = 0; a < faces.size();) {
      size_t b = a + 1;
      while (b < faces.size() && faces[b].corners == faces[a].corners) b++;
      if (b == a + 1) {
        const auto &c = faces[a].corners;
        if (c[3] == INT_MAX) triples.push_back({{c[0], c[1], c[2]}, (int)a});
        else
          for (int skip = 0; skip < 4; skip++) {
            Triple t{{0, 0, 0}, (int)a};
            for (int k = 0, j = 0; k < 4; k++)
              if (k != skip) t.corners[(size_t)j++] = c[(size_t)k];
            triples.push_back(t);
          }
      }
      a = b;
    }
    std::sort(triples.begin(), triples.end(), [](const Triple &a, const Triple &b) { return a.corners < b.corners; });
    for (size_t k = 1; k < triples.size(); k++) {
      if (triples[k].corners != triples[k - 1].corners) continue;
      const Face &p = faces[(size_t)triples[k - 1].face], &q = faces[(size_t)triples[k].face];
      if (p.element == q.element) continue;
      const _V_ELEMENT &a = m->v_elements[p.element], &b = m->v_elements[q.element];
      const auto &c = triples[k].corners;
      error_message("**** QUAD_TRI 0 on the card * NODE_ORDER * EDGE_ORDER * METRIC_MOD * QUAD_TRI *: volume element "
                    "%d (material %d, type %s, face %d) and volume element %d (material %d, type %s, face %d) lie "
                    "against one another at nodes %d, %d and %d without sharing a face (a quadrilateral against "
                    "triangles): each takes its face as an outer boundary, so no field passes between them. Job "
                    "stops. ****\n"
                    "     Take QUAD_TRI 1 (EDGE_ORDER 1 only), which ties the triangles to the quadrilateral's sides, "
                    "or mesh pyramids between the hexahedra and the tetrahedra (EDGE_ORDER 1), or mesh the model "
                    "with one kind of element.\n",
                    a.number, material_of(a), v_element_type_name(a.type), p.face + 1, b.number, material_of(b),
                    v_element_type_name(b.type), q.face + 1, c[0], c[1], c[2]);
      EXIT(1);
    }
  }
}

namespace {

// An open face of a volume element: no other element's face has its corners.
struct OpenFace {
  int element, face, corners;   // corners: 3 or 4 distinct vertices in the outward walking order
  int vertex[4];                // node indices in the model
  double normal[3], centre[3];  // unit outward normal, mean of the corners
  double size;                  // largest distance between two corners
};

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

// Whether the point p lies on the open face f: off its plane by at most a
// twentieth of its size (curved second-order faces keep their corners'
// plane only roughly) and inside its sides, by more than a millionth of its
// size (strict), or else up to that much outside them.
bool on_open_face(const OpenFace &f, const _NODE *nodes, const double *p, bool strict) {
  double d[3] = {p[0] - f.centre[0], p[1] - f.centre[1], p[2] - f.centre[2]};
  if (std::fabs(dot3(d, f.normal)) > 0.05 * f.size) return false;
  for (int k = 0; k < f.corners; k++) {
    const _NODE &a = nodes[f.vertex[k]], &b = nodes[f.vertex[(k + 1) % f.corners]];
    const double side[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, to[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
    double c[3];
    cross3(side, to, c);
    const double margin = 1.0e-6 * f.size * std::sqrt(dot3(side, side));
    if (strict ? dot3(c, f.normal) <= margin : dot3(c, f.normal) < -margin) return false;
  }
  return true;
}

// A corner of face a (node index) that is not a corner of face b and lies
// on b (strictly inside, or anywhere on it but at b's corners), or -1.
int corner_on_open_face(const OpenFace &a, const OpenFace &b, const _NODE *nodes, bool strict) {
  for (int k = 0; k < a.corners; k++) {
    const int v = a.vertex[k];
    if (std::find(b.vertex, b.vertex + b.corners, v) != b.vertex + b.corners) continue;
    const double at[3] = {nodes[v].x, nodes[v].y, nodes[v].z};
    bool at_corner = false;
    for (int l = 0; l < b.corners && !at_corner; l++) {
      const _NODE &c = nodes[b.vertex[l]];
      at_corner = std::hypot(at[0] - c.x, at[1] - c.y, at[2] - c.z) <= 1.0e-6 * b.size;
    }
    if (!at_corner && on_open_face(b, nodes, at, strict)) return v;
  }
  return -1;
}

// Whether open faces p and q (of different elements, facing one another)
// overlap: a corner of one that is not a corner of the other, or the centre
// of one, lies inside the other. A corner of one that lies on the other
// (inside or on a side) goes to hanging, else -1; second tells whether that
// other face is q.
bool open_faces_overlap(const OpenFace &p, const OpenFace &q, const _NODE *nodes, int *hanging, bool *second) {
  // Faces on nodes of their own at the same places (a cut meshed with
  // doubled nodes) are left as they are.
  if (p.corners == q.corners) {
    int alike = 0;
    for (int k = 0; k < p.corners; k++)
      for (int l = 0; l < q.corners; l++) {
        const _NODE &a = nodes[p.vertex[k]], &b = nodes[q.vertex[l]];
        if (std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) <= 1.0e-6 * p.size) {
          alike++;
          break;
        }
      }
    if (alike == p.corners) return false;
  }
  if (corner_on_open_face(p, q, nodes, true) < 0 && corner_on_open_face(q, p, nodes, true) < 0 &&
      !on_open_face(q, nodes, p.centre, true) && !on_open_face(p, nodes, q.centre, true))
    return false;
  for (int side = 0; side < 2; side++) {
    *second = side == 0;
    *hanging = corner_on_open_face(side == 0 ? p : q, side == 0 ? q : p, nodes, false);
    if (*hanging >= 0) return true;
  }
  *second = false;
  return true;
}

}  // namespace

namespace {

// The hanging-node check of every model; declared: the element faces whose
// corners all lie on a declared nonconforming face (marked by the topology)
// are left out, as that face pairs them itself.
void refuse_hanging_nodes(const _MESHED_MODEL *first, bool declared) {
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next) {
    if (m->no_nodes <= 0 || m->nodes == nullptr || m->no_v_elements <= 0 || m->v_elements == nullptr) continue;
    const _NODE *const base = m->nodes;
    auto node_index = [m, base](const _NODE *n) -> int {
      const long k = n != nullptr ? (long)(n - base) : -1;
      return k >= 0 && k < m->no_nodes ? (int)k : -1;
    };
    size_t total = 0;
    for (int i = 0; i < m->no_v_elements; i++)
      if (m->v_elements[i].type != nullptr && m->v_elements[i].nodes != nullptr)
        total += (size_t)v_element_type_no_faces(m->v_elements[i].type);
    // (Face records are numbered by int, as the mesh's elements and nodes are.)
    if (total == 0 || total > (size_t)INT_MAX / 4) continue;
    // Every face by its sorted corners in an open-addressing table (linear
    // probing); a face met again counts on its first record.
    struct Key {
      std::array<int, 4> corners;  // sorted node indices, INT_MAX after a triangle's three
      int element, face, times;
    };
    std::vector<Key> keys;
    keys.reserve(total);
    size_t capacity = 64;
    while (capacity < 2 * total) capacity <<= 1;
    std::vector<int> slots(capacity, -1);
    const size_t mask = capacity - 1;
    const double spread = (double)capacity / m->no_nodes;
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT &v = m->v_elements[i];
      if (v.type == nullptr || v.nodes == nullptr) continue;
      for (int f = 0; f < v_element_type_no_faces(v.type); f++) {
        Key key{{}, i, f, 1};
        const int n = face_corners(v, f, node_index, key.corners);
        if (n < 3) continue;
        std::sort(key.corners.begin(), key.corners.end());
        // Placed by the smallest corner, so that the faces of elements
        // near in the mesh's numbering probe slots near one another.
        uint64_t h = 0;
        for (int c = 1; c < 4; c++) h = (h ^ (uint32_t)key.corners[(size_t)c]) * 0x9E3779B97F4A7C15ULL;
        size_t s = ((size_t)(spread * key.corners[0]) + (size_t)(h >> 60)) & mask;
        while (slots[s] >= 0 && keys[(size_t)slots[s]].corners != key.corners) s = (s + 1) & mask;
        if (slots[s] >= 0) {
          keys[(size_t)slots[s]].times++;
          continue;
        }
        slots[s] = (int)keys.size();
        keys.push_back(key);
      }
    }
    // The open faces with their geometry, and at every node the open faces
    // that hold it (mid-side nodes too: a 20-node hexahedron's mid-side node
    // may be the corner of the smaller faces against it).
    std::vector<OpenFace> open;
    open.reserve((size_t)std::count_if(keys.begin(), keys.end(), [](const Key &k) { return k.times == 1; }));
    std::vector<int> start((size_t)m->no_nodes + 1, 0);
    for (const Key &key : keys) {
      if (key.times != 1) continue;
      _V_ELEMENT &v = m->v_elements[key.element];
      _NODE *vertex[27] = {nullptr};
      _S_ELEMENT_TYPE *t = set_surface_vertecs(&v, key.face, 0, FACE_OUTWARD, vertex);
      OpenFace f{key.element, key.face, 0, {-1, -1, -1, -1}, {0, 0, 0}, {0, 0, 0}, 0.0};
      for (int k = 0; k < s_element_type_no_vertices(t) && k < 4; k++) {
        const int j = node_index(vertex[k]);
        if (j >= 0 && std::find(f.vertex, f.vertex + f.corners, j) == f.vertex + f.corners) f.vertex[f.corners++] = j;
      }
      if (f.corners < 3) continue;
      if (declared && std::all_of(f.vertex, f.vertex + f.corners,
                                  [base](int j) { return base[j].nonconformal_face != 0; }))
        continue;
      const _NODE *c[4] = {nullptr, nullptr, nullptr, nullptr};
      for (int k = 0; k < f.corners; k++) {
        c[k] = &base[f.vertex[k]];
        f.centre[0] += c[k]->x / f.corners;
        f.centre[1] += c[k]->y / f.corners;
        f.centre[2] += c[k]->z / f.corners;
        for (int l = 0; l < k; l++)
          f.size = std::max(f.size, std::hypot(c[k]->x - c[l]->x, c[k]->y - c[l]->y, c[k]->z - c[l]->z));
      }
      // The normal of a triangle, or of a quadrilateral's diagonals.
      const _NODE &a = *c[0], &b = *c[1], &d = *c[f.corners - 1], &e = *c[f.corners == 4 ? 2 : 1];
      const double u[3] = {e.x - a.x, e.y - a.y, e.z - a.z};
      const double w[3] = {(f.corners == 4 ? d.x - b.x : d.x - a.x), (f.corners == 4 ? d.y - b.y : d.y - a.y),
                           (f.corners == 4 ? d.z - b.z : d.z - a.z)};
      cross3(u, w, f.normal);
      const double length = std::sqrt(dot3(f.normal, f.normal));
      if (!(length > 0.0) || !(f.size > 0.0)) continue;
      for (double &x : f.normal) x /= length;
      _NODE *all[27] = {nullptr};
      _S_ELEMENT_TYPE *tn = set_surface_nodes(&v, key.face, 0, FACE_OUTWARD, all);
      for (int k = 0; tn != nullptr && k < s_element_type_no_nodes(tn) && k < 27; k++) {
        const int j = node_index(all[k]);
        if (j >= 0) start[(size_t)j + 1]++;
      }
      open.push_back(f);
    }
    if (open.size() < 2) continue;
    for (size_t j = 0; j < (size_t)m->no_nodes; j++) start[j + 1] += start[j];
    std::vector<int> at(start.begin(), start.end() - 1), held((size_t)start.back());
    for (size_t o = 0; o < open.size(); o++) {
      _NODE *all[27] = {nullptr};
      _S_ELEMENT_TYPE *tn = set_surface_nodes(&m->v_elements[open[o].element], open[o].face, 0, FACE_OUTWARD, all);
      for (int k = 0; tn != nullptr && k < s_element_type_no_nodes(tn) && k < 27; k++) {
        const int j = node_index(all[k]);
        if (j >= 0) held[(size_t)at[(size_t)j]++] = (int)o;
      }
    }
    // Two open faces of different elements that share a node, face one
    // another and overlap lie on one another without being one face.
    for (size_t j = 0; j < (size_t)m->no_nodes; j++)
      for (int x = start[j]; x < start[j + 1]; x++)
        for (int y = x + 1; y < start[j + 1]; y++) {
          const OpenFace &p = open[(size_t)held[(size_t)x]], &q = open[(size_t)held[(size_t)y]];
          if (p.element == q.element || dot3(p.normal, q.normal) > -0.9) continue;
          // The triangles that cover a quadrilateral corner for corner are
          // the other check's (QUAD_TRI 1 ties them).
          const OpenFace &small = p.corners < q.corners ? p : q, &large = p.corners < q.corners ? q : p;
          bool subset = true;
          for (int k = 0; k < small.corners && subset; k++)
            subset = std::find(large.vertex, large.vertex + large.corners, small.vertex[k]) !=
                     large.vertex + large.corners;
          if (subset) continue;
          int hanging = -1;
          bool second = false;
          if (!open_faces_overlap(p, q, base, &hanging, &second)) continue;
          // The first named is the face the other one's corner lies on.
          const OpenFace &on = second ? q : p, &against = second ? p : q;
          const _V_ELEMENT &a = m->v_elements[on.element], &b = m->v_elements[against.element];
          char where[160] = "";
          if (hanging >= 0)
            std::snprintf(where, sizeof where, "node %d (a corner of the second's face) lies on the first's face "
                          "without being one of its corners",
                          base[hanging].number);
          else
            std::snprintf(where, sizeof where, "the faces overlap at node %d without one being the other",
                          base[j].number);
          error_message("**** Volume element %d (material %d, type %s, face %d) and volume element %d (material %d, "
                        "type %s, face %d) lie against one another without sharing a face: %s (a hanging node). "
                        "Neither face has an element across it, so each is taken as an outer boundary (Bn = 0), the "
                        "edges on the junction are not tied and no field passes between the two. Job stops. ****\n"
                        "     Mesh the two sides node for node (split the larger elements where the smaller ones "
                        "meet them, or grade the mesh with a layer of elements between), or, where two parts of the "
                        "mesh meet on a whole face meshed independently on each side, make that face a "
                        "nonconforming surface (QUAD_TRI 2).\n",
                        a.number, material_of(a), v_element_type_name(a.type), on.face + 1, b.number, material_of(b),
                        v_element_type_name(b.type), against.face + 1, where);
          EXIT(1);
        }
  }
}

}  // namespace

void refuse_hanging_node_junctions(const _MESHED_MODEL *first) {
  // Declared nonconforming surfaces pair the faces of independently meshed
  // parts themselves: their faces are known once the topology has marked
  // them (refuse_hanging_nodes_off_nonconforming_faces).
  if (apply_nonconformal_mesh == 2) return;
  refuse_hanging_nodes(first, false);
}

void refuse_hanging_nodes_off_nonconforming_faces(const _MESHED_MODEL *first) {
  if (apply_nonconformal_mesh != 2) return;
  refuse_hanging_nodes(first, true);
}

void warn_elements_without_mid_side_nodes(const _MESHED_MODEL *first) {
  if (order_of_edge_shape_functions != 2) return;
  long plain = 0, total = 0;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT_TYPE *type = m->v_elements[i].type;
      if (type == nullptr) continue;
      total++;
      if (!v_element_type_second_order_edges(type)) plain++;
    }
  if (plain == 0) return;
  warning_message("**** Warning: EDGE_ORDER 2 on the card * NODE_ORDER * EDGE_ORDER *: %ld of the mesh's %ld volume "
                  "elements take first-order edges (elements without mid-side nodes such as 4-node tetrahedra and "
                  "8-node hexahedra, prisms and pyramids, and with NODE_ORDER 1 every element); second-order edges "
                  "need NODE_ORDER 2 and 10-node tetrahedra or 20-node hexahedra. ****\n",
                  plain, total);
}

namespace {

// Whether the nodal forces of the face numbered face take the elements
// across it (see ACROSS_FACE_LINK): faces that repeat by a shift or a turn,
// while the meshes take their present positions (not with POST_FFT, whose harmonics
// keep them in their input position). On other faces a face node's force
// holds the rows of its own mesh's elements only.
bool face_links_forces(int face, const _MESHED_MODEL *) {
  if (post_file_out.POST_FFT != 0 || face < 1 || face > sliding_faces.no_faces) return false;
  return sliding_face_links_forces(sliding_faces, sliding_faces.faces[face - 1]);
}

// A mechanical system pushed by the nodal force on a region of materials
// (MOTION_TYPE 0) takes that force over the elements around the region.
// Where a region's element touches a sliding face the elements across the
// face are in another mesh: without links they are left out (on a magnet
// touching the face the force even has the wrong sign); with links their
// share is exact where the face nodes of the two meshes meet and
// interpolated along the face between such positions, where it moves with
// the position by up to a tenth of the force on coarse meshes, which
// the body's path would take as a force.
void refuse_force_regions_on_sliding_faces(const _MESHED_MODEL *m) {
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->motion_type != 0 || body->region_mat_ids == nullptr) continue;
    for (int i = 0; i < m->no_v_elements; i++) {
      const _V_ELEMENT &v = m->v_elements[i];
      bool listed = false;
      for (int k = 0; k < body->no_region_mats && !listed; ++k) listed = body->region_mat_ids[k] == v.material_id;
      if (!listed) continue;
      for (int n = 0; n < v.type->no_nodes; n++) {
        if (v.nodes[n]->sliding_face == 0) continue;
        error_message("**** MOTION_TYPE: mechanical system %d is pushed by the nodal force on material %d, whose "
                      "element %d touches sliding face %d: that force takes the elements across the face only "
                      "where the face nodes of the two meshes meet (between, their share is interpolated along the "
                      "face and moves with the position; on faces without that share it leaves them out), so "
                      "it is not the force on the material along a path. Job stops. ****\n"
                      "     Keep the force region's materials off the sliding faces (a layer of their mesh's air "
                      "between), or push the body by the force on its rotor meshes (MOTION_TYPE 1).\n",
                      j + 1, v.material_id, v.number, v.nodes[n]->sliding_face);
        EXIT(1);
      }
    }
  }
}

// The nodal force of a material is the sum of its elements' shares of the
// forces at their nodes. At a node on a sliding face whose forces are not
// linked across it the elements across the face are in another mesh and add
// nothing to that node's force, so the sum is not the force on a material
// whose element touches the face: its row of the listing is marked as not
// given.
// The SURFACE_MAT_ID of the sliding face numbered face.
int sliding_face_mat_id(int face) {
  for (int fi = 0; fi < sliding_faces.no_faces; fi++)
    if (sliding_faces.faces[fi].number == face) return sliding_faces.faces[fi].mat_id;
  return face;
}

// Materials on linked faces: (material id, element number, SURFACE_MAT_ID).
std::vector<std::array<int, 3>> materials_on_linked_faces;

int linked_face_of_material(int id) {
  for (const auto &e : materials_on_linked_faces)
    if (e[0] == id) return e[2];
  return 0;
}

void mark_force_rows_on_sliding_faces(const _MESHED_MODEL *m, const _MESHED_MODEL *first) {
  for (int i = 0; i < m->no_v_elements; i++) {
    const _V_ELEMENT &v = m->v_elements[i];
    if (v.material == nullptr) continue;
    for (int n = 0; n < v.type->no_nodes; n++) {
      const int face = v.nodes[n]->sliding_face;
      if (face == 0) continue;
      if (!face_links_forces(face, first))
        mark_material_on_sliding_face(v.material_id, sliding_face_mat_id(face));
      else if (linked_face_of_material(v.material_id) == 0)
        materials_on_linked_faces.push_back({v.material_id, v.number, sliding_face_mat_id(face)});
      break;
    }
  }
}

void warn_force_rows_on_sliding_faces(const PreProcessingView &run) {
  if (print_out.FORCE_NODAL == 0 && (run.post_data_file == 0 || run.post_file_out.FORCE_NODAL == 0)) return;
  const _MESHED_MODEL *first = run.model;
  std::vector<int> warned;
  for (const _MESHED_MODEL *m = first; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      const _MAT_PROPERTY *material = m->v_elements[i].material;
      // Materials that neither conduct, nor are magnetic, nor are a
      // source's part (air) have no row in the table.
      _MAGNETIZED_REGION *region = nullptr;
      if (material == nullptr || ((material->flags & MAT_FLAG_ACTIVE) == 0 &&
                                  field_source_claiming_material(material, &region) < 0))
        continue;
      const int id = m->v_elements[i].material_id, face = sliding_face_of_material(id);
      if (std::find(warned.begin(), warned.end(), id) != warned.end()) continue;
      if (face == 0) {
        const int linked = linked_face_of_material(id);
        if (linked == 0) continue;
        warned.push_back(id);
        warning_message("FORCE_NODAL: material %d has an element (%d) on the sliding face of SURFACE_MAT_ID %d; the "
                        "nodal forces at the face's nodes take the elements across the face through the other "
                        "mesh's face nodes: where the face nodes of the two meshes meet the row is that of one mesh, "
                        "between such positions the share across the face is interpolated along it and the row "
                        "moves with the position, on coarse meshes by up to a tenth of the force.\n",
                        id, m->v_elements[i].number, linked);
        continue;
      }
      warned.push_back(id);
      warning_message("FORCE_NODAL: material %d has an element (%d) on the sliding face of SURFACE_MAT_ID %d; the nodal forces at the "
                      "face's nodes leave out the elements across the face, so their sum over the material is not "
                      "the force on it: its row of the nodal-force table is not given (listing, \"output.json\").\n"
                      "     The rotor and stator rows are the forces on the whole moving and fixed parts. The "
                      "element and history values of the material's nodal forces leave out the same share.\n",
                      id, m->v_elements[i].number, face);
    }
  // A force region (FORCE_NODAL 2) takes its force from the elements of its
  // own mesh around it: across a sliding face they are in another mesh.
  if (nodal_force_regions == nullptr) return;
  for (int r = 0; r < nodal_force_regions->NO_FORCE_REGIONS; r++) {
    const _NODAL_FORCE_REGION &region = nodal_force_regions->regions[r];
    for (int k = 0; k < region.NO_MAT_IDS; k++) {
      const int face = sliding_face_of_material(region.mat_ids[k]);
      if (face == 0 && linked_face_of_material(region.mat_ids[k]) != 0) {
        warning_message("FORCE_NODAL: force region %d has material %d on the sliding face of SURFACE_MAT_ID %d; its "
                        "force takes the elements across the face through the other mesh's face nodes: where the "
                        "face nodes of the two meshes meet it is the force of one mesh, between such positions the "
                        "share across the face is interpolated along it and moves with the position.\n",
                        r + 1, region.mat_ids[k], linked_face_of_material(region.mat_ids[k]));
        break;
      }
      if (face == 0) continue;
      warning_message("FORCE_NODAL: force region %d has material %d on the sliding face of SURFACE_MAT_ID %d; its "
                      "force is taken from the elements of the region's own mesh around it and leaves out those "
                      "across the face, so it is not the force on the region.\n"
                      "     Keep the region's materials off the sliding faces (a layer of their mesh's air between); "
                      "the rotor and stator rows are the forces on the whole moving and fixed parts.\n",
                      r + 1, region.mat_ids[k], face);
      break;
    }
  }
}

// A sheet at rest that shares a node with a regular mesh's conductor is in
// sliding contact with a moving conductor: current passes between the
// moving layers and the sheet. Measured on a sheet (2 mm, 1e6 S/m) on the
// face of the moving brake plate against the same conductor meshed as a
// layer at rest touching the plate (PHI_OPTION 1; the layer's contact is
// not defined with PHI_OPTION 0): the sheet's node rows take the weight of
// the moving rows they meet and its nodes are kept out of the moving
// columns' fold, and the static run then gives the layer's drag within
// 0.64 % (its plate loss 5.5 % above); the transient steps do not settle
// to it (the sheet's step loss swings slowly: 7.7 kW at step 1, 32 kW at
// step 20, 26 kW at step 30, against the layer's 4.73 kW at step 1 and a
// settled 4.98 kW from step 3; the drag 182 N against 217 N).
// Without those two the sheet took no contact current at all. Measured
// again over 150 steps: the plate's loss comes to the static run's (31.17
// kW both) but the sheet's still falls by 0.2 % a step (7.6 kW at step
// 150), and the drag times the speed (26.5 kW) is far from the losses
// (38.8 kW), where the layer's meet within 0.8 % from step 3: a slow mode of
// the contact that the layer does not have, cause not found. So stopped.
void refuse_sheets_touching_regular_meshes() {
  if (regular_meshes == nullptr || use_thin_conductor == 0 || no_nodes <= 0) return;
  std::vector<int> moving(static_cast<size_t>(no_nodes), 0);  // material id + 1 of a regular-mesh element there
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    bool listed = false;
    for (int m = 0; m < regular_meshes->no_meshes && !listed; ++m)
      listed = in_regular_mesh_region(&e, &regular_meshes->meshes[m]) != 0;
    if (!listed) continue;
    for (int k = 0; k < v_element_type_no_nodes(e.type); ++k) {
      const long at = e.nodes[k] - nodes;
      if (at >= 0 && at < no_nodes) moving[static_cast<size_t>(at)] = e.material_id + 1;
    }
  }
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    for (int k = 0; k < s.type->no_nodes; ++k) {
      const long at = s.nodes[k] - nodes;
      if (at < 0 || at >= no_nodes || moving[static_cast<size_t>(at)] == 0) continue;
      error_message("**** STEADY_CURRENT %d with thin conductors: the thin-conductor element %d shares node %d with "
                    "material %d of a regular mesh. A sheet at rest in sliding contact with a moving conductor is "
                    "not available in this build: current passes between the moving layers and the sheet, and "
                    "the transient steps do not settle to the contact's steady current (a sheet on the moving "
                    "brake plate: its loss grew to 5 times that of the same conductor meshed as a layer at rest, "
                    "and 150 steps later still fell by 0.2 %% a step, 1.5 times the layer's, a slow mode of the "
                    "contact that the layer settles within 3 steps). "
                    "Keep the sheet off the moving conductor (an air layer between them), or mesh it as a layer "
                    "of volume elements with PHI_OPTION 1. Job stops. ****\n",
                    calculation.STEADY_CURRENT, s.number, s.nodes[k]->number, moving[static_cast<size_t>(at)] - 1);
      EXIT(1);
    }
  }
}

// A sheet in a mesh that moves against a sliding face is one of its mesh's
// conductors in time-domain runs: its terms are made in its mesh's frame, as
// a rotor conductor's are, its J x B force is formed over its own mesh's
// elements (also in the force of the rotor meshes that pushes a mechanical
// system) and its outputs are placed with its mesh; the time-periodic
// corrections take its unknowns as a rotor conductor's. In the AC form its
// terms, rates and losses take the slip of its mesh, as a rotor conductor's
// (the AC sliding forms hold the time integral of the scalar potential:
// PHI_OPTION is that of steady-current and dielectric runs).
// A sheet (of either side) with an edge on a sliding face is one of the
// conductors along the faces (interfaces/sliding_face_conductors): its
// couplings that involve a grid unknown are formed at each position, with
// the old level where the faces stood, as a volume conductor's there.
// In steady-current runs such a sheet takes the rows of a conductor at
// rest (its nodes' conductance, with PHI_OPTION 1 its current in the edge
// rows and its rate rows) for its own unknowns, and the face block those
// of its face edges at each position: with the sheet on the face of the
// sliding box, of either side, static steps give the field of the run
// without the sheet exactly (a static step holds its field still) and
// transient steps the plain transient run's loss and field within 1e-11 at
// THETA 1, 2/3 and 1/2, POTENTIAL 0 and 2, PHI_OPTION 0 and 1.
// A sheet of a moving mesh on the face under a time-periodic correction:
// the full anti-periodic form corrects a rotor's conductor on a face in the
// rotor's frame (its face rows take the change of its conductivity loads
// over the period, the rotor's elements that hold the sheet's face edges
// their stiffness where the rotor stands at the correcting step). The
// mover's sheet on the face under a stator magnet pulsating at the period
// (the field the mover sees repeats each half period), against the settled
// period of a 40-period plain run (its second period 71 % off): at THETA 1
// the second period's step losses within 0.40 % (N_BACK 0), 0.20 % (1) and
// 0.050 % (2), the third's within 2e-5. The simplified correction keeps
// the moving mesh's unknowns, the sheet's grid unknowns on the face among
// them (sliding_rotor_conductor_face_unknowns), and warns: the sheet then
// settles as in the plain run, at any THETA. Stopped, with the figures: THETA
// below 1 (the magnet pulsating from zero, a start in balance: 2/3 2.8 to
// 5.1 % in the second period, 0.02 to 0.2 % in the third; 1/2 5 to 9 % and
// 0.06 to 0.6 %, where the same conductor meshed as a layer one cell thick
// on the face comes within 0.2 to 0.6 % in the second period at 2/3; the
// sheet's slower second period not explained; from a start out of balance
// in the stator's rows, the magnet on at t = 0, THETA 1/2 carried the
// start's alternation on undamped and the corrected periods, layer or
// sheet, stayed 10 to 14 % off the plain run's settled one and 80 to 90 %
// off that of the start in balance; the full correction now takes that
// imbalance out, time_periodic_correction_start_out_of_balance, and the
// layer meets the start in balance within 0.34 to 2.9 % in the third
// period, the sheet not measured since), the periodic form (the correction takes a rotor's conductor on a
// face in the anti-periodic form only), the phase corrections (not
// measured), and N_BACK 0 (beside a stator current that can take an offset
// the burst of eddy current after each correction leaves it one, as beside
// a volume conductor; the other meshes' currents are not known when this
// one is read).
void refuse_sheets_touching_sliding_faces() {
  const bool correction = time_periodic_correction != nullptr && calculation.TRANSIENT != 0;
  if (!correction) return;
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    for (int k = 0; k < s.type->no_nodes; ++k) {
      const _NODE *n = s.nodes[k];
      if (n->sliding_face == 0) continue;
      if (mesh_no_of_node(n) == 0) continue;
      const _TIME_PERIODIC_CORRECTION *tp = time_periodic_correction;
      if (tp->option == 1 || (tp->option == 0 && tp->sign < 0 && theta_method_theta == 1.0 && tp->n_back >= 1))
        continue;
      char why[400];
      if (tp->option != 0)
        std::snprintf(why, sizeof why, "TP_EEC_OPTION %d (the phase corrections beside such a sheet were not measured)",
                      tp->option);
      else if (tp->sign > 0)
        std::snprintf(why, sizeof why,
                      "the periodic form (N_CORRECT positive): the correction takes a moving mesh's conductor on a "
                      "face in the anti-periodic form only");
      else if (theta_method_theta != 1.0)
        std::snprintf(why, sizeof why,
                      "THETA %g (a mover's sheet on the face 2.8 to 5.1 %% off the settled period in the second "
                      "period at THETA 2/3 and 5 to 9 %% at 1/2, within 1 %% only from the third; the same conductor "
                      "meshed as a layer one cell thick 0.2 to 0.6 %% at 2/3; cause not found)",
                      theta_method_theta);
      else
        std::snprintf(why, sizeof why,
                      "N_BACK 0 (beside a current of the other meshes that can take an offset, which is not known "
                      "here, the burst of eddy current in the sheet after each correction would leave it one)");
      error_message("**** N_CORRECT %d with thin conductors: the thin-conductor element %d of a moving mesh has "
                    "node %d on sliding face %d. The time-periodic correction beside a sheet of a moving mesh on "
                    "a sliding face is built in the full anti-periodic form (TP_EEC_OPTION 0, N_CORRECT negative) "
                    "at THETA 1 placed back by N_BACK 1 or more, and in the simplified one (TP_EEC_OPTION 1, which "
                    "keeps that mesh's unknowns), and is not available in this build with %s. Take one of those "
                    "forms, keep the sheet off the face (an air layer between them), mesh it as a layer of "
                    "volume elements one cell thick, or run without the correction (N_CORRECT 0). Job stops. ****\n",
                    tp->sign * tp->n_correct, s.number, n->number, n->sliding_face, why);
      EXIT(1);
    }
  }
}

}  // namespace

namespace {

// The extent of the points at which the coils' windings are integrated.
double winding_low[3], winding_high[3];
void extend_windings(double *point, double *) {
  for (int k = 0; k < 3; ++k)
    winding_low[k] = std::min(winding_low[k], point[k]), winding_high[k] = std::max(winding_high[k], point[k]);
}

// COIL windings that reach beyond the mesh's extent, under a fixed or
// natural outer boundary, stand for a mesh that models part of the device
// (a half model cut across its coils): the field of the magnetization the
// coils take leaves out the part beyond that boundary. A half model cut
// 1 cm off its iron and across its loops took 0.95 of the whole model's
// force.
void refuse_windings_outside_bounded_mesh(const PreProcessingView &run) {
  double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (const _MESHED_MODEL *m = run.model; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_nodes; i++) {
      const double p[3] = {m->nodes[i].x, m->nodes[i].y, m->nodes[i].z};
      for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
    }
  if (!(low[0] <= high[0])) return;
  for (int k = 0; k < 3; ++k) winding_low[k] = DBL_MAX, winding_high[k] = -DBL_MAX;
  const std::vector<double> ones(static_cast<size_t>(std::max(run.field_sources.no_field_sources, 1)), 1.0);
  double f[3];
  coil_force_from_other_coils([](const _FIELD_SOURCE *s, const void *) { return s->type == SOURCE_COIL; }, nullptr,
                              ones.data(), f, nullptr, extend_windings);
  const double size = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
  static const char axis[] = "xyz";
  for (int k = 0; k < 3; ++k) {
    const bool below = winding_low[k] < low[k] - 1e-6 * size, above = winding_high[k] > high[k] + 1e-6 * size;
    if (!below && !above) continue;
    error_message("**** FAR_BOUNDARY_CONDITION %d: the windings of the COIL sources reach %c = %g m, beyond the mesh "
                  "(%c from %g to %g m), whose outer boundary holds the field to %s, and a mechanical system moves "
                  "COIL sources beside other COIL sources, or in several groups, in the potential forms with "
                  "magnetic materials. The mesh models part of the device: each group takes the force of the mesh "
                  "as the J x B of its currents in the field of the mesh's magnetization, summed over the magnetic "
                  "elements in free space, and the magnetization beyond that boundary is not formed (a half model "
                  "cut 1 cm off its iron and across its loops gave 0.95 of the whole model's force). Mesh the whole "
                  "device with its coils, take FAR_BOUNDARY_CONDITION 2, or prescribe the coils' motion by time "
                  "functions. Job stops. ****\n",
                  far_boundary_condition, axis[k], below ? winding_low[k] : winding_high[k], axis[k], low[k], high[k],
                  far_boundary_condition == 0 ? "Bn = 0" : "Ht = 0");
    EXIT(1);
  }
}

}  // namespace

// Moved coils beside others in the potential forms take the force of the
// mesh as the J x B of their currents in the field of its magnetization,
// summed by Biot-Savart over the magnetic elements in free space. A
// magnetic element with a face on an outer boundary of fixed or natural
// condition (Bn = 0 or Ht = 0 there) has an image beyond it that the
// solved field holds and that sum leaves out: a half model cut through its
// iron by such a boundary gave 0.80 of the whole model's force on a loop.
static void refuse_magnetization_on_outer_boundary_of_shared_coils(const PreProcessingView &run) {
  if (Direct_Current != 0 || run.calculation.MOTION == 0 || far_boundary_condition == 2) return;
  bool shared = false;
  for (int j = 0; j < dynamic_motions.count && !shared; ++j) {
    const _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    shared = body->motion_type == 0 && body_moves_coil_sources(body) && moved_coils_share_the_mesh(body);
  }
  bool magnetic = false;
  for (int i = 0; i < no_mat_properties; ++i) magnetic = magnetic || (mat_properties[i].flags & MAT_FLAG_MAGNETIC) != 0;
  if (!shared || !magnetic) return;
  for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; i++) {
      _V_ELEMENT &v = m->v_elements[i];
      if (v.type == nullptr || v.nodes == nullptr || v.material == nullptr ||
          (v.material->flags & MAT_FLAG_MAGNETIC) == 0)
        continue;
      for (int f = 0; f < v_element_type_no_faces(v.type); f++) {
        _NODE *vertex[27] = {nullptr};
        _S_ELEMENT_TYPE *t = set_surface_vertecs(&v, f, 0, FACE_OUTWARD, vertex);
        if (t == nullptr) continue;
        int on = 0, corners = 0;
        for (int k = 0; k < s_element_type_no_vertices(t) && k < 4; k++) {
          if (vertex[k] == nullptr) continue;
          ++corners;
          if ((vertex[k]->state & NODE_STATE_FAR_BOUNDARY) != 0) ++on;
        }
        if (corners < 3 || on < corners) continue;
        error_message("**** FAR_BOUNDARY_CONDITION %d with MAT_ID %d: volume element %d of this magnetic material has "
                      "a face on the outer boundary of the mesh (node %d), where the field is held to %s, and a "
                      "mechanical system moves COIL sources beside other COIL sources, or in several groups, in the "
                      "potential forms. Each group takes the force of the mesh as the J x B of its currents in the "
                      "field of the mesh's magnetization, summed over the magnetic elements in free space; the "
                      "image of the magnetization beyond that boundary (the other half of a model cut there) is "
                      "not formed, and the force would miss it (a half model cut through its iron gave 0.80 of "
                      "the whole model's force). Mesh the whole device with air around its iron, take "
                      "FAR_BOUNDARY_CONDITION 2, or prescribe the coils' motion by time functions. Job stops. ****\n",
                      far_boundary_condition, v.material->id, v.number, vertex[0]->number,
                      far_boundary_condition == 0 ? "Bn = 0" : "Ht = 0");
        EXIT(1);
      }
    }
  refuse_windings_outside_bounded_mesh(run);
}

// The band tree (TREE_GAUGE 4) beside a conductor of the stator mesh on a
// sliding face that holds the scalar potential (POTENTIAL 2 or 3) leaves
// the run off its ungauged run: a plate of the stator on the face under a
// turning rotor lost 8 % too little (3.261 against 3.542; the same run
// without a tree, or with POTENTIAL 0, gives 3.542), a plate on the face
// at rest over a sliding magnet 1.3e-3 of its loss off in its long plain
// run. The cause is not found: such a run stops. (A plate at rest a layer of air off the face
// gives the ungauged run's loss to 2e-11 in its plain run, and 1.75e-4 of
// it after a time-periodic correction, whose own accuracy is 1 %: it runs.)
static void refuse_band_tree_beside_stator_face_conductors() {
  if (gauge_of_tree_edges != 4 || Phi_gauge0 != 0) return;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (mesh_no_of_element(&v) != 0 || v.material == nullptr || !material_has_conductivity(v.material)) continue;
    bool on_face = false;
    for (int n = 0; n < v.type->no_nodes && !on_face; n++) on_face = v.nodes[n]->sliding_face != 0;
    if (!on_face) continue;
    error_message("**** TREE_GAUGE 4 with POTENTIAL %d: element %d of material %d of the stator mesh conducts and "
                  "has a node on a sliding surface, and the sliding band's tree beside such a conductor with the "
                  "scalar potential in it is not available in this build: it leaves the run off the run without a "
                  "tree (a plate of the stator on the face under a turning rotor lost 8 %% too little: 3.261 against "
                  "3.542). Give POTENTIAL %d (no scalar potential in the conductors), or, in runs without the "
                  "time-periodic correction, TREE_GAUGE -1 or 0 (beside the correction those did not converge in "
                  "the models measured). Job stops. ****\n",
                  Potential_in_reduced_region != 0 ? 3 : 2, v.number, v.material_id,
                  Potential_in_reduced_region != 0 ? 1 : 0);
    EXIT(1);
  }
}

void refuse_unbuildable_mesh_requests(const PreProcessingView &run) {
  _MESHED_MODEL *last = nullptr;
  for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next) {
    // The checks read the model through the mesh globals, as the later
    // phases do.
    set_current_model(m, 1);
    last = m;
    refuse_gap_in_reduced_region(m);
    if (run.calculation.sliding_motion == 1) {
      // In the order of the later phases: the conductor sources first (the
      // COIL regions, checked at the solve's start, come last below).
      sliding_surface_conductor_sources();
      sliding_surface_conductors();
      refuse_sliding_correction_frame(true);
      if (m == run.model) refuse_unbalanced_simplified_correction_beside_supplies();
      refuse_force_regions_on_sliding_faces(m);
      mark_force_rows_on_sliding_faces(m, run.model);
      if (run.calculation.STATIC == 0) refuse_sheets_touching_sliding_faces();
      if (run.calculation.STATIC == 0 || run.calculation.STEADY_CURRENT != 0)
        refuse_band_tree_beside_stator_face_conductors();
    }
    if (run.calculation.STEADY_CURRENT != 0) {
      refuse_regular_meshes_in_contact(regular_meshes);
      refuse_sheets_touching_regular_meshes();
    }
    refuse_elements_without_code(m, run);
  }
  // The far conditions the open parts of a sliding face cannot take.
  bool coils = false;
  for (int k = 0; k < run.field_sources.no_field_sources; ++k)
    coils = coils || run.field_sources.data[k]->type == SOURCE_COIL;
  if (run.calculation.sliding_motion == 1 && (far_boundary_condition == 2 || (far_boundary_condition == 3 && coils)))
    refuse_partly_covered_sliding_faces(run.model);
  refuse_far_boundary_elements_of_later_meshes(run.model);
  refuse_magnetization_on_outer_boundary_of_shared_coils(run);
  if (run.calculation.sliding_motion == 1) {
    // Conductors of the two sides meeting across a face: every mesh is read.
    sliding_surface_crossing_conductors(run.model);
    warn_force_rows_on_sliding_faces(run);
    for (_MESHED_MODEL *m = run.model; m != nullptr; m = m->next) {
      set_current_model(m, 1);
      sliding_surface_coil_regions();
    }
  }
  if (last != nullptr) set_current_model(last, 1);
}
