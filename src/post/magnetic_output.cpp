#include "post/magnetic_output.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "boundary/gap_processing.h"
#include "circuits/source_amplitudes.h"
#include "core/allocate.h"
#include "core/thread_settings.h"
#include "coils/external_field.h"
#include "coils/source_fields_on_mesh.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"
#include "mesh/planes.h"
#include "mesh/s_elements.h"
#include "dofs/potentials_file.h"
#include "dofs/solution_values.h"
#include "mesh/v_element_faces.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "quantities/post_vectors.h"
#include "post/moving_mesh_vectors.h"
#include "post/transient_output.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/magnetic_energy.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

int reset_time = 0;
void (*harmonic_source_part)(int part) = nullptr;

namespace {

constexpr double NOT_COMPUTED = 9.99e11;

double *B_source_at_element_centers = nullptr;
double element_cache_time = 0.0;
double *B_source_at_nodes = nullptr;
double node_cache_time = 0.0;
int element_cache_count = 0, node_cache_count = 0;  // the mesh sizes the caches were made for

bool plane_model() {
  const int g = geometry_2D.GEOMETRY;
  return g == 1 || g == 2 || (g == 4 && geometry_2D.NO_LAYERS == 1);
}

int region_of(const _V_ELEMENT &e) { return (e.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

bool magnetic_output_element(const _V_ELEMENT &e) {
  return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0;
}

bool is_coil(const _FIELD_SOURCE *s) { return is_coil_source(s); }

bool selected(const _FIELD_SOURCE *s, int region, int mode) { return coil_source_selected(s, region, mode); }

void fill(double *a, long n, double v) {
  for (long i = 0; i < n; ++i) a[i] = v;
}

double magnetic_length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

int mode_of_switch() {
  const int m = post_file_out.MAGNETIC;
  return (m == -1 || m == 2 || m == 3 || m == 11) ? m : 1;
}

// In direct-current runs every edge carries the source potential of every
// COIL, so the flux density of any element already holds the coil field:
// nothing is added to it in the reduced regions, and the field without the
// coils (MAGNETIC -1) takes every COIL's field away, in every region.
bool element_field_holds_coil_field() { return Direct_Current != 0; }

// B of the element at a local point, with the source field of the mode.
void element_field(int mode, _V_ELEMENT *e, const double *local, double B[3], bool at_centre, double time,
                   _NODE *node) {
  const int r = region_of(*e);
  double S[3];
  if (mode == 2) {
    if (at_centre)
      calculate_external_source_B_at_element_center(time, e, B, 2);
    else
      calculate_external_source_B_at_node(time, node, B, r, 2);
    return;
  }
  B_in_a_v_element(e, local[0], local[1], local[2], B);
  if (mode == -1) {
    const int m = element_field_holds_coil_field() ? 2 : 1;
    if (at_centre) {
      calculate_external_source_B_at_element_center(time, e, S, m);
    } else {
      if (r != 0 && m == 1) return;
      calculate_external_source_B_at_node(time, node, S, m == 2 ? r : 0, m);
    }
    for (int k = 0; k < 3; ++k) B[k] -= S[k];
    return;
  }
  if (r == 0 || element_field_holds_coil_field()) return;
  if (at_centre)
    calculate_external_source_B_at_element_center(time, e, S, 0);
  else
    calculate_external_source_B_at_node(time, node, S, r, 0);
  for (int k = 0; k < 3; ++k) B[k] += S[k];
}

// B and |B| at the centre of gap element g when its surface material is
// selected for output; its surface element, else null.
_S_ELEMENT *gap_centre_field(int g, double *values) {
  _GAP_ELEMENT *gap = &gap_elements[g];
  _S_ELEMENT *s = gap->surface;
  if (s == nullptr || s->property == nullptr || (s->property->flags & 1u) == 0) return nullptr;
  double centre[2] = {s->type->center[0], s->type->center[1]};
  if (const int region = Potential_in_reduced_region == 1 ? gap_layer_reduced_region(*gap) : 0) {
    double x[3], Bs[3];
    global_point_of_gap_element(*gap, centre, x);
    coil_sources_B_at_a_point(x, region, 0, nullptr, Bs);
    B_in_a_reduced_gap_element(*gap, centre, Bs, values);
  } else {
    B_in_a_gap_element(gap, centre, values);
  }
  values[3] = magnetic_length(values);
  return s;
}

// Elements whose centre values are formed at once in the element output.
constexpr int ELEMENT_ROW_CHUNK = 16384;

// Bx, By, Bz, |B| (and with MAGNETIC 11 the energy density) at the centre of
// an output element, in the post coordinates when the run has them.
void element_centre_values(int mode, _V_ELEMENT *e, double time, double values[5]) {
  double B[3];
  element_field(mode, e, e->type->center, B, true, time, nullptr);
  element_vector_where_mesh_stands(e, B);
  if (post_coordinate_set() != 0) {
    double position[3];
    point_in_v_element(e, e->type->center[0], e->type->center[1], e->type->center[2], position);
    element_position_where_mesh_stands(e, position);
    to_post_coordinate(B, position);
  }
  values[0] = B[0];
  values[1] = B[1];
  values[2] = B[2];
  values[3] = magnetic_length(B);
  values[4] = 0.0;
  if (mode == 11) {
    double energy = 0.0, co_energy = 0.0;
    magnetic_energy_in_a_element(e, &energy, &co_energy);
    values[4] = energy / e->volume;
  }
}

// At a node on tangential-field-zero planes only the normal part of B is
// kept, plane after plane.
void normal_part_on_Ht0_planes(_NODE *node, double B[3]) {
  if (node->Ht0 == 0 || Ht0_planes == nullptr) return;
  double xyz[3] = {node->x, node->y, node->z};
  for (int p = 0; p < Ht0_planes->no_planes; ++p) {
    _PLANE *plane = &Ht0_planes->planes[p];
    if (!point_on_plane(xyz, plane)) continue;
    const double dot = plane->a * B[0] + plane->b * B[1] + plane->c * B[2];
    B[0] = dot * plane->a;
    B[1] = dot * plane->b;
    B[2] = dot * plane->c;
  }
}

}  // namespace

const char *magnetic_output_missing() {
  // Rows of moving meshes give field (and position) where the motion of
  // their mesh has taken them.
  if (const char *what = moving_mesh_vectors_missing()) return what;
  return nullptr;
}

namespace {

// True while an element loop runs on a cache filled for it in advance: the
// amplitudes and the time are those of the loop, so no call within it starts
// the cache over (which reset_time asks of every other call).
bool centre_cache_filled = false;

// The cache of the source fields at the element centres, made for the mesh
// and emptied when the time moves on (or on every call while reset_time is
// set, outside a filled loop).
double *element_centre_cache(double time) {
  if (B_source_at_element_centers != nullptr && element_cache_count != no_v_elements)
    FREE(&B_source_at_element_centers, "B_source_at_element_centers");
  if (B_source_at_element_centers == nullptr) {
    element_cache_count = no_v_elements;
    B_source_at_element_centers =
        real_allocate(static_cast<unsigned long>(3 * (no_v_elements > 0 ? no_v_elements : 1)),
                      "B_source_at_element_centers");
    fill(B_source_at_element_centers, 3L * no_v_elements, NOT_COMPUTED);
    element_cache_time = time;
  }
  if ((time != element_cache_time || reset_time != 0) && !centre_cache_filled) {
    fill(B_source_at_element_centers, 3L * no_v_elements, NOT_COMPUTED);
    element_cache_time = time;
  }
  return B_source_at_element_centers;
}

// The source field of the mode at the centre of e into its cache entry, in
// the axes of e's mesh: in sliding-surface runs the coils of the other mesh
// are seen where the motions put them against e.
void source_B_at_centre(const _V_ELEMENT &e, int mode, double cached[3]) {
  coil_sources_B_in_mesh(e.centre, mesh_no_of_element(&e), region_of(e), mode, cached);
}

// The source mode element_field asks at the centre of e, or -1 for none.
int centre_source_mode(int mode, const _V_ELEMENT &e) {
  if (mode == 2) return 2;
  if (mode == -1) return element_field_holds_coil_field() ? 2 : 1;
  return region_of(e) == 0 || element_field_holds_coil_field() ? -1 : 0;
}

// Fills, on the run's threads, the cache entries an element-centre loop over
// the output elements will ask for; each entry is the same sum the loop would
// form, so the results do not depend on the thread count.
void fill_centre_cache_for_output(double time, int mode) {
  double *cache = element_centre_cache(time);
  centre_cache_filled = true;
  const int T = numthreads > 1 ? numthreads : 1;
#pragma omp parallel for schedule(dynamic, 512) num_threads(T) if (T > 1)
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (!magnetic_output_element(e)) continue;
    const int m = centre_source_mode(mode, e);
    double *cached = cache + 3L * i;
    if (m >= 0 && cached[0] == NOT_COMPUTED) source_B_at_centre(e, m, cached);
  }
}

}  // namespace

void calculate_external_source_B_at_element_center(double time, _V_ELEMENT *e, double B[3], int mode) {
  double *cached = element_centre_cache(time) + 3 * (e - v_elements);
  if (cached[0] == NOT_COMPUTED) source_B_at_centre(*e, mode, cached);
  for (int j = 0; j < 3; ++j) B[j] = cached[j];
}

void calculate_external_source_B_at_node(double time, _NODE *n, double B[3], int region, int mode) {
  const bool moving_coils = calculation.coil_motion != 0;
  if (B_source_at_nodes != nullptr && node_cache_count != no_nodes) FREE(&B_source_at_nodes, "B_source_at_nodes");
  if (B_source_at_nodes == nullptr) {
    node_cache_count = no_nodes;
    B_source_at_nodes = real_allocate(static_cast<unsigned long>(3 * (no_nodes > 0 ? no_nodes : 1)), "B_source_at_nodes");
    fill(B_source_at_nodes, 3L * no_nodes, NOT_COMPUTED);
    node_cache_time = time;
    if (!moving_coils) {
      for (int k = 0; k < field_sources.no_field_sources; ++k) {
        _FIELD_SOURCE *s = field_sources.data[k];
        if (!is_coil(s) || s->field.external->B_source_at_nodes != nullptr) continue;
        s->field.external->B_source_at_nodes =
            real_allocate(static_cast<unsigned long>(3 * (no_nodes > 0 ? no_nodes : 1)), "external->B_source_at_nodes");
        fill(s->field.external->B_source_at_nodes, 3L * no_nodes, NOT_COMPUTED);
      }
    }
  }
  if (time != node_cache_time || reset_time != 0) {
    fill(B_source_at_nodes, 3L * no_nodes, NOT_COMPUTED);
    node_cache_time = time;
  }
  const long i = n - nodes;
  double *cached = B_source_at_nodes + 3 * i;
  if (cached[0] == NOT_COMPUTED) {
    cached[0] = cached[1] = cached[2] = 0.0;
    double xyz[3] = {n->x, n->y, n->z};
    const int mesh = mesh_no_of_node(n);
    const bool sliding = calculation.sliding_motion == 1 && !moving_coils;
    for (int k = 0; k < field_sources.no_field_sources; ++k) {
      _FIELD_SOURCE *s = field_sources.data[k];
      if (!is_coil(s) || !selected(s, region, mode)) continue;
      double scratch[3];
      double *unit = scratch;
      // A coil of a sliding run seen from the other mesh: its field there
      // follows the rotor's position, so it is formed at every call.
      if (sliding && coil_source_mesh(s) != mesh) {
        coil_source_B_in_mesh(s, xyz, mesh, unit);
      } else if (!moving_coils && s->field.external->B_source_at_nodes != nullptr) {
        unit = s->field.external->B_source_at_nodes + 3 * i;
        if (unit[0] == NOT_COMPUTED) B_source_field_at_a_point(s->field.external, xyz, unit);
      } else {
        B_source_field_at_a_point(s->field.external, xyz, unit);
      }
      for (int j = 0; j < 3; ++j) cached[j] += s->amplitude * unit[j];
    }
  }
  for (int j = 0; j < 3; ++j) B[j] = cached[j];
}

void free_external_source_B() {
  // The coils' own node caches are made with this module's node cache: both
  // go, or the next model of the process would never cache its coils' fields.
  FREE(&B_source_at_element_centers, "B_source_at_element_centers");
  FREE(&B_source_at_nodes, "B_source_at_nodes");
  element_cache_count = node_cache_count = 0;
  if (calculation.coil_motion != 0) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (!is_coil(s)) continue;
    FREE(&s->field.external->B_source_at_element_centers, "data->field.external->B_source_at_element_centers");
    FREE(&s->field.external->B_source_at_nodes, "data->field.external->B_source_at_nodes");
  }
}

