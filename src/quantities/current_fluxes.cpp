/*
 * Integrates the current density over the volume element faces that lie on chosen input surfaces
 * and reports a signed total for each surface. The surfaces are first read from the control input,
 * then each of their elements is paired with a volume element face, and each output step evaluates
 * those pairs and adds the currents of thin sheets crossing the surface. The results stay in
 * current_surfaces, from which the optional file is written. Arrays of one surface share the face
 * index, so s_elements, v_elements, surface_nos and current_fluxes must be filled in the same
 * order.
 */
#include "quantities/current_fluxes.h"

#include <cfloat>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "mesh/s_elements.h"
#include "mesh/v_element_faces.h"
#include "quantities/point_current.h"
#include "json/tarn_json.h"
#include "quantities/magnetic_fluxes.h"
#include "quantities/sheet_current_crossings.h"

// Starts zeroed, so free_faces finds a null surfaces pointer and does nothing when no surfaces
// were read.
CURRENT_SURFACES current_surfaces = {};

namespace {

// Sizes the node and gradient arrays on the stack, so it must not be smaller than the node count
// of the largest face type.
constexpr int MAX_FACE_NODES = 9;

// Centres of the surfaces' elements, three doubles per input surface element.
double *surface_centres = nullptr;

// Per surface, the sides of its elements that lie on thin-conductor sheets
// (found with the faces; none in static runs, whose sheets carry no current).
std::vector<std::vector<SheetCrossing>> sheet_crossings;

// Selects the output formats with 8 decimals instead of 5.
bool wide() { return post_file_out.WIDE != 0; }

// Tangents of a surface at the local point (xi, eta) through the node positions.
void tangents(_S_ELEMENT_TYPE *t, _NODE *const *n, double xi, double eta, double t1[3], double t2[3]) {
  double G[MAX_FACE_NODES][2];
  t->gradient_functions(xi, eta, G);
  for (int c = 0; c < 3; ++c) t1[c] = t2[c] = 0.0;
  for (int i = 0; i < t->no_nodes; ++i) {
    const double x[3] = {n[i]->x, n[i]->y, n[i]->z};
    for (int c = 0; c < 3; ++c) {
      t1[c] += x[c] * G[i][0];
      t2[c] += x[c] * G[i][1];
    }
  }
}

// The length of the result is the area spanned by a and b: (2,0,0) and (0,3,0) give (0,0,6). out
// must not be a or b, since they are still read after out[0] is written.
void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The normal (not normalised) of a surface at its type's centre.
void centre_normal(_S_ELEMENT_TYPE *t, _NODE *const *n, double normal[3]) {
  double t1[3], t2[3];
  tangents(t, n, t->center[0], t->center[1], t1, t2);
  cross(t1, t2, normal);
}

// A candidate element: current can flow in it, and three of its nodes lie
// strictly inside the widened box of the surfaces.
bool candidate(_V_ELEMENT *e, const double lo[3], const double hi[3]) {
  if (!in_current_flow_region(e)) return false;
  int inside = 0;
  // Three is enough because a face has at least three nodes, and all nodes of a matching face lie
  // in the box. Counting stops there to spare the rest of the element.
  for (int i = 0; i < e->type->no_nodes && inside < 3; ++i) {
    const _NODE *n = e->nodes[i];
    const double x[3] = {n->x, n->y, n->z};
    bool in = true;
    for (int c = 0; c < 3; ++c) in = in && lo[c] < x[c] && x[c] < hi[c];
    if (in) ++inside;
  }
  return inside >= 3;
}

// Releases what set_v_elements_to_current_surfaces builds but keeps the surfaces with their ids
// and directions, so the faces can be searched again. no_faces must return to 0 because that
// search uses it as its fill index.
void free_faces() {
  CURRENT_SURFACES &cs = current_surfaces;
  for (int i = 0; cs.surfaces != nullptr && i < cs.NO_SURFACES; ++i) {
    _CURRENT_SURFACE &s = cs.surfaces[i];
    FREE(&s.v_elements, "surface->v_elements");
    FREE(&s.surface_nos, "surface->surface_nos");
    FREE(&s.s_elements, "surface->s_elements");
    FREE(&s.current_fluxes, "current_surface.current_fluxes");
    s.no_faces = 0;
  }
  release_s_element_centres(&surface_centres);
  sheet_crossings.clear();
}

}  // namespace

