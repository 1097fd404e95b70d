#include "quantities/motion_force.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/coil_source_record.h"
#include "input/motions.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "motion/deformed_mesh.h"
#include "motion/dynamic_motion.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"
#include "circuits/source_amplitudes.h"
#include "quantities/B_integration.h"
#include "quantities/element_force_matrix.h"
#include "quantities/force_to_nodes.h"
#include "quantities/force_J_B.h"
#include "quantities/nodal_force.h"

namespace {
// Every material of the mesh, as a force region: the direct-current form's
// reaction on moving coils takes the eddy currents of all conductors and
// the sheet currents of all thin conductors (the region's J x B rows take
// the conducting elements alone).
_NODAL_FORCE_REGION *reaction_region = nullptr;

_NODAL_FORCE_REGION *every_material_region() {
  if (reaction_region != nullptr) return reaction_region;
  const int n = no_mat_properties;
  reaction_region = CALLOC_T<_NODAL_FORCE_REGION>(1, "reaction_region");
  reaction_region->NO_MAT_IDS = n;
  reaction_region->mat_ids = int_allocate(n > 0 ? n : 1, "region->mat_ids");
  reaction_region->mats = CALLOC_T<_MAT_PROPERTY *>(n > 0 ? n : 1, "region->mats");
  for (int i = 0; i < n; ++i) {
    reaction_region->mat_ids[i] = mat_properties[i].id;
    reaction_region->mats[i] = &mat_properties[i];
  }
  return reaction_region;
}

void free_reaction_region() {
  if (reaction_region == nullptr) return;
  free_a_nodal_force_region(reaction_region, 1);
  FREE(&reaction_region, "reaction_region");
}

// In the potential forms, the materials that carry magnetization or current
// (magnetic, conducting, or parts of conductor sources): the part of the
// field that the mesh adds to the coils'. Their force in the solved field is
// the force of the coils on them, equal and opposite to the force they put
// on the coils (null: the mesh has none).
_NODAL_FORCE_REGION *active_region = nullptr;

void set_active_material_region() {
  std::vector<int> active;
  for (int i = 0; i < no_mat_properties; ++i)
    if ((mat_properties[i].flags & MAT_FLAG_ACTIVE) != 0) active.push_back(i);
  if (active.empty()) return;
  const int n = static_cast<int>(active.size());
  active_region = CALLOC_T<_NODAL_FORCE_REGION>(1, "active_region");
  active_region->NO_MAT_IDS = n;
  active_region->mat_ids = int_allocate(n, "region->mat_ids");
  active_region->mats = CALLOC_T<_MAT_PROPERTY *>(n, "region->mats");
  for (int k = 0; k < n; ++k) {
    active_region->mat_ids[k] = mat_properties[active[k]].id;
    active_region->mats[k] = &mat_properties[active[k]];
  }
  set_nodal_force_integration_region(active_region);
  // The nodal force of a magnetic material whose surface is the interface
  // of a reduced-potential region misses more there, and the moved coils
  // take the miss as their force (a loop 3 cm above an iron block of mu_r
  // 1000: -41.7 N with 1 cm air cells at the block, +17.9 N with 3 cm ones,
  // where the loop's J x B in the Biot-Savart field of the block's
  // magnetization is -43.8 and -40.2 N; wrapped in 1 cm of total-potential
  // air, -43.0 N against -43.8 N). The run says so.
  for (int e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT *el = &v_elements[e];
    const _MAT_PROPERTY *m = el->material;
    if ((el->flags & 0x30) != 0 || m == nullptr || (m->flags & MAT_FLAG_MAGNETIC) == 0) continue;
    bool on_interface = false;
    for (int i = 0; i < el->type->no_nodes && !on_interface; ++i) on_interface = node_on_reduced_interface(el->nodes[i]);
    if (!on_interface) continue;
    warning_message("**** Warning: MAT_ID %d is a magnetic material whose surface is the interface of a "
                    "reduced-potential region (POTENTIAL %d), beside a mechanical system that moves COIL sources: "
                    "the force on the moved coils is the reaction of the nodal force on the magnetic and "
                    "conducting materials, which misses more at such an interface, the more the coarser the air "
                    "cells at it (a loop 3 cm above an iron block of mu_r 1000 took -41.7 N with 1 cm cells, +17.9 N "
                    "with 3 cm cells, where the loop's J x B in the Biot-Savart field of the block's magnetization "
                    "is -43.8 and -40.2 N; -43.0 N against -43.8 N with the block in 1 cm of total-potential air). "
                    "Wrap the material in a layer of total-potential air (a material of POTENTIAL region 0). ****\n",
                    m->id, (Phi_gauge0 != 0 ? 0 : 2) + (Potential_in_reduced_region != 0 ? 1 : 0));
    return;
  }
}

void free_active_region() {
  if (active_region == nullptr) return;
  free_a_nodal_force_region(active_region, 1);
  FREE(&active_region, "active_region");
}

// A body of the potential forms that moves COIL sources: its coils take
// their own force, its MAT_IDS materials only where its motions carry them.
bool potential_form_coil_body(const _DYNAMIC_MOTION *body) {
  return Direct_Current == 0 && body->motion_type == 0 && body_moves_coil_sources(body);
}

// A body of several ways (body_ways): per way the force region of the
// body's materials that the way's motions carry. Its force is the work of
// each part's force along (or moment about) its way per unit of the
// position.
struct WayRegion {
  const _DYNAMIC_MOTION *body;
  BodyWay way;
  _NODAL_FORCE_REGION *region;
};
std::vector<WayRegion> way_regions;

void free_way_regions() {
  for (WayRegion &w : way_regions) {
    free_a_nodal_force_region(w.region, 1);
    FREE(&w.region, "dynamic->way_region");
  }
  way_regions.clear();
}

// The conductors' reaction is formed on the carried mesh at rest; the
// force rows are turned into global axes, and their moment taken about the
// moved nodes, with the global motion's state. The step's potentials (and
// so its eddy currents and field) are those of the step's middle: the mesh
// stands there as the global motion puts it at that time, which the state
// takes meanwhile (the step's end otherwise, a turn of the mesh lagging by
// half a step). A mechanical system that drives the global motion stood at
// previous_position at the step's start and stands at its position at the
// step's end (explicit coupling: where the step's mechanics moved it; the
// position iteration: the iterate's): its middle is their mean.
double value_at_middle(double t, _TIME_EVOLUTION *e) {
  if (e != nullptr && e->type == TIME_EVOLUTION_DYNAMIC_MOTION && e->form.dynamic_motion != nullptr)
    return 0.5 * (e->form.dynamic_motion->previous_position + e->form.dynamic_motion->position);
  return time_function(t, e, 0);
}

class GlobalMotionAt {
 public:
  explicit GlobalMotionAt(double t) {
    if (global_motion == nullptr || calculation.coil_motion != 1) return;
    kept_ = *global_motion;
    moved_ = true;
    _MOTION &m = *global_motion;
    set_motion_state(&m, value_at_middle(t, m.x_time), value_at_middle(t, m.y_time), value_at_middle(t, m.z_time),
                     value_at_middle(t, m.phi_time));
  }
  ~GlobalMotionAt() {
    if (moved_) *global_motion = kept_;
  }
  GlobalMotionAt(const GlobalMotionAt &) = delete;
  GlobalMotionAt &operator=(const GlobalMotionAt &) = delete;