int output_magnetic_data_no() {
  if (post_file_out.MAGNETIC == 0) return 0;
  int n = post_file_out.ELEM_OUT != 0 ? 4 : 0;
  if (post_file_out.NODE_OUT != 0) n += plane_model() ? 5 : 4;
  return n;
}

void output_step_header_magnetic_file_by_element_center(FILE *file, int, double time) {
  fprintf(file, "Time, %12.5e\n", time);
  fputs("No,Prop.No,X(m),Y(m),Z(m),Bx(T),By(T),Bz(T),|B|(T)\n", file);
}

void output_magnetic_file_by_element_center(FILE *file, _V_ELEMENT *e, double B[4]) {
  double values[7] = {e->centre[0], e->centre[1], e->centre[2], B[0], B[1], B[2], B[3]};
  element_position_where_mesh_stands(e, values);
  element_vector_where_mesh_stands(e, values + 3);
  write_elem_data(file, e->number, e->material_id, 7, values, 1);
}

void output_magnetic_file(FILE *file, int step, double time) {
  _FILE_TYPE &w = output_file_type;
  const int mode = mode_of_switch();
  // MAGNETIC 3: B at the element centres, no gap elements and no node set;
  // as comma-separated rows with the centres, or, in a format of one shared
  // file, as that file's element data set (the centres are in its model).
  const bool centres_only = mode == 3;
  const bool csv = centres_only && !shared_result_file();
  const bool plane = plane_model();
  const int element_columns = mode == 11 ? 5 : 4;
  const int node_columns = plane ? 5 : 4;
  const bool dudiv = post_data_file == 4;
  if (!csv)
    w.set_stored_area(no_v_elements + no_gap_elements, element_columns, no_nodes, node_columns,
                      post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  const unsigned long nn = static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1);
  double *B_at_nodes[3] = {real_allocate(nn, "B_at_nodes[ixyz]"), real_allocate(nn, "B_at_nodes[ixyz]"),
                           real_allocate(nn, "B_at_nodes[ixyz]")};
  int *no_summations = int_allocate(nn, "no_summations");
  double *A_at_nodes = plane ? real_allocate(nn, "A_at_nodes") : nullptr;

  if (csv)
    output_step_header_magnetic_file_by_element_center(file, step, time);
  else
    w.write_step(file, step, data_B_E, time);

  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - BX, BY, BZ, |B|";
    if (!csv) w.write_eval_header(file, step, data_B_E, time, label, element_columns);
    fill_centre_cache_for_output(time, mode);
    // Chunks of elements: the values (and the comma-separated rows) on the
    // run's threads, each element into its own slot; then written in element
    // order. The energy column and post coordinates stay on one thread.
    const int T = numthreads > 1 && mode != 11 && post_coordinate_set() == 0 ? numthreads : 1;
    const int chunk = std::min(ELEMENT_ROW_CHUNK, std::max(no_v_elements, 1));
    std::vector<double> slots(5 * static_cast<size_t>(chunk));
    std::vector<char> rows(csv ? static_cast<size_t>(chunk) * ELEM_DATA_ROW_ROOM : 0);
    std::vector<int> lengths(static_cast<size_t>(chunk));
    for (int first = 0; first < no_v_elements; first += chunk) {
      const int count = std::min(chunk, no_v_elements - first);
#pragma omp parallel for schedule(static) num_threads(T) if (T > 1)
      for (int r = 0; r < count; ++r) {
        _V_ELEMENT *e = &v_elements[first + r];
        int &magnetic_length = lengths[static_cast<size_t>(r)];
        magnetic_length = -1;
        if (!magnetic_output_element(*e)) continue;
        double *values = &slots[5 * static_cast<size_t>(r)];
        element_centre_values(mode, e, time, values);
        magnetic_length = 0;
        if (csv) {
          double row[7] = {e->centre[0], e->centre[1], e->centre[2], values[0], values[1], values[2], values[3]};
          element_position_where_mesh_stands(e, row);  // B is turned already
          magnetic_length = format_elem_data(&rows[static_cast<size_t>(r) * ELEM_DATA_ROW_ROOM], ELEM_DATA_ROW_ROOM, e->number,
                                    e->material_id, 7, row, 1);
        }
      }
      for (int r = 0; r < count; ++r) {
        const int magnetic_length = lengths[static_cast<size_t>(r)];
        if (magnetic_length < 0) continue;
        const _V_ELEMENT *e = &v_elements[first + r];
        if (csv)
          fwrite(&rows[static_cast<size_t>(r) * ELEM_DATA_ROW_ROOM], 1, static_cast<size_t>(magnetic_length), file);
        else
          w.write_eval_data(file, e->number, element_columns, &slots[5 * static_cast<size_t>(r)],
                            (dudiv ? 300 : 0) + e->type->no_nodes);
      }
    }
    centre_cache_filled = false;
    if (!centres_only)
      for (int g = 0; g < no_gap_elements; ++g) {
        double values[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        _S_ELEMENT *s = gap_centre_field(g, values);
        if (s == nullptr) continue;
        if (post_coordinate_set() != 0) {
          double position[3];
          s_element_functions(s, s->type->center[0], s->type->center[1], 0);
          position_in_s_element(s, s_nodal_shape_function, position);
          to_post_coordinate(values, position);
        }
        w.write_eval_data(file, s->number, element_columns, values, (dudiv ? 200 : 0) + s->type->no_nodes);
      }
    if (csv)
      fputs("\n", file);
    else
      w.write_terminator2(file);
  }

  if (post_file_out.NODE_OUT != 0 && !centres_only) {
    if (plane) {
      for (int i = 0; i < no_edges; ++i) {
        _EDGE *edge = &edges[i];
        if ((edge->flags & EDGE_FLAG_BN0) != 0) continue;
        double a = A_on_an_edge(0, edge);
        if ((edge->flags & EDGE_FLAG_TOTAL) == 0) a += source_A_on_an_edge(edge);
        A_at_nodes[edge->start - nodes] = a;
        A_at_nodes[edge->end - nodes] = a;
      }
      // The copies of the nodes of a gap surface lie on no edge: each side's
      // face node takes the value of the surface element's node it copies.
      for (int g = 0; g < no_gap_elements; ++g) {
        const _GAP_ELEMENT &gap = gap_elements[g];
        const _S_ELEMENT *s = gap.surface;
        if (s == nullptr || s->nodes == nullptr) continue;
        for (const _GAP_SIDE &side : gap.side) {
          if (side.face_nodes == nullptr) continue;
          for (int k = 0; k < s->type->no_nodes; ++k)
            A_at_nodes[side.face_nodes[k] - nodes] = A_at_nodes[s->nodes[k] - nodes];
        }
      }
    }
    for (int i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT *e = &v_elements[i];
      if (!magnetic_output_element(*e)) continue;
      for (int k = 0; k < e->type->no_nodes; ++k) {
        _NODE *node = e->nodes[k];
        double B[3];
        element_field(mode, e, e->type->node_local_coordinates[k], B, false, time, node);
        const long at = node - nodes;
        for (int j = 0; j < 3; ++j) B_at_nodes[j][at] += B[j];
        ++no_summations[at];
      }
    }
    char label[] = "NODE - BX, BY, BZ, |B|, FLUX";
    w.write_nval_header(file, step, data_B_N, time, label, node_columns);
    for (int i = 0; i < no_nodes; ++i) {
      if (no_summations[i] == 0) continue;
      _NODE *node = &nodes[i];
      double B[3];
      for (int j = 0; j < 3; ++j) B[j] = B_at_nodes[j][i] / no_summations[i];
      normal_part_on_Ht0_planes(node, B);
      const double magnitude = magnetic_length(B);
      node_vector_where_mesh_stands(node, B);
      double position[3] = {node->x, node->y, node->z};
      node_position_where_mesh_stands(node, position);
      to_post_coordinate(B, position);
      double values[5] = {B[0], B[1], B[2], magnitude, plane ? A_at_nodes[i] : 0.0};
      w.write_nval_data(file, node->number, node_columns, values);
    }
    w.write_terminator2(file);
  }

  for (double *&b : B_at_nodes) FREE(&b, "B_at_nodes[ixyz]");
  FREE(&no_summations, "no_summations");
  if (A_at_nodes != nullptr) FREE(&A_at_nodes, "A_at_nodes");
  if (!csv && dudiv) {
    const bool elements = post_file_out.ELEM_OUT != 0, nodes_out = post_file_out.NODE_OUT != 0;
    DUDIV_end_step(file, time, {{elements, data_B_E, 95, 0}, {nodes_out, data_B_N, 93, 0},
                                {nodes_out && (geometry_2D.GEOMETRY == 1 || geometry_2D.GEOMETRY == 2), data_Phi_N, 92, 4}});
  } else if (!csv) {
    char tag[] = "BMAG";
    w.post_data_output(file, step, tag, 30, 2, time);
  }
  fflush(file);
}