void read_current_surface_data() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* NO_SURFACES *\n", "%d", [f] { return i1 >= 0 && KavIO::countFits(f, "NO_SURFACES", i1); }, &i1);
  CURRENT_SURFACES &cs = current_surfaces;
  cs.NO_SURFACES = i1;
  // Zero surfaces switches the whole output off by clearing CUR_FLUX, and nothing is allocated or
  // opened.
  if (i1 == 0) {
    cs.CUR_FLUX = 0;
    return;
  }
  if (cs.CUR_FLUX == 2) ffile_open(ffile_current_flux, "w");
  const auto n = static_cast<unsigned long>(cs.NO_SURFACES);
  cs.surfaces = static_cast<_CURRENT_SURFACE *>(CALLOC(n, sizeof(_CURRENT_SURFACE), "current_surfaces.surfaces"));
  cs.current_fluxes = real_allocate(n, "current_surface.current_fluxes");
  int *ids = int_allocate(n, "MAT_ID_NOS");
  const int count = cs.NO_SURFACES;
  // Every entry names its own surface id: 0 and a repeated id (which would
  // give a surface without elements) are card errors.
  KavIO::readNInputsFile(
      f, "* MAT_ID_NOS *\n", "%d",
      [ids, count] {
        for (int k = 0; k < count; ++k) {
          if (ids[k] == 0) return false;
          // The sign is not part of the id, so 7 and -7 in the same list also count as a repeat.
          for (int j = 0; j < k; ++j)
            if (ids[j] == ids[k] || ids[j] == -ids[k]) return false;
        }
        return true;
      },
      count, ids, 0);
  for (int k = 0; k < count; ++k) {
    // An entry of -7 becomes id 7 with direction 0, and 7 becomes id 7 with direction 1.
    cs.surfaces[k].MAT_ID = ids[k] > 0 ? ids[k] : -ids[k];
    cs.surfaces[k].direction = ids[k] > 0 ? 1 : 0;
  }
  FREE(&ids, "MAT_ID_NOS");
}

void set_v_elements_to_current_surfaces() {
  CURRENT_SURFACES &cs = current_surfaces;
  free_faces();
  for (int i = 0; i < cs.NO_SURFACES; ++i) {
    _CURRENT_SURFACE &s = cs.surfaces[i];
    int count = 0;
    // The elements are counted first so that the arrays of each surface can be allocated at their
    // final size.
    for (int k = 0; k < no_input_s_elements; ++k)
      if (input_s_elements[k].property_id == s.MAT_ID) ++count;
    if (count == 0) {
      error_message("**** CUR_FLUX: no surface element of the current surface %d is in the mesh ****\n", s.MAT_ID);
      EXIT(1);
    }
    const auto n = static_cast<unsigned long>(count);
    // The zeroed entries matter: a null v_elements[j] means that no volume element has been found,
    // which both the search below and current_fluxes test.
    s.v_elements = static_cast<_V_ELEMENT **>(CALLOC(n, sizeof(_V_ELEMENT *), "surface->v_elements"));
    s.surface_nos = int_allocate(n, "surface->surface_nos");
    s.s_elements = static_cast<_S_ELEMENT **>(CALLOC(n, sizeof(_S_ELEMENT *), "surface->s_elements"));
    s.current_fluxes = real_allocate(n, "current_surface.current_fluxes");
  }
  surface_centres = allocate_s_element_centres();
  // The box starts inside out, so the first node sets both bounds.
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT *e = &input_s_elements[k];
    for (int i = 0; i < cs.NO_SURFACES; ++i) {
      _CURRENT_SURFACE &s = cs.surfaces[i];
      if (e->property_id != s.MAT_ID) continue;
      set_s_element_centre(surface_centres, k);
      // Appends in input order. no_faces ends at the count allocated above, since both loops use
      // the same id test.
      s.s_elements[s.no_faces++] = e;
      for (int j = 0; j < e->type->no_nodes; ++j) {
        const double x[3] = {e->nodes[j]->x, e->nodes[j]->y, e->nodes[j]->z};
        for (int c = 0; c < 3; ++c) lo[c] = x[c] < lo[c] ? x[c] : lo[c], hi[c] = x[c] > hi[c] ? x[c] : hi[c];
      }
      // The ids are distinct, so no further surface can claim this element.
      break;
    }
  }
  // Widened because candidate compares strictly: without the margin, nodes of a flat surface lying
  // exactly on the box would be left out.
  for (int c = 0; c < 3; ++c) lo[c] -= 2.0 * distance_for_judgement, hi[c] += 2.0 * distance_for_judgement;
  // The candidates by node (in array order), so that a surface element is
  // matched against the candidates at its first node only.
  char *in_box = static_cast<char *>(CALLOC(static_cast<unsigned long>(no_v_elements > 0 ? no_v_elements : 1), 1,
                                            "volume_index"));
  // start[n] to start[n + 1] will delimit the candidates of node n in list. Counts are first
  // stored one place to the right and then summed: counts of 2, 0 and 3 for three nodes give start
  // = 0, 2, 2, 5, so node 2 owns entries 2 to 4.
  std::vector<int> start(static_cast<size_t>(no_nodes) + 1, 0), list;
  for (int v = 0; v < no_v_elements; ++v) {
    in_box[v] = candidate(&v_elements[v], lo, hi) ? 1 : 0;
    if (in_box[v])
      for (int k = 0; k < v_elements[v].type->no_nodes; ++k) ++start[v_elements[v].nodes[k] - nodes + 1];
  }
  for (int n = 0; n < no_nodes; ++n) start[n + 1] += start[n];
  list.resize(static_cast<size_t>(start[no_nodes]));
  // A moving copy of the start positions, so that start itself still marks the ranges when the
  // search reads them.
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int v = 0; v < no_v_elements; ++v)
    if (in_box[v])
      for (int k = 0; k < v_elements[v].type->no_nodes; ++k) list[fill[v_elements[v].nodes[k] - nodes]++] = v;
  for (int i = 0; i < cs.NO_SURFACES; ++i) {
    _CURRENT_SURFACE &s = cs.surfaces[i];
    for (int j = 0; j < s.no_faces; ++j) {
      _S_ELEMENT *se = s.s_elements[j];
      // A volume element that has this face also has its first node. The subtraction needs the
      // surface element's nodes to lie in the nodes array.
      const long first = se->nodes[0] - nodes;
      // The first accepted candidate wins, which is the one with the lowest element index. If no
      // face of a candidate is accepted, v_elements[j] stays null and the search moves on to the
      // next one.
      for (int q = start[first]; q < start[first + 1] && s.v_elements[j] == nullptr; ++q) {
        _V_ELEMENT *b = &v_elements[list[q]];
        if (!coinside_surface_in_a_v_element(b, se)) continue;
        for (int m = 0; m < b->type->no_faces; ++m) {
          if (!s_element_coinside_with_v_element_surface2(se, b, m, s.direction)) continue;
          s.v_elements[j] = b;
          s.surface_nos[j] = m;
          break;
        }
      }
    }
  }
  FREE(&in_box, "volume_index");
  // In static runs sheet_crossings stays empty, and the size test in current_fluxes then skips the
  // sheet part.
  if (calculation.STATIC == 0) {
    sheet_crossings.resize(static_cast<size_t>(cs.NO_SURFACES));
    for (int i = 0; i < cs.NO_SURFACES; ++i)
      sheet_crossings[static_cast<size_t>(i)] = find_sheet_crossings(cs.surfaces[i].s_elements, cs.surfaces[i].no_faces);
  }
}