 private:
  _MOTION kept_{};
  bool moved_ = false;
};
}  // namespace

namespace {
int slot_driven_by(const _MOTION *motion, const _DYNAMIC_MOTION *body);
const _COORDINATE *turning_axis(const _MOTION *motion, int slot);
}  // namespace

void set_motion_force_regions() {
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->motion_type != 0 || body->no_region_mats <= 0) continue;
    if (body->region == nullptr) {
      const int n = body->no_region_mats;
      auto *region = CALLOC_T<_NODAL_FORCE_REGION>(1, "dynamic->region");
      region->NO_MAT_IDS = n;
      region->mat_ids = int_allocate(n, "region->mat_ids");
      region->mats = CALLOC_T<_MAT_PROPERTY *>(n, "region->mats");
      for (int k = 0; k < n; ++k) {
        region->mat_ids[k] = body->region_mat_ids[k];
        region->mats[k] = body->region_mats[k];
      }
      body->region = region;
    }
    free_a_nodal_force_region(body->region, 0);
    set_nodal_force_integration_region(body->region);
  }
  free_way_regions();
  free_active_region();
  // The direct-current form's bodies of several ways move coil groups; a
  // sliding run's body moves its materials the way of its rotor meshes.
  if (Direct_Current != 0 || calculation.sliding_motion != 0) return;
  for (int j = 0; j < dynamic_motions.count && active_region == nullptr; ++j)
    if (potential_form_coil_body(dynamic_motions.data[j])) set_active_material_region();
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->motion_type != 0 || body->no_region_mats <= 0) continue;
    const std::vector<BodyWay> ways = body_ways(body);
    if (ways.size() < 2 && !potential_form_coil_body(body)) continue;
    for (const BodyWay &way : ways) {
      std::vector<int> carried;
      for (int k = 0; k < body->no_region_mats; ++k)
        for (int i = 0; i < no_motions; ++i) {
          const _MOTION *m = &motions[i];
          const int slot = slot_driven_by(m, body);
          if (slot != way.slot || turning_axis(m, slot) != way.axis) continue;
          if (!motion_carries_material(m, body->region_mat_ids[k])) continue;
          carried.push_back(k);
          break;
        }
      const int n = static_cast<int>(carried.size());
      if (n == 0 && potential_form_coil_body(body)) continue;  // a way that moves its coils alone
      auto *region = CALLOC_T<_NODAL_FORCE_REGION>(1, "dynamic->way_region");
      region->NO_MAT_IDS = n;
      region->mat_ids = int_allocate(n > 0 ? n : 1, "region->mat_ids");
      region->mats = CALLOC_T<_MAT_PROPERTY *>(n > 0 ? n : 1, "region->mats");
      for (int k = 0; k < n; ++k) {
        region->mat_ids[k] = body->region_mat_ids[carried[k]];
        region->mats[k] = body->region_mats[carried[k]];
      }
      set_nodal_force_integration_region(region);
      way_regions.push_back({body, way, region});
    }
  }
}

