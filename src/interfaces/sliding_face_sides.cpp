// The two sides of every sliding face: the mesh edges of each model that lie
// on the face with their positions over its base line, and the potentials
// that express them through the grid unknowns at the present displacement.
#include <cmath>
#include <cstring>

#include "boundary/boundary_conditions_reader.h"
#include "core/allocate.h"
#include "core/files.h"
#include "dofs/variables.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"

namespace {

constexpr double kSidesPi = 3.14159265358979323846;

int face_number_of(const _EDGE *e, const _SLIDING_FACES &faces) {
  return faces.nonconformal != 0 ? e->nonconformal_face : e->sliding_face;
}

bool fixed_valued(const _EDGE *e) {
  if (e->flags & EDGE_FLAG_BN0) return true;
  return far_boundary_condition == 0 && (e->flags & EDGE_FLAG_FAR_BOUNDARY);
}

FILE *check_stream() { return ffile_check != nullptr ? ffile_check->fp : nullptr; }

double relative_displacement(const _SLIDING_FACE &f) {
  const _MOTION *moving = f.moving_edges != nullptr && f.moving_edges->model != nullptr ? f.moving_edges->model->motion
                                                                                          : nullptr;
  const _MOTION *fixed = f.fixed_edges != nullptr && f.fixed_edges->model != nullptr ? f.fixed_edges->model->motion
                                                                                       : nullptr;
  return sliding_face_displacement(&f, moving) - sliding_face_displacement(&f, fixed);
}

// Copies the side's potentials, in edge order, into one record array and
// one entry array, and points the edges at the copies.
void compact_side(_SLIDING_EDGES &R) {
  int entries = 0;
  for (int k = 0; k < R.no_edges; k++)
    if (R.edges[k].edge->potential != nullptr) entries += R.edges[k].edge->potential->count;
  FREE(&R.variables, "sliding_edges->variables");
  _POTENTIAL *earlier = R.potentials;
  R.no_variables = entries;
  const int records = R.no_edges + R.no_nodes;
  R.potentials = CALLOC_T<_POTENTIAL>(static_cast<unsigned long>(records > 0 ? records : 1), "sliding_edges->potentials");
  R.variables = CALLOC_T<_VARIABLE>(static_cast<unsigned long>(entries > 0 ? entries : 1), "sliding_edges->variables");
  int next_record = 0, next_entry = 0;
  for (int k = 0; k < R.no_edges; k++) {
    _EDGE *e = R.edges[k].edge;
    if (e->potential == nullptr) continue;
    _POTENTIAL &p = R.potentials[next_record++];
    p = *e->potential;
    std::memcpy(&R.variables[next_entry], p.variables, sizeof(_VARIABLE) * static_cast<size_t>(p.count));
    p.variables = &R.variables[next_entry];
    next_entry += p.count;
    e->potential = &p;
  }
  FREE(&earlier, "sliding_edges->potentials");
}

}  // namespace

double sliding_face_displacement(const _SLIDING_FACE *face, const _MOTION *m) {
  if (m == nullptr) return 0.0;
  if (m->phi_time != nullptr) return m->phi * kSidesPi / 180.0;
  const double d[3] = {m->x, m->y, m->z};
  return d[face->direction];
}

void set_edges_to_sliding_face(_MESHED_MODEL *model, _SLIDING_FACES &faces) {
  const int nf = faces.no_faces;
  if (nf == 0) return;
  int *count = CALLOC_T<int>(static_cast<unsigned long>(nf), "counts in set_edges_to_sliding_face");
  for (_EDGE *e = model->edges; e != nullptr; e = e->next) {
    const int k = face_number_of(e, faces);
    if (k >= 1 && k <= nf && !fixed_valued(e)) count[k - 1]++;
  }
  int *filled = CALLOC_T<int>(static_cast<unsigned long>(nf), "counts in set_edges_to_sliding_face");
  _SLIDING_EDGES **side = CALLOC_T<_SLIDING_EDGES *>(static_cast<unsigned long>(nf), "sides in set_edges_to_sliding_face");
  for (int i = 0; i < nf; i++) {
    if (count[i] == 0) continue;
    _SLIDING_FACE &f = faces.faces[i];
    auto *r = CALLOC_T<_SLIDING_EDGES>(1, "sliding_edges");
    r->no_edges = count[i];
    r->edges = CALLOC_T<_SLIDING_EDGE_POSITION>(static_cast<unsigned long>(count[i]), "sliding_edges->edges");
    r->model = model;
    // The grid carries no nodal unknowns: the sides hold edge positions only.
    f.with_node_variables = 0;
    _SLIDING_EDGES **slot = f.nonconformal == 0 && static_cast<int>(model->mesh_no) == f.mesh_no ? &f.moving_edges
                                                                                                : &f.fixed_edges;
    if (*slot != nullptr) {
      FREE(&(*slot)->edges, "sliding_edges->edges");
      FREE(slot, "sliding_edges");
    }
    *slot = r;
    side[i] = r;
    const bool axis_kind = f.cyclic != nullptr && (f.cyclic->kind == 2 || f.cyclic->kind == 3);
    f.first_point_on_axis = axis_kind && f.line_nodes[0].a < distance_for_judgement ? 1 : 0;
    f.last_point_on_axis = axis_kind && f.line_nodes[f.no_edges].a < distance_for_judgement ? 1 : 0;
    f.first_point_edges = 1 - f.first_point_on_axis;
    f.last_point_edges = 1 - f.last_point_on_axis;
  }
  for (_EDGE *e = model->edges; e != nullptr; e = e->next) {
    const int k = face_number_of(e, faces);
    if (k < 1 || k > nf || side[k - 1] == nullptr) continue;
    _SLIDING_FACE &f = faces.faces[k - 1];
    if (fixed_valued(e)) {
      // A fixed edge along the motion at an end of the base line removes
      // that end's grid edges, on open grids too: left as unknowns they
      // would free the potential along the fixed line for every slant edge
      // that reaches it.
      _SLIDING_EDGE_POSITION p{};
      edge_position_in_sliding_face(e, &p, &f);
      if (p.start_point == 0 && p.end_point == 0) f.first_point_edges = 0;
      if (p.start_point == f.no_edges && p.end_point == f.no_edges) f.last_point_edges = 0;
      continue;
    }
    edge_position_in_sliding_face(e, &side[k - 1]->edges[filled[k - 1]++], &f);
  }
  FREE(&side, "sides in set_edges_to_sliding_face");
  FREE(&filled, "counts in set_edges_to_sliding_face");
  FREE(&count, "counts in set_edges_to_sliding_face");
}

