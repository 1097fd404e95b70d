#include "coils/coil_geometry_output.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "coils/external_field.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"
#include "motion/motion_kinematics.h"
#include "sources/field_sources.h"

namespace {

// Room for the drawing of one coil element (a racetrack assembly draws all
// its straight and arc pieces at once).
constexpr int kMaxPoints = 100000;

struct Drawing {
  std::vector<MY_POINT> points = std::vector<MY_POINT>(kMaxPoints);
  std::vector<int> rows_store = std::vector<int>(8 * kMaxPoints);
  int no_points = 0, no_rows = 0;
  bool lines = false;
  int (*rows())[8] { return reinterpret_cast<int(*)[8]>(rows_store.data()); }
};

// Points and rows of one coil element, in its own axes.
void draw(int id, COIL_ELEMENT *element, Drawing &d) {
  d.no_points = d.no_rows = 0;
  d.lines = false;
  switch (id) {
    case COIL_LOOP: {
      auto *loop = static_cast<Z_SYMMETRIC_LOOP *>(element);
      ARC_ELEMENT arc;
      arc.Initialize(loop->current, MY_POINT{0.0, 0.0, loop->centre_z}, loop->radius, loop->radial_width,
                     loop->axial_width, -M_PI, M_PI);
      arc.GetMeshData(d.points.data(), d.rows(), &d.no_points, &d.no_rows);
      break;
    }
    case COIL_GCE:
    case COIL_ARC:
    case COIL_RECT:
    case COIL_RACE:
    case COIL_BRICK:
      element->GetMeshData(d.points.data(), d.rows(), &d.no_points, &d.no_rows);
      break;
    case COIL_FGCE:
      element->GetMeshData(d.points.data(), d.rows(), &d.no_points, &d.no_rows);
      d.no_points = 2;
      d.no_rows = 1;
      d.lines = true;
      break;
    case COIL_FARC:
      element->GetMeshData(d.points.data(), d.rows(), &d.no_points, &d.no_rows);
      d.lines = true;
      break;
    default:  // uniform fields, dipoles, infinite lines and constant potentials are not drawn
      break;
  }
}

template <class Visit>
void for_each_coil_element(Visit visit) {
  if (!field_sources.has_coil) return;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
    _EXTERNAL_FIELD *f = s->field.external;
    visit(s, nullptr, 0);  // start of a source
    for (int k = 0; k < f->no_elements; ++k) visit(s, &f->field[k], f->field_ids[k]);
  }
}

// The first number above the mesh's largest, at the next thousand (+1), in
// 64 bits: a mesh number near the int range has no room above it.
long long number_base(int largest) { return largest <= 0 ? 1 : 1000LL * (largest / 1000) + 1001; }

void largest_numbers(int *node, int *element) {
  *node = *element = 0;
  for (_MESHED_MODEL *m = global_model; m != nullptr; m = m->next) {
    for (int i = 0; i < m->no_nodes; ++i) *node = std::max(*node, m->nodes[i].number);
    for (int i = 0; i < m->no_v_elements; ++i) *element = std::max(*element, m->v_elements[i].number);
    for (int i = 0; i < m->no_input_s_elements; ++i)
      *element = std::max(*element, m->input_s_elements[i].number);
  }
}

int largest_property_id() {
  int id = 0;
  for (int i = 0; i < no_mat_properties; ++i) id = std::max(id, mat_properties[i].id);
  for (int i = 0; i < no_smat_properties; ++i) id = std::max(id, smat_properties[i].id);
  return id;
}

void count_drawing(long long *no_elements, long long *no_nodes) {
  *no_elements = *no_nodes = 0;
  Drawing d;
  for_each_coil_element([&](_FIELD_SOURCE *, _FIELD_PARAMETER *param, int id) {
    if (param == nullptr) return;
    draw(id, param->type, d);
    *no_nodes += d.no_points;
    *no_elements += d.no_rows;
  });
}