void keep_motion_force_regions(void (*mark)(_V_ELEMENT *)) {
  for (int j = 0; j < dynamic_motions.count; ++j) {
    const _NODAL_FORCE_REGION *region = dynamic_motions.data[j]->region;
    if (region == nullptr || region->integrated_elements == nullptr) continue;
    for (unsigned e = 0; e < region->no_integrated_elements; ++e) mark(region->integrated_elements[e]);
  }
  if (active_region != nullptr && active_region->integrated_elements != nullptr)
    for (unsigned e = 0; e < active_region->no_integrated_elements; ++e) mark(active_region->integrated_elements[e]);
  // Moved coils beside others take the field of every magnetic element.
  bool shared = false;
  for (int j = 0; j < dynamic_motions.count && !shared; ++j)
    shared = potential_form_coil_body(dynamic_motions.data[j]) && moved_coils_share_the_mesh(dynamic_motions.data[j]);
  if (shared)
    for (int e = 0; e < no_v_elements; ++e)
      if (v_elements[e].material != nullptr && (v_elements[e].material->flags & MAT_FLAG_MAGNETIC) != 0)
        mark(&v_elements[e]);
}

void motion_force_regions_to_indices(_V_ELEMENT *element_base, _NODE *node_base) {
  for (int j = 0; j < dynamic_motions.count; ++j)
    if (dynamic_motions.data[j]->region != nullptr)
      change_pointer_to_number_in_nodal_force_region(dynamic_motions.data[j]->region, element_base, node_base);
  for (WayRegion &w : way_regions) change_pointer_to_number_in_nodal_force_region(w.region, element_base, node_base);
  if (active_region != nullptr) change_pointer_to_number_in_nodal_force_region(active_region, element_base, node_base);
}