double current_through_face(_V_ELEMENT *e, int face, _S_ELEMENT *s) {
  _NODE *n[MAX_FACE_NODES];
  _S_ELEMENT_TYPE *t = set_surface_nodes(e, face, 0, FACE_OUTWARD, n);
  const GAUSSN *rule = *t->gauss;
  double current = 0.0;
  for (int k = 0; k < rule->no_points; ++k) {
    const double xi = rule->p[0][k], eta = rule->p[1][k], w = rule->w[k];
    double local[3], t1[3], t2[3], normal[3], J[3], Q;
    e->type->s_to_v_element_local(face, xi, eta, local);
    tangents(t, n, xi, eta, t1, t2);
    // The normal is left unnormalised because its length is the area factor of the integral. For a
    // flat face of 0.01 by 0.02 m with local coordinates from -1 to 1, it is 0.005 * 0.01 = 5e-5;
    // with weights summing to 4 that makes 2e-4 m2, so 1e6 A/m2 straight through gives 200 A.
    cross(t1, t2, normal);
    if (current_density_of_distributed_type(e, local[0], local[1], local[2], 0.0, J, &Q) == CURRENT_NONE) continue;
    current += (J[0] * normal[0] + J[1] * normal[1] + J[2] * normal[2]) * w;
  }
  if (s != nullptr) {
    double nf[3], ns[3];
    centre_normal(t, n, nf);
    centre_normal(s->type, s->nodes, ns);
    // Only the sign of the product counts, so the two normals need no common length. Following the
    // surface element makes the sign independent of which side the volume element lies on.
    if (nf[0] * ns[0] + nf[1] * ns[1] + nf[2] * ns[2] < 0.0) current = -current;
  }
  return current;
}