// True when the drawing's nodes and elements, numbered above the mesh's
// largest numbers, stay within the int range of the result files. Otherwise
// the drawing is left out of every file, with a warning (once).
bool drawing_fits() {
  int largest_node = 0, largest_element = 0;
  largest_numbers(&largest_node, &largest_element);
  long long elements = 0, nodes = 0;
  count_drawing(&elements, &nodes);
  const long long last_node = number_base(largest_node) + nodes - 1;
  const long long last_element = number_base(largest_element) + elements - 1;
  if (last_node <= INT_MAX && last_element <= INT_MAX) return true;
  static bool warned = false;
  if (!warned) {
    warned = true;
    const char *what = last_node > INT_MAX ? "node" : "element";
    const int largest = last_node > INT_MAX ? largest_node : largest_element;
    const char *text =
        "**** Warning: the coils are left out of the result files: their drawing is numbered above the mesh's largest "
        "%s number %d and would run past 2147483647. ****\n";
    fprintf(stderr, text, what, largest);
    if (check_file_open()) fprintf(ffile_check->fp, text, what, largest);
  }
  return false;
}

}  // namespace

void count_coil_data(int *no_elements, int *no_nodes) {
  *no_elements = *no_nodes = 0;
  if (!drawing_fits()) return;
  long long elements = 0, nodes = 0;
  count_drawing(&elements, &nodes);
  *no_nodes = static_cast<int>(nodes);
  *no_elements = static_cast<int>(elements);
}

void output_coil_displacement(FILE *file, const _FILE_TYPE &writers) {
  if (!field_sources.has_coil || !drawing_fits()) return;
  int largest_node = 0, largest_element = 0;
  largest_numbers(&largest_node, &largest_element);
  int next = static_cast<int>(number_base(largest_node));
  Drawing d;
  const _MOTION *motion = nullptr;
  for_each_coil_element([&](_FIELD_SOURCE *s, _FIELD_PARAMETER *param, int id) {
    if (param == nullptr) {
      motion = calculation.coil_motion == 1 ? s->field.external->motion : nullptr;
      return;
    }
    draw(id, param->type, d);
    for (int p = 0; p < d.no_points; ++p) {
      double u[3] = {0.0, 0.0, 0.0};
      if (motion != nullptr) {
        const double local[3] = {d.points[p].x, d.points[p].y, d.points[p].z};
        double at[3], moved[3];
        global_position(param->coordinate, local, at);
        for (int k = 0; k < 3; ++k) moved[k] = at[k];
        move_point_global(moved, motion);
        for (int k = 0; k < 3; ++k) u[k] = moved[k] - at[k];
      }
      writers.write_disp_data(file, next++, u);
    }
  });
}

void output_coil_geom(FILE *file, _FILE_TYPE writers, int write_elements, int write_nodes, POST_PROPERTY_MAP &map) {
  if (!field_sources.has_coil || !drawing_fits()) return;
  int largest_node = 0, largest_element = 0;
  largest_numbers(&largest_node, &largest_element);
  const int node_base = static_cast<int>(number_base(largest_node));
  const int element_base = static_cast<int>(number_base(largest_element));
  int property = largest_property_id();
  Drawing d;
  if (write_nodes) {
    writers.write_node_header(file);
    int next = node_base;
    for_each_coil_element([&](_FIELD_SOURCE *, _FIELD_PARAMETER *param, int id) {
      if (param == nullptr) {
        ++property;
        return;
      }
      draw(id, param->type, d);
      for (int p = 0; p < d.no_points; ++p) {
        const double local[3] = {d.points[p].x, d.points[p].y, d.points[p].z};
        double xyz[3];
        global_position(param->coordinate, local, xyz);
        writers.write_node(file, next++, xyz);
      }
    });
    writers.write_terminator(file);
  }
  if (write_elements) {
    writers.write_v_element_header(file);
    int first_point = node_base, next = element_base;
    for_each_coil_element([&](_FIELD_SOURCE *, _FIELD_PARAMETER *param, int id) {
      if (param == nullptr) {
        ++property;
        return;
      }
      draw(id, param->type, d);
      for (int r = 0; r < d.no_rows; ++r) {
        const int *row = d.rows()[r];
        if (d.lines) {
          int ends[2] = {first_point + row[0], first_point + row[1]};
          writers.write_l_element(file, next++, ends, property);
          map.emplace(property, 1);
        } else {
          int corners[8];
          for (int c = 0; c < 8; ++c) corners[c] = first_point + row[c];
          writers.write_v_element(file, next++, HEXA_N8E12, corners, property, 0.0);
          map[property] = 3;
        }
      }
      first_point += d.no_points;
    });
    writers.write_terminator(file);
    fflush(file);
  }
}