void motion_force_regions_to_pointers(_V_ELEMENT *element_base, _NODE *node_base, const int *element_map,
                                      const int *node_map) {
  for (int j = 0; j < dynamic_motions.count; ++j)
    if (dynamic_motions.data[j]->region != nullptr)
      change_number_to_pointer_in_nodal_force_region(dynamic_motions.data[j]->region, element_base, node_base,
                                                     element_map, node_map);
  for (WayRegion &w : way_regions)
    change_number_to_pointer_in_nodal_force_region(w.region, element_base, node_base, element_map, node_map);
  if (active_region != nullptr)
    change_number_to_pointer_in_nodal_force_region(active_region, element_base, node_base, element_map, node_map);
}

void free_motion_force_regions() {
  free_reaction_region();
  free_active_region();
  free_way_regions();
  for (int j = 0; j < dynamic_motions.count; ++j) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[j];
    if (body->region == nullptr) continue;
    free_a_nodal_force_region(body->region, 1);
    FREE(&body->region, "dynamic->region");
  }
}

namespace {
// The component of f along axis slot 1, 2, 3, or for 4 the moment about the
// axis of cs (through its origin, along its EZ), T being the moment about
// the global origin.
double along_slot(int slot, const _COORDINATE *cs, const double *f, const double *T) {
  switch (slot) {
    case 1:
    case 2:
    case 3: return f[slot - 1];
    case 4: {
      if (cs == nullptr) cs = &GLOBAL_COORD;
      const double *c = cs->origin, *a = cs->EZ;
      const double cf[3] = {c[1] * f[2] - c[2] * f[1], c[2] * f[0] - c[0] * f[2], c[0] * f[1] - c[1] * f[0]};
      return (T[0] - cf[0]) * a[0] + (T[1] - cf[1]) * a[1] + (T[2] - cf[2]) * a[2];
    }
    default: return 0.0;
  }
}

// The slot (1 to 4) in which the motion takes the body's position, 0 none.
int slot_driven_by(const _MOTION *motion, const _DYNAMIC_MOTION *body) {
  if (motion == nullptr) return 0;
  const _TIME_EVOLUTION *const slots[4] = {motion->x_time, motion->y_time, motion->z_time, motion->phi_time};
  for (int k = 0; k < 4; ++k)
    if (slots[k] != nullptr && slots[k]->type == TIME_EVOLUTION_DYNAMIC_MOTION &&
        slots[k]->form.dynamic_motion == body)
      return k + 1;
  return 0;
}

const _COORDINATE *turning_axis(const _MOTION *motion, int slot) {
  if (slot != 4) return nullptr;
  return motion->coordinate != nullptr ? motion->coordinate : &GLOBAL_COORD;
}
}  // namespace

double force_along_direction(const _DYNAMIC_MOTION *body, const double *f, const double *T) {
  return along_slot(body->direction, body->coordinate, f, T);
}

unsigned rotor_meshes_moved_by(const _DYNAMIC_MOTION *body) {
  unsigned meshes = 0;
  for (int m = 1; rotor_motions != nullptr && m < number_of_meshes && m < 8; ++m) {
    const _MOTION *motion = rotor_motions[m - 1];
    if (motion == nullptr || motion->direction < 1 || motion->direction > 4) continue;
    const _TIME_EVOLUTION *const slots[4] = {motion->x_time, motion->y_time, motion->z_time, motion->phi_time};
    const _TIME_EVOLUTION *along = slots[motion->direction - 1];
    if (along != nullptr && along->type == TIME_EVOLUTION_DYNAMIC_MOTION && along->form.dynamic_motion == body)
      meshes |= 1u << m;
  }
  return meshes;
}

unsigned rotor_meshes_moved_along(const _DYNAMIC_MOTION *body, const BodyWay &way) {
  unsigned meshes = 0;
  for (int m = 1; rotor_motions != nullptr && m < number_of_meshes && m < 8; ++m) {
    const _MOTION *motion = rotor_motions[m - 1];
    const int slot = slot_driven_by(motion, body);
    if (slot != 0 && slot == way.slot && turning_axis(motion, slot) == way.axis) meshes |= 1u << m;
  }
  return meshes;
}

