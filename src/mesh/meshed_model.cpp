/*
 * Builds the chain of mesh models and provides the operations that later passes use on it. The
 * models lie in one block in order of mesh number, so they can be reached either through their
 * next links or by index from global_model, and the motion lookups depend on the latter. The
 * global arrays and counts are a view: get_global_mesh points them at the models' own storage
 * without copying. The remaining functions test node positions, keep the periodic-partner lists,
 * gather the special surface elements and shift rotor numbers clear of the preceding mesh.
 */
#include "mesh/meshed_model.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/blocked_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "mesh/cyclic.h"
#include "mesh/element_type_access.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"

_MESHED_MODEL *global_model = nullptr;
_MESHED_MODEL *stator_model = nullptr;
_MESHED_MODEL *rotor_model = nullptr;
_NODE *nodes = nullptr;
_EDGE *edges = nullptr;
_V_ELEMENT *v_elements = nullptr;
_S_ELEMENT *s_elements = nullptr;
_S_ELEMENT *input_s_elements = nullptr;
_GAP_ELEMENT *gap_elements = nullptr;
int no_nodes = 0, no_edges = 0, no_v_elements = 0, no_s_elements = 0, no_input_s_elements = 0;
int no_gap_elements = 0, no_impedance_elements = 0, no_thin_conductor_elements = 0;
_NODE **coincident_nodes = nullptr;
int no_coincident_nodes = 0;

_MESHED_MODEL *set_meshed_model() {
  // The mesh number of a model has three bits: eight models at most.
  if (number_of_meshes < 1 || number_of_meshes > MAX_NUMBER_OF_MESHES) {
    error_message("**** Number of meshes %d is not in the range 1 to %d ****\n", number_of_meshes,
                  MAX_NUMBER_OF_MESHES);
    EXIT(1);
  }
  // One block for all models: its index equals the mesh number, which the motion lookups use
  // directly.
  _MESHED_MODEL *models = static_cast<_MESHED_MODEL *>(CALLOC(number_of_meshes, sizeof(_MESHED_MODEL), "global_model"));
  _MESHED_MODEL *first = &models[0];
  first->next = nullptr;
  first->mesh_no = 0;
  first->motion = motion_of_mesh(0);
  // Without sliding motion the chain consists of the first model alone.
  if (calculation.sliding_motion != 1) {
    first->name = const_cast<char *>("Global Mesh");
  } else {
    first->name = const_cast<char *>("Stator Mesh");
    stator_model = first;
    for (int i = 1; i < number_of_meshes; i++) {
      _MESHED_MODEL *m = &models[i];
      // Overwritten on each turn, so after the loop it points to the last rotor.
      rotor_model = m;
      models[i - 1].next = m;
      m->name = static_cast<char *>(CALLOC(20, 1, "global_model"));
      snprintf(m->name, 20, "Rotor Mesh%d", i & 7);
      m->next = nullptr;
      m->mesh_no = static_cast<unsigned char>(i & 7);
      m->motion = motion_of_mesh(i);
    }
  }
  global_model = first;
  return first;
}

void meshed_model_free(_MESHED_MODEL *model) {
  if (model == nullptr) return;
  FREE(&model->nodes, "meshed_model->nodes");
  FREE(&model->edges, "meshed_model->edges");
  FREE(&model->v_elements, "meshed_model->v_elements");
  FREE(&model->s_elements, "meshed_model->s_elements");
  FREE(&model, "meshed_model");
}

// The array pointers come from the given model, but the counts add up that model and all those
// behind it. Passing the head of the chain therefore covers the whole run.
void get_global_mesh(_MESHED_MODEL *model) {
  nodes = model->nodes;
  edges = model->edges;
  v_elements = model->v_elements;
  s_elements = model->s_elements;
  input_s_elements = model->input_s_elements;
  // The models' arrays lie one after the other (as "mesh_data" is read
  // back); a model without gap elements holds no gap array, so the run's
  // gap elements start at the first model that has some.
  gap_elements = nullptr;
  for (_MESHED_MODEL *m = model; m != nullptr && gap_elements == nullptr; m = m->next)
    if (m->no_gap_elements > 0) gap_elements = m->gap_elements;
  no_nodes = no_edges = no_v_elements = no_s_elements = no_input_s_elements = 0;
  no_impedance_elements = no_thin_conductor_elements = no_gap_elements = 0;
  for (_MESHED_MODEL *m = model; m != nullptr; m = m->next) {
    no_nodes += m->no_nodes;
    no_edges += m->no_edges;
    no_v_elements += m->no_v_elements;
    no_s_elements += m->no_s_elements;
    no_input_s_elements += m->no_input_s_elements;
    no_impedance_elements += m->no_impedance_elements;
    no_thin_conductor_elements += m->no_thin_conductor_elements;
    no_gap_elements += m->no_gap_elements;
  }
}

// The mesh number comes from the node's state word, which must be set before this is called.
_MOTION *get_motion_of_node(_NODE *node) { return global_model[mesh_no_of_node(node)].motion; }