namespace {

struct Box {
  double lo[3], hi[3];
  // Inside or on the boundary (within a rounding margin).
  bool holds(const double p[3]) const {
    for (int c = 0; c < 3; ++c) {
      const double margin = 1e-9 * (hi[c] - lo[c]);
      if (!(p[c] >= lo[c] - margin && p[c] <= hi[c] + margin)) return false;
    }
    return true;
  }
};

Box box_of(const _V_ELEMENT &e) {
  Box b = {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  for (int k = 0; k < e.type->no_nodes; ++k) {
    const double x[3] = {e.nodes[k]->x, e.nodes[k]->y, e.nodes[k]->z};
    for (int c = 0; c < 3; ++c) {
      b.lo[c] = std::min(b.lo[c], x[c]);
      b.hi[c] = std::max(b.hi[c], x[c]);
    }
  }
  return b;
}

int region_of(const _V_ELEMENT &e) { return (e.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3; }

// A point on the centre line of a coil's conductor and the elements that
// hold it: the first total-potential element, and whether a reduced-potential
// element holds it too. Elements of the two regions share only the faces of
// their interface, so a point counts as inside the total-potential region
// only off the interface (a coil on the interface is not reported).
struct ConductorPoint {
  const _FIELD_SOURCE *source;
  double xyz[3];
  const _V_ELEMENT *total_element;
  bool in_reduced;
};

template <class Visit>
void for_each_v_element(Visit visit) {
  for (_MESHED_MODEL *m = global_model; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; ++i) visit(m->v_elements[i]);
}

// Points on the centre line of each drawn piece, a fifth of the piece apart
// (a loop's piece spans 15 degrees).
constexpr int kPointsPerPiece = 5;

}  // namespace

bool find_coil_in_total_potential_region(CoilInTotalRegion *found) {
  if (!field_sources.has_coil) return false;
  Box total = {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  for_each_v_element([&](const _V_ELEMENT &e) {
    if (region_of(e) != 0) return;
    const Box b = box_of(e);
    for (int c = 0; c < 3; ++c) {
      total.lo[c] = std::min(total.lo[c], b.lo[c]);
      total.hi[c] = std::max(total.hi[c], b.hi[c]);
    }
  });
  // Only the conductor points within the box of the total-potential region
  // are looked up, all in one pass over the elements.
  std::vector<ConductorPoint> points;
  Drawing d;
  for_each_coil_element([&](_FIELD_SOURCE *s, _FIELD_PARAMETER *param, int id) {
    if (param == nullptr) return;
    draw(id, param->type, d);
    // A piece's centre line joins the centres of its two end faces (corners
    // 0-3 and 4-7 of a drawn hexahedron; the ends of a line).
    const int half = d.lines ? 1 : 4;
    for (int r = 0; r < d.no_rows; ++r) {
      double ends[2][3] = {};
      for (int side = 0; side < 2; ++side)
        for (int c = 0; c < half; ++c) {
          const MY_POINT &q = d.points[d.rows()[r][side * half + c]];
          ends[side][0] += q.x / half;
          ends[side][1] += q.y / half;
          ends[side][2] += q.z / half;
        }
      for (int k = 0; k < kPointsPerPiece; ++k) {
        const double f = (k + 0.5) / kPointsPerPiece;
        const double local[3] = {ends[0][0] + f * (ends[1][0] - ends[0][0]), ends[0][1] + f * (ends[1][1] - ends[0][1]),
                                 ends[0][2] + f * (ends[1][2] - ends[0][2])};
        ConductorPoint p = {s, {}, nullptr, false};
        global_position(param->coordinate, local, p.xyz);
        if (total.holds(p.xyz)) points.push_back(p);
      }
    }
  });
  if (points.empty()) return false;
  // Sorted along x, each element looks only at the points within its x range.
  std::sort(points.begin(), points.end(),
            [](const ConductorPoint &a, const ConductorPoint &b) { return a.xyz[0] < b.xyz[0]; });
  for_each_v_element([&](const _V_ELEMENT &e) {
    const Box b = box_of(e);
    const bool reduced = region_of(e) != 0;
    const double margin = 1e-9 * (b.hi[0] - b.lo[0]);
    auto from = std::lower_bound(points.begin(), points.end(), b.lo[0] - margin,
                                 [](const ConductorPoint &p, double x) { return p.xyz[0] < x; });
    for (auto p = from; p != points.end() && p->xyz[0] <= b.hi[0] + margin; ++p) {
      const bool known = reduced ? p->in_reduced : p->total_element != nullptr;
      if (known || !b.holds(p->xyz) || !v_element_holds_point(&e, p->xyz)) continue;
      if (reduced)
        p->in_reduced = true;
      else
        p->total_element = &e;
    }
  });
  for (const ConductorPoint &p : points) {
    if (p.total_element == nullptr || p.in_reduced) continue;
    const _V_ELEMENT &e = *p.total_element;
    found->series = p.source->SERIES_NO;
    found->region = p.source->field.external != nullptr ? static_cast<int>(p.source->field.external->potential & 3u) : 0;
    found->material_id = e.material_id;
    found->element = e.number;
    found->moved_from = e.material != nullptr ? static_cast<int>(e.material->flags2 & MAT_FLAG2_REGION_MASK) : 0;
    for (int c = 0; c < 3; ++c) found->xyz[c] = p.xyz[c];
    return true;
  }
  return false;
}

int output_current_data_no() {
  if (post_file_out.CURRENT == 0) return 0;
  return (post_file_out.ELEM_OUT != 0 ? 5 : 0) + (post_file_out.NODE_OUT != 0 ? 5 : 0);
}

void refuse_coil_regions_on_periodic_boundaries() {
  if (!field_sources.has_coil || cyclics.number <= 0) return;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->field.external == nullptr) continue;
    const int region = static_cast<int>(s->field.external->potential & 3u);
    if (region == 0) continue;
    // The nodes of the region's elements; a region that runs on across the
    // boundary holds the partners of its boundary nodes too.
    std::unordered_set<const _NODE *> in_region;
    for_each_v_element([&](const _V_ELEMENT &e) {
      if (region_of(e) == region)
        for (int j = 0; j < e.type->no_nodes; ++j) in_region.insert(e.nodes[j]);
    });
    for_each_v_element([&](const _V_ELEMENT &e) {
      if (region_of(e) != region) return;
      for (int j = 0; j < e.type->no_nodes; ++j) {
        const _NODE *n = e.nodes[j];
        for (int q = 0; n->cyclic != nullptr && q < n->cyclic->no_entries; ++q) {
          const _NODE_CYCLIC &partner = n->cyclic->entries[q];
          if (partner.node == nullptr || in_region.count(partner.node) != 0) continue;
          // The duplicated nodes of gap surfaces take their ties from the gap
          // processing, which checks the reduced region itself.
          if (((n->state | partner.node->state) & (NODE_STATE_GAP | NODE_STATE_GAP_DUPLICATE)) != 0u) continue;
          error_message("**** COIL source of series %d: element %d of its reduced-potential region %d has node %d "
                        "on the periodic boundary of CYCLIC condition %d, and the partner node %d across it lies "
                        "outside that region. The source potential is not carried across that boundary, so the "
                        "field there would be wrong. Keep the coil's reduced-potential region clear of the "
                        "periodic boundary (a layer of total-potential elements between them), or let it run on "
                        "across the boundary. Job stops. ****\n",
                        s->SERIES_NO, e.number, region, n->number, (partner.code & 3) + 1, partner.node->number);
          EXIT(1);
        }
      }
    });
  }
}