bool sliding_way_of_materials(const _DYNAMIC_MOTION *body, BodyWay *found) {
  int ways = 0;
  for (const BodyWay &way : body_ways(body))
    if (rotor_meshes_moved_along(body, way) != 0) *found = way, ++ways;
  return ways == 1;
}

bool motion_driven_by(const _MOTION *motion, const _DYNAMIC_MOTION *body) {
  if (motion == nullptr) return false;
  for (const _TIME_EVOLUTION *t : {motion->x_time, motion->y_time, motion->z_time, motion->phi_time})
    if (t != nullptr && t->type == TIME_EVOLUTION_DYNAMIC_MOTION && t->form.dynamic_motion == body) return true;
  return false;
}

std::vector<BodyWay> body_ways(const _DYNAMIC_MOTION *body) {
  std::vector<BodyWay> ways;
  for (int i = 0; i < no_motions && motions != nullptr; ++i) {
    const _MOTION *m = &motions[i];
    const _TIME_EVOLUTION *const slots[4] = {m->x_time, m->y_time, m->z_time, m->phi_time};
    for (int k = 0; k < 4; ++k) {
      const _TIME_EVOLUTION *e = slots[k];
      if (e == nullptr || e->type != TIME_EVOLUTION_DYNAMIC_MOTION || e->form.dynamic_motion != body) continue;
      const BodyWay way{k + 1, turning_axis(m, k + 1)};
      bool known = false;
      for (const BodyWay &w : ways) known = known || (w.slot == way.slot && w.axis == way.axis);
      if (!known) ways.push_back(way);
    }
  }
  return ways;
}

bool motion_carries_material(const _MOTION *motion, int mat_id) {
  if (motion == nullptr) return false;
  if (calculation.coil_motion == 1 && motion == global_motion) return true;
  if (calculation.mesh_motion != 1 || deformed_mesh == nullptr || motions == nullptr) return false;
  const long k = motion - motions;
  if (k < 0 || k >= no_motions) return false;
  // A material listed rigid by several motions moves with the last of them.
  auto rigid_in = [mat_id](const _DEFORMED_MESH &d) {
    for (int j = 0; j < d.no_rigid_mat_ids && d.rigid_properties != nullptr; ++j)
      if (d.rigid_properties[j] == mat_id) return true;
    return false;
  };
  if (!rigid_in(deformed_mesh[k])) return false;
  for (long later = k + 1; later < no_motions; ++later)
    if (rigid_in(deformed_mesh[later])) return false;
  return true;
}

int body_material_carried_by_none(const _DYNAMIC_MOTION *body) {
  for (int k = 0; k < body->no_region_mats && body->region_mat_ids != nullptr; ++k) {
    bool carried = false;
    for (int i = 0; i < no_motions && !carried; ++i)
      carried = motion_driven_by(&motions[i], body) && motion_carries_material(&motions[i], body->region_mat_ids[k]);
    if (!carried) return body->region_mat_ids[k];
  }
  return 0;
}

double work_per_unit_position(const _DYNAMIC_MOTION *body, const BodyWay &way, const double *f, const double *T) {
  double along = along_slot(way.slot, way.axis, f, T);
  if (way.slot == 4 && body->direction != 4) along *= MASS_PER_DEGREE;
  if (way.slot != 4 && body->direction == 4) along /= MASS_PER_DEGREE;
  return along;
}

const _MOTION *coil_source_motion(const _FIELD_SOURCE *s) {
  const _EXTERNAL_FIELD *f = s->type == SOURCE_COIL ? s->field.external : nullptr;
  if (f == nullptr || f->motion_id == 0) return nullptr;
  if (f->motion != nullptr) return f->motion;
  // Before pre-processing resolves it: the motion of its MOTIN_ID.
  for (int i = 0; i < no_motions && motions != nullptr; ++i)
    if (motions[i].motion_id == f->motion_id) return &motions[i];
  return nullptr;
}