void current_fluxes(double time) {
  FILE *f = ffile_print_out->fp;
  CURRENT_SURFACES &cs = current_surfaces;
  fputs("******  Current fluxes Through surfaces  ********************************************************\n", f);
  fputs("       Surface Mat_id         Current flux (A)            \n", f);
  for (int i = 0; i < cs.NO_SURFACES; ++i) {
    _CURRENT_SURFACE &s = cs.surfaces[i];
    double total = 0.0;
    for (int j = 0; j < s.no_faces; ++j) {
      _V_ELEMENT *b = s.v_elements[j];
      // A face without a volume element contributes zero but keeps its place in the output.
      const double current = b != nullptr ? current_through_face(b, s.surface_nos[j], s.s_elements[j]) : 0.0;
      // Assigned rather than added, which clears the last step's value before the sheet currents
      // are added below.
      s.current_fluxes[j] = current;
      total += current;
    }
    // The sheet currents across the sides of its elements that lie on thin
    // conductors, each along its own element's normal like the face currents.
    if (static_cast<size_t>(i) < sheet_crossings.size())
      for (const SheetCrossing &c : sheet_crossings[static_cast<size_t>(i)]) {
        // c.face is an index into s_elements, the same array that was given to
        // find_sheet_crossings.
        _S_ELEMENT *se = s.s_elements[c.face];
        double nu[3];
        centre_normal(se->type, se->nodes, nu);
        const double current = c.weight * sheet_current_across_side(c.sheet, c.a, c.b, nu);
        s.current_fluxes[c.face] += current;
        total += current;
      }
    cs.current_fluxes[i] = total;
    fprintf(f, wide() ? "           %4d  :           %16.8e\n" : "           %4d  :           %12.5e\n", s.MAT_ID,
            total);
    _addTarnJson_TagTag2ID("CUR_FLUX", "J", s.MAT_ID, total);
  }
  fputs("\n\n", f);
  // Must follow the loop, since the file is written from the per-face currents stored there.
  if (cs.CUR_FLUX == 2) write_current_fluxes_on_surfaces(time);
}

void write_current_fluxes_on_surfaces(double time) {
  FILE *f = ffile_current_flux->fp;
  const CURRENT_SURFACES &cs = current_surfaces;
  // With electro_static 0 only the current table is written, with 1 only the node potentials, and
  // with another value both.
  if (calculation.electro_static != 1) {
    fprintf(f, "Time=%12.5e\n", time);
    fputs("   No.Surface  No    X(m)         Y(m)        Z(m)        J_normal(A)\n", f);
    for (int i = 0; i < cs.NO_SURFACES; ++i) {
      const _CURRENT_SURFACE &s = cs.surfaces[i];
      for (int j = 0; j < s.no_faces; ++j) {
        // This centre was set during the face search and is released by free_faces, so the table
        // must be written before the faces are freed.
        const double *c = s.s_elements[j]->centre;
        const double v[4] = {c[0], c[1], c[2], s.current_fluxes[j]};
        write_flux_file(f, s.MAT_ID, s.s_elements[j]->number, 4, v);
      }
    }
    fputs("\n", f);
  }
  if (calculation.electro_static != 0) write_V_at_nodes_on_surfaces();
  fflush(f);
}

void write_V_at_nodes_on_surfaces() {
  FILE *f = ffile_current_flux->fp;
  const CURRENT_SURFACES &cs = current_surfaces;
  fputs("  Node ID    X(m)         Y(m)        Z(m)        V(V)\n", f);
  // Marking first means that a node shared by several surface elements or surfaces is written
  // once, in the order of the nodes array.
  char *marked =
      static_cast<char *>(CALLOC(static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1), 1, "node_index"));
  for (int i = 0; i < cs.NO_SURFACES; ++i) {
    const _CURRENT_SURFACE &s = cs.surfaces[i];
    for (int j = 0; j < s.no_faces; ++j)
      for (int k = 0; k < s.s_elements[j]->type->no_nodes; ++k) marked[s.s_elements[j]->nodes[k] - nodes] = 1;
  }
  for (int i = 0; i < no_nodes; ++i) {
    if (!marked[i]) continue;
    _NODE *n = &nodes[i];
    fprintf(f, "%8d", n->number);
    fprintf(f, wide() ? "%17.8e %17.8e %17.8e %17.8e\n" : "%14.5e %14.5e %14.5e %14.5e\n", n->x, n->y, n->z,
            V_at_a_node_electro_static(n));
  }
  fputs("\n", f);
  FREE(&marked, "node_index");
}

void current_surfaces_output_close() {
  // The file is closed only if it was really opened, while the faces are released in every mode.
  if (current_surfaces.CUR_FLUX == 2 && ffile_current_flux->fp != nullptr) ffile_close(ffile_current_flux);
  free_faces();
}