void output_magnetic_power_spectrum(FILE *file, int step, double time, double *harmonic, int rows) {
  _FILE_TYPE &w = output_file_type;
  const int mode = post_file_out.MAGNETIC == -1 || post_file_out.MAGNETIC == 2 ? post_file_out.MAGNETIC : 1;
  const int n = rows;
  w.set_stored_area(no_v_elements + no_gap_elements, 1, no_nodes, 1, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  const unsigned long nn = static_cast<unsigned long>(no_nodes > 0 ? no_nodes : 1);
  double *B_at_nodes[3] = {real_allocate(nn, "B_at_nodes[ixyz]"), real_allocate(nn, "B_at_nodes[ixyz]"),
                           real_allocate(nn, "B_at_nodes[ixyz]")};
  int *no_summations = int_allocate(nn, "no_summations");
  double *B_power = real_allocate(static_cast<unsigned long>(no_v_elements + no_gap_elements + 1), "B_power");
  double *absB = real_allocate(nn, "absB");
  w.write_step(file, step, data_B_E, time);

  // The real parts (part 0) or the imaginary parts (part 1) of the harmonic
  // as the present solution, with the source potentials that go with them.
  auto take_part = [&](int part) {
    for (int i = 0; i < n; ++i) solution[i] = harmonic[2 * i + part];
    if (harmonic_source_part != nullptr) harmonic_source_part(part);
    if (A_source != nullptr && no_source_variables > 0) totaling_A_source(A_source, no_source_variables);
  };
  if (post_file_out.ELEM_OUT != 0) {
    char label[] = "ELEMENT - BX, BY, BZ, |B|";
    w.write_eval_header(file, step, data_B_E, time, label, 1);
    for (int part = 0; part < 2; ++part) {
      take_part(part);
      int row = 0;
      for (int i = 0; i < no_v_elements; ++i) {
        _V_ELEMENT *e = &v_elements[i];
        if (!magnetic_output_element(*e)) continue;
        double B[3];
        element_field(mode, e, e->type->center, B, true, time, nullptr);
        if (part == 0) {
          B_power[row++] = magnetic_length(B);
        } else {
          const double a = B_power[row++], b = magnetic_length(B);
          double value = std::sqrt(a * a + b * b);
          w.write_eval_data(file, e->number, 1, &value, e->type->no_nodes);
        }
      }
      for (int g = 0; g < no_gap_elements; ++g) {
        double values[5];
        _S_ELEMENT *s = gap_centre_field(g, values);
        if (s == nullptr) continue;
        if (part == 0) {
          B_power[row++] = values[3];
        } else {
          const double a = B_power[row++];
          double value = std::sqrt(a * a + values[3] * values[3]);
          w.write_eval_data(file, s->number, 1, &value, s->type->no_nodes);
        }
      }
    }
    w.write_terminator2(file);
  }
  if (post_file_out.NODE_OUT != 0) {
    for (int part = 0; part < 2; ++part) {
      take_part(part);
      for (int i = 0; i < no_nodes; ++i) {
        B_at_nodes[0][i] = B_at_nodes[1][i] = B_at_nodes[2][i] = 0.0;
        no_summations[i] = 0;
      }
      for (int i = 0; i < no_v_elements; ++i) {
        _V_ELEMENT *e = &v_elements[i];
        if (!magnetic_output_element(*e)) continue;
        for (int k = 0; k < e->type->no_nodes; ++k) {
          double B[3];
          element_field(mode, e, e->type->node_local_coordinates[k], B, false, time, e->nodes[k]);
          const long at = e->nodes[k] - nodes;
          for (int j = 0; j < 3; ++j) B_at_nodes[j][at] += B[j];
          ++no_summations[at];
        }
      }
      for (int i = 0; i < no_nodes; ++i) {
        if (no_summations[i] == 0) continue;
        double B[3];
        for (int j = 0; j < 3; ++j) B[j] = B_at_nodes[j][i] / no_summations[i];
        normal_part_on_Ht0_planes(&nodes[i], B);
        if (part == 0) {
          absB[i] = magnetic_length(B);
        } else {
          const double b = magnetic_length(B);
          absB[i] = std::sqrt(absB[i] * absB[i] + b * b);
        }
      }
    }
    char label[] = "NODE - BX, BY, BZ, |B|, FLUX";
    w.write_nval_header(file, step, data_B_N, time, label, 1);
    for (int i = 0; i < no_nodes; ++i)
      if (no_summations[i] != 0) w.write_nval_data(file, nodes[i].number, 1, &absB[i]);
    w.write_terminator2(file);
  }
  for (double *&b : B_at_nodes) FREE(&b, "B_at_nodes[ixyz]");
  FREE(&no_summations, "no_summations");
  FREE(&B_power, "B_power");
  FREE(&absB, "absB");
  char tag[] = "BMAG";
  w.post_data_output(file, step, tag, 30, 2, time);
  fflush(file);
}