std::vector<CoilMotionGroup> coil_motion_groups(const _DYNAMIC_MOTION *body) {
  std::vector<CoilMotionGroup> groups;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _MOTION *m = coil_source_motion(field_sources.data[k]);
    if (m == nullptr || m == global_motion) continue;
    const int slot = slot_driven_by(m, body);
    if (slot == 0) continue;
    const CoilMotionGroup g{body, slot, turning_axis(m, slot)};
    bool known = false;
    for (const CoilMotionGroup &h : groups) known = known || (h.slot == g.slot && h.axis == g.axis);
    if (!known) groups.push_back(g);
  }
  return groups;
}

bool coil_in_group(const _FIELD_SOURCE *s, const CoilMotionGroup &group) {
  const _MOTION *m = coil_source_motion(s);
  if (m == nullptr || m == global_motion) return false;
  const int slot = slot_driven_by(m, group.body);
  return slot == group.slot && turning_axis(m, slot) == group.axis;
}

// The magnetization of the solution whose force the moved coils take, as
// dipoles (magnetization_dipoles_of_solution), and its field at a point.
static std::vector<double> mesh_dipoles;
static void field_of_mesh_dipoles(double *point, double *B) { add_field_of_dipoles(mesh_dipoles, point, B); }

// Adds the J x B force of the coils outside a group on the group's coils
// (and, for a turn, their moment) to f and T; with mesh_field, in that
// field and the mesh's magnetization's together.
static void add_force_of_other_coils(const CoilMotionGroup &group, const double *amplitudes, double f[3],
                                     double T[3], bool mesh_field = false) {
  double g[3], m[3] = {0.0, 0.0, 0.0};
  coil_force_from_other_coils(
      [](const _FIELD_SOURCE *s, const void *context) {
        return coil_in_group(s, *static_cast<const CoilMotionGroup *>(context));
      },
      &group, amplitudes, g, group.slot == 4 ? m : nullptr, mesh_field ? field_of_mesh_dipoles : nullptr);
  for (int c = 0; c < 3; ++c) f[c] += g[c], T[c] += m[c];
}

bool moved_coils_share_the_mesh(const _DYNAMIC_MOTION *body) {
  const std::vector<CoilMotionGroup> groups = coil_motion_groups(body);
  if (groups.size() > 1) return true;
  for (int k = 0; k < field_sources.no_field_sources && !groups.empty(); ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type == SOURCE_COIL && !coil_in_group(s, groups[0])) return true;
  }
  return false;
}

bool body_moves_coil_sources(const _DYNAMIC_MOTION *body) {
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _MOTION *m = coil_source_motion(field_sources.data[k]);
    if (m != nullptr && m != global_motion && motion_driven_by(m, body)) return true;
  }
  return false;
}