_MOTION *get_motion_of_element(_V_ELEMENT *element) { return global_model[mesh_no_of_element(element)].motion; }

// Gives the motion of the other side: rotor nodes get that of model 0, and nodes of mesh 0 get
// that of model 1. A second model must exist.
_MOTION *get_stator_motion_of_node(_NODE *node) {
  return mesh_no_of_node(node) != 0 ? global_model[0].motion : global_model[1].motion;
}

int node_on_axis(_NODE *node) {
  // Compares the squared distance from the z axis with the squared tolerance, which avoids a
  // square root.
  return node->x * node->x + node->y * node->y < distance_for_judgement2 ? 1 : 0;
}

int node_on_line(_NODE *node, LINE *line, int mode) {
  const MY_POINT *p1 = &line->p1, *p2 = &line->p2;
  // Starts the line at the point nearer the origin. The order matters in this mode because the
  // sign of the projection is used below.
  if (mode != 0) {
    double r1 = p1->x * p1->x + p1->y * p1->y + p1->z * p1->z;
    double r2 = p2->x * p2->x + p2->y * p2->y + p2->z * p2->z;
    if (r2 < r1) {
      const MY_POINT *t = p1;
      p1 = p2;
      p2 = t;
    }
  }
  double ax = p2->x - p1->x, ay = p2->y - p1->y, az = p2->z - p1->z;
  double bx = node->x - p1->x, by = node->y - p1->y, bz = node->z - p1->z;
  // With a along the line and b from p1 to the node, ab * ab / aa is the squared length of b's
  // projection on the line.
  double aa = ax * ax + ay * ay + az * az;
  double bb = bx * bx + by * by + bz * bz;
  double ab = ax * bx + ay * by + az * bz;
  // By Pythagoras this is the squared perpendicular distance. For p1 = (0,0,0), p2 = (2,0,0) and a
  // node at (1,0.1,0), aa = 4, bb = 1.01 and ab = 2, giving 1.01 - 1 = 0.01. The line is
  // unbounded, so nodes beyond either point can match. The two points must differ, since aa is a
  // divisor.
  if (mode == 0) return bb - ab * ab / aa < distance_for_judgement2 ? 1 : 0;
  // Length of b minus its signed projection: zero on the ray from p1 through p2, but large behind
  // p1. With p1 at the origin and p2 = (2,0,0), a node at (-1,0,0) gives 1 - (-2) / 2 = 2.
  return std::sqrt(bb) - ab / std::sqrt(aa) < distance_for_judgement2 ? 1 : 0;
}

void add_cyclic_node_index(_NODE *node, _NODE *partner, int condition_index, int direction, int append) {
  condition_index &= 3;
  if (node->cyclic == nullptr)
    node->cyclic = static_cast<_NODE_CYCLICS *>(get_element_from_blocked_array(cyclics_block_list, 1));
  _NODE_CYCLICS *list = node->cyclic;
  // Without append a node keeps one partner per condition: the first one stays and later calls are
  // ignored, whatever their direction.
  if (!append) {
    for (int i = 0; i < list->no_entries; i++)
      if ((list->entries[i].code & 3) == condition_index) return;
  }
  int n = list->no_entries;
  // Entries must lie side by side to be indexed, so growing the list takes a new run of n + 1
  // slots and copies the old ones over.
  _NODE_CYCLIC *entries = static_cast<_NODE_CYCLIC *>(get_element_from_blocked_array(cyclic_block_list, n + 1));
  for (int i = 0; i < n; i++) entries[i] = list->entries[i];
  entries[n].node = partner;
  // Packs condition and direction into one byte: condition 2 with direction 1 gives 2 | 4 = 6.
  entries[n].code = static_cast<unsigned char>(condition_index | ((direction & 1) << 2));
  list->entries = entries;
  list->no_entries = n + 1;
}

void add_cyclic_node(_NODE *node, _NODE *partner, _CYCLIC *condition, int direction, int append) {
  add_cyclic_node_index(node, partner, static_cast<int>(condition->number), direction, append);
}

_NODE *get_cyclic_node(_NODE *node, int condition_index, int direction) {
  // Directions 0 and 1 must match the stored bit, while 2 accepts either. The first matching entry
  // wins, so the order of adding matters when a condition has several partners.
  if (direction < 0 || direction > 2) return nullptr;
  _NODE_CYCLICS *list = node->cyclic;
  if (list == nullptr) return nullptr;
  for (int i = 0; i < list->no_entries; i++) {
    unsigned char code = list->entries[i].code;
    if ((code & 3) != (condition_index & 3)) continue;
    if (direction == 2 || ((code >> 2) & 1) == direction) return list->entries[i].node;
  }
  return nullptr;
}

void set_cyclic_node(_NODE *node, _NODE *partner, int) {
  // Replaces any list the node had by a single entry with condition 0 and direction 0; the third
  // argument has no effect.
  _NODE_CYCLICS *list = static_cast<_NODE_CYCLICS *>(get_element_from_blocked_array(cyclics_block_list, 1));
  list->entries = static_cast<_NODE_CYCLIC *>(get_element_from_blocked_array(cyclic_block_list, 1));
  list->entries[0].node = partner;
  list->entries[0].code = 0;
  list->no_entries = 1;
  node->cyclic = list;
}