void set_potentials_to_edges_on_sliding_faces(_SLIDING_FACES &faces, int side, bool keep_displacement) {
  FILE *check = check_stream();
  // The parts of a face that a side leaves open are outer boundary. With the
  // far boundary condition A = 0 their grid unknowns are held at zero; with
  // the natural condition (FAR_BOUNDARY_CONDITION 1, and 3, whose COIL
  // interface faces are refused over such parts) those over the fixed side's
  // open parts are the boundary's unknowns, free wherever the moving side
  // uses them. Far-boundary elements (2) are refused over such parts.
  const bool hold_open_parts = faces.nonconformal == 0 && far_boundary_condition == 0;
  const bool natural_open_parts =
      faces.nonconformal == 0 && (far_boundary_condition == 1 || far_boundary_condition == 3);
  if (side != 0 && (hold_open_parts || natural_open_parts)) collect_sliding_face_cover(faces);
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_FACE &f = faces.faces[i];
    _SLIDING_EDGES *R = side != 0 ? f.fixed_edges : f.moving_edges;
    if (R == nullptr) continue;
    int counter = 0;
    const double displacement = side != 0 ? 0.0 : relative_displacement(f);
    if (side == 0 && check != nullptr) fprintf(check, "displacement=%e\n", displacement);
    if (side != 0) {
      const int n = f.no_edges, D = f.division;
      const int E = f.with_node_variables == 1 ? (D + 1) * (n + 1) : 0;
      const int d = E + (D + 1) * n + D * (n + f.first_point_edges + f.last_point_edges - 1);
      FREE(&f.disconnect_sliding_variables, "disconnect_sliding_variables");
      FREE(&f.uncovered_sliding_variables, "uncovered_sliding_variables");  // sized by the grid made here
      f.no_unknowns_on_slide = d;
      f.disconnect_sliding_variables = CALLOC_T<int>(static_cast<unsigned long>(d > 0 ? d : 1), "disconnect_sliding_variables");
    }
    if (!keep_displacement) f.previous_displacement = displacement;
    if (side == 0 && hold_open_parts) mark_uncovered_sliding_variables(faces, f, f.previous_displacement);
    if (check != nullptr) fprintf(check, "sliding_edges->no_edges=%d\n", R->no_edges);
    for (int k = 0; k < R->no_edges; k++)
      R->edges[k].edge->potential = get_potential_of_sliding_edge(faces, &f, &R->edges[k], f.previous_displacement, &counter);
    if (side != 0) {
      for (int j = 0; j < f.no_unknowns_on_slide; j++) f.disconnect_sliding_variables[j] = 1;
      for (int k = 0; k < R->no_edges; k++) {
        const _POTENTIAL *p = R->edges[k].edge->potential;
        for (int j = 0; p != nullptr && j < p->count; j++)
          f.disconnect_sliding_variables[get_defined_varable_no(faces, &f, p->variables[j].no - 1)] = 0;
      }
      if (natural_open_parts) free_fixed_side_open_sliding_variables(faces, f);
      int disconnected = 0;
      for (int j = 0; j < f.no_unknowns_on_slide; j++) disconnected += f.disconnect_sliding_variables[j];
      if (check != nullptr) {
        fprintf(check, "no_defined_variables = %d\n", f.no_unknowns_on_slide);
        fprintf(check, "no_disconnect_variables = %d\n", disconnected);
      }
    }
    if (check != nullptr) {
      fflush(check);
      fprintf(check, "no_variables_on_nodes = %d\n", 0);
    }
    compact_side(*R);
    if (side == 0 && natural_open_parts) mark_unused_open_sliding_variables(faces, f);
    f.previous_displacement = displacement;
    if (f.nonconformal == 0) free_potentials();
  }
}

void free_sliding_edge_potentials(_SLIDING_FACES &faces) {
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    if (R == nullptr || R->no_edges == 0) continue;
    FREE(&R->variables, "sliding_edges->variables");
    FREE(&R->potentials, "sliding_edges->potentials");
  }
}