void magnetic_force_in_motion_region(_DYNAMIC_MOTION *body, double *x, double time, const double *step_sources,
                                     double frame_time, const double *const *group_sources) {
  solution = x;
  // The coils' amplitudes and summed source potentials of this solution: the
  // field of a reduced region holds them.
  std::vector<double> amplitudes(static_cast<size_t>(field_sources.no_field_sources > 0 ? field_sources.no_field_sources : 1));
  coil_amplitudes_of_solution(time, x, amplitudes.data());
  std::vector<double> source(static_cast<size_t>(no_source_variables > 0 ? no_source_variables : 1), 0.0);
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (s->type != SOURCE_COIL || s->field.external == nullptr || s->field.external->A_source == nullptr) continue;
    for (int i = 0; i < no_source_variables; ++i) source[static_cast<size_t>(i)] += amplitudes[k] * s->field.external->A_source[i];
  }
  MagneticForceField field{x, no_source_variables > 0 ? source.data() : nullptr, amplitudes.data()};
  if (step_sources != nullptr && Direct_Current != 0) {
    field.A_source = step_sources;
    field.eddy_currents = true;
  }
  double f[3] = {0, 0, 0}, T[3] = {0, 0, 0};
  if (field.eddy_currents && body_moves_coil_sources(body)) {
    // The body carries COIL sources past conductors: the form's eddy
    // currents have no field in the model, so their force on the carried
    // coils is the reaction of the conductors' J x B force in the carried
    // coils' field (the group's sources hold theirs alone), equal and
    // opposite (closed currents), torque too. The other coils push the
    // carried ones by the J x B force of the carried currents in their
    // field, and turn a group that turns by that force's moment (both about
    // the origin). Each group of the body's coils moves its own way with
    // the body's position q: the body takes dW/dq at fixed currents, the
    // sum of each group's force along its axis (dx/dq = 1 m per unit of q)
    // or moment about its axis (dphi/dq = 1 degree per unit of q), the
    // other coils being those outside the group (the body's other groups
    // move against it). A body that turns counts its force per radian, as
    // its mass per degree holds it.
    double generalized = 0.0;
    const std::vector<CoilMotionGroup> groups = coil_motion_groups(body);
    for (size_t k = 0; k < groups.size(); ++k) {
      const CoilMotionGroup &group = groups[k];
      if (group_sources != nullptr && group_sources[k] != nullptr) field.A_source = group_sources[k];
      else field.A_source = step_sources;
      double fg[3] = {0, 0, 0}, Tg[3] = {0, 0, 0};
      {
        const GlobalMotionAt middle(std::isnan(frame_time) ? time : frame_time);
        calculate_force_in_a_region(every_material_region(), fg, Tg, nullptr, &field);
      }
      for (int c = 0; c < 3; ++c) fg[c] = -fg[c], Tg[c] = -Tg[c];
      add_force_of_other_coils(group, amplitudes.data(), fg, Tg);
      generalized += work_per_unit_position(body, BodyWay{group.slot, group.axis}, fg, Tg);
    }
    // A body that also drives the global motion carries the mesh: its
    // MAT_IDS materials' force (their conductors' J x B in the coils' field)
    // along the global motion's axis or its moment about the turn's axis.
    const int global_slot = calculation.coil_motion == 1 ? slot_driven_by(global_motion, body) : 0;
    if (global_slot != 0 && body->motion_type == 0 && body->region != nullptr) {
      field.A_source = step_sources;
      calculate_force_in_a_region(body->region, f, T, nullptr, &field);
      generalized += work_per_unit_position(body, BodyWay{global_slot, turning_axis(global_motion, global_slot)}, f, T);
    }
    body->force = generalized * body->region_factor;
    return;
  } else if (body->motion_type == 0) {
    // A body of several ways takes the work per unit of its position of
    // each way's part: its materials that the way's motions carry.
    bool by_ways = false;
    double generalized = 0.0;
    if (potential_form_coil_body(body)) {
      // The body carries COIL sources: each group of them that moves the
      // same way takes the J x B force of its currents in the field of the
      // coils outside it (its own field sums to no force on a rigid group)
      // and the force of the mesh's magnetization and currents on it. That
      // one is the reaction of the force on the magnetic and conducting
      // materials in the solved field: their force is the coils' force on
      // them, all of it the group's where the group holds every COIL source
      // (input refuses other cases with such materials). The body takes
      // dW/dq at fixed currents: each group's force along its axis or
      // moment about its axis, per unit of its position.
      by_ways = true;
      // Beside other coils, or moved in several groups, each group takes
      // the force of the mesh's magnetization as the J x B of its currents
      // in that magnetization's field where its windings stand (added to
      // the other coils' field there), which splits between the coil sets
      // as the reaction does not (input refuses conductors there).
      const bool shared = moved_coils_share_the_mesh(body);
      if (shared) magnetization_dipoles_of_solution(x, field.A_source, mesh_dipoles);
      for (const CoilMotionGroup &group : coil_motion_groups(body)) {
        double fg[3] = {0, 0, 0}, Tg[3] = {0, 0, 0};
        if (active_region != nullptr && !shared) {
          calculate_force_in_a_region(active_region, fg, Tg, nullptr, &field);
          for (int c = 0; c < 3; ++c) fg[c] = -fg[c], Tg[c] = -Tg[c];
        }
        add_force_of_other_coils(group, amplitudes.data(), fg, Tg, shared);
        generalized += work_per_unit_position(body, BodyWay{group.slot, group.axis}, fg, Tg);
      }
      if (shared) {
        mesh_dipoles.clear();
        mesh_dipoles.shrink_to_fit();
      }
    }
    for (const WayRegion &w : way_regions) {
      if (w.body != body) continue;
      by_ways = true;
      double fw[3] = {0, 0, 0}, Tw[3] = {0, 0, 0};
      if (w.region->NO_MAT_IDS > 0) calculate_force_in_a_region(w.region, fw, Tw, nullptr, &field);
      generalized += work_per_unit_position(body, w.way, fw, Tw);
    }
    if (by_ways) {
      body->force = generalized * body->region_factor;
      return;
    }
    if (body->region != nullptr) calculate_force_in_a_region(body->region, f, T, nullptr, &field);
    // A sliding run's body whose other motions move no rotor mesh: its
    // materials move along (or about) its rotor meshes' way alone.
    if (calculation.sliding_motion != 0 && body_ways(body).size() > 1) {
      BodyWay way{0, nullptr};
      body->force = sliding_way_of_materials(body, &way) ? work_per_unit_position(body, way, f, T) * body->region_factor
                                                          : 0.0;
      return;
    }
    // The direct-current form's body that carries the mesh and moves no
    // COIL source: its other motions move nothing, so the work per unit of
    // its position is its materials' force along (or moment about) the
    // global motion's way.
    const int global_slot = calculation.coil_motion == 1 ? slot_driven_by(global_motion, body) : 0;
    if (Direct_Current != 0 && global_slot != 0 && body_ways(body).size() > 1) {
      body->force = work_per_unit_position(body, BodyWay{global_slot, turning_axis(global_motion, global_slot)}, f, T) *
                    body->region_factor;
      return;
    }
  } else {
    // The force on every rotor mesh that the body moves (the first alone in
    // the common case of one rotor mesh): the nodal force on the elements
    // along the faces, or the J x B force of the rotor's eddy currents and
    // of the currents of its conductor sources (a source that a circuit or
    // a network drives carries the current of this solution, its amplitude
    // being the step's supply value meanwhile; the others their amplitudes
    // of the step).
    std::vector<std::pair<_FIELD_SOURCE *, double>> kept;
    for (int k = 0; body->force_type != 0 && k < field_sources.no_field_sources; ++k) {
      _FIELD_SOURCE *s = field_sources.data[k];
      if (s->type != SOURCE_ELMCUR && s->type != SOURCE_SDEFCOIL && s->type != SOURCE_PHICOIL &&
          s->type != SOURCE_DCCURR)
        continue;
      double I = 0.0;
      if (!driven_amplitude_of_solution(s, time, x, &I)) continue;
      kept.emplace_back(s, s->amplitude);
      s->amplitude = I;
    }
    auto rotor_force = [&](unsigned meshes, double *fr, double *Tr) {
      if (body->force_type == 0) {
        calculate_force_in_rotor_meshes(meshes, fr, Tr, &field);
        return;
      }
      // A DCCURR part's current is its conductivity times its field; the
      // solve phase keeps the material's own conductivity meanwhile.
      const DCCurrentSigmaLoan sigma;
      calculate_force_J_B_in_rotor_meshes(meshes, fr, Tr);
    };
    // A body whose rotor meshes move several ways takes the work per unit
    // of its position of each way's meshes (their force along the way's
    // axis or moment about it; a way that moves no rotor mesh adds none).
    const std::vector<BodyWay> ways = body_ways(body);
    if (ways.size() > 1) {
      double generalized = 0.0;
      for (const BodyWay &way : ways) {
        const unsigned meshes = rotor_meshes_moved_along(body, way);
        if (meshes == 0) continue;
        double fw[3] = {0, 0, 0}, Tw[3] = {0, 0, 0};
        rotor_force(meshes, fw, Tw);
        generalized += work_per_unit_position(body, way, fw, Tw);
      }
      for (auto &[s, a] : kept) s->amplitude = a;
      body->force = generalized * body->region_factor;
      return;
    }
    rotor_force(rotor_meshes_moved_by(body), f, T);
    for (auto &[s, a] : kept) s->amplitude = a;
  }
  body->force = force_along_direction(body, f, T) * body->region_factor;
}