void set_s_region(_MESHED_MODEL *model) {
  int impedance = 0, thin = 0, gaps = 0;
  for (int i = 0; i < model->no_input_s_elements; i++) {
    _S_ELEMENT *s = &model->input_s_elements[i];
    // Surface elements without a resolved surface material take no part in the counts, whatever
    // their property type.
    if (s->property == nullptr) continue;
    if (s->property_type == S_ELEMENT_IMPEDANCE) impedance++;
    else if (s->property_type == S_ELEMENT_THIN_CONDUCTOR) thin++;
    else if (s->property_type == S_ELEMENT_GAP) gaps++;
  }
  model->no_impedance_elements = impedance;
  model->no_thin_conductor_elements = thin;
  _GAP_ELEMENT *array = nullptr;
  if (gaps > 0) {
    array = static_cast<_GAP_ELEMENT *>(CALLOC(gaps, gap_element_record_size(), "gap_elements->elements"));
    int k = 0;
    for (int i = 0; i < model->no_input_s_elements; i++) {
      _S_ELEMENT *s = &model->input_s_elements[i];
      // This test must select exactly the elements counted as gaps above, or k would run past the
      // array or leave records unfilled.
      if (s->property != nullptr && s->property_type == S_ELEMENT_GAP)
        set_gap_element_surface(array, k++, s);
    }
  }
  model->gap_elements = array;
  model->no_gap_elements = gaps;
  // Points the global node view at this model for the passes that follow; the other globals stay
  // as they are.
  nodes = model->nodes;
  no_nodes = model->no_nodes;
}

// The shift that puts a rotor's numbers above those of the mesh before it,
// in 64 bits; numbers shifted past the int range stop the run, naming the
// rotor mesh.
static int renumber_offset(int previous_max, int rotor_min, int rotor_max, const char *what, int mesh_no) {
  // Rounds the shift to whole thousands, so the original digits stay recognisable. A previous
  // maximum of 12345 and a rotor minimum of 1 give 12344 / 1000 * 1000 + 1000 = 13000, and the
  // rotor then starts at 13001. The result always exceeds the difference, so the ranges cannot
  // overlap.
  const long long offset = ((static_cast<long long>(previous_max) - rotor_min) / 1000) * 1000 + 1000;
  if (rotor_max + offset > INT_MAX) {
    error_message("**** Rotor mesh %d: its %s numbers, shifted by %lld above the largest %s number %d of the mesh "
                  "before it, would run past 2147483647: number the meshes lower. ****\n",
                  mesh_no, what, offset, what, previous_max);
    EXIT(1);
  }
  return static_cast<int>(offset);
}

void renumber_rotor_mesh(_MESHED_MODEL *previous, _MESHED_MODEL *rotor) {
  // Numbers are shifted only when the rotor does not already start above the previous mesh. With
  // several rotors, go through the chain in order, because each step relies on the previous
  // model's final maximum.
  if (previous->max_node_no >= rotor->min_node_no) {
    int offset =
        renumber_offset(previous->max_node_no, rotor->min_node_no, rotor->max_node_no, "node", (int)rotor->mesh_no);
    for (int i = 0; i < rotor->no_nodes; i++) rotor->nodes[i].number += offset;
    // Adds up the shift, so subtracting it from a node number gives the number before renumbering.
    rotor->node_no_offset += offset;
    rotor->min_node_no += offset;
    rotor->max_node_no += offset;
    if (check_file_open())
      fprintf(ffile_check->fp, "*** %d is added to node numbers of rotor mesh %d ***\n", offset, (int)rotor->mesh_no);
  }
  if (previous->max_element_no >= rotor->min_element_no) {
    int offset = renumber_offset(previous->max_element_no, rotor->min_element_no, rotor->max_element_no, "element",
                                 (int)rotor->mesh_no);
    // Volume and input surface elements share one number range, so both must move by the same
    // offset.
    for (int i = 0; i < rotor->no_v_elements; i++) rotor->v_elements[i].number += offset;
    for (int i = 0; i < rotor->no_input_s_elements; i++) rotor->input_s_elements[i].number += offset;
    rotor->element_no_offset += offset;
    rotor->min_element_no += offset;
    rotor->max_element_no += offset;
    if (check_file_open())
      fprintf(ffile_check->fp, "*** %d is added to element numbers of rotor mesh %d ***\n", offset,
              (int)rotor->mesh_no);
  }
}

void replaceVelementNode(_V_ELEMENT *element, _NODE *old_node, _NODE *new_node) {
  int n = v_element_type_no_nodes(element->type);
  // Checks all node slots without stopping at the first match, since a collapsed element may hold
  // the same node more than once. The element's edges are left alone.
  for (int i = 0; i < n; i++)
    if (element->nodes[i] == old_node) element->nodes[i] = new_node;
}
