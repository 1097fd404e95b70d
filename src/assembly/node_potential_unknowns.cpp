/*
 * Numbers the scalar unknowns and the prescribed values of a node-potential run and builds the
 * sparsity profile from those numbers. The numbers are kept on the potential lists of the nodes
 * and sources, and the profile functions read them back from the nodes, so a define function has
 * to run first. Two byte arrays indexed by node steer the numbering: held keeps a node out of the
 * volume pass, claimed lets the first surface in source order win. Unknowns are counted in N and
 * given values in no_given_potentials.
 */
#include "assembly/node_potential_unknowns.h"

#include <algorithm>
#include <vector>

#include "assembly/matrix_profile.h"
#include "assembly/node_potential_elements.h"
#include "boundary/boundary_conditions_reader.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "dofs/variables.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "sources/field_sources.h"
#include "sources/node_potential_sources.h"

namespace {

// The volume pass gives no unknown to a node with Bn0 set, or to one on the far boundary while
// far_boundary_condition is 0.
bool is_free(const _NODE *n) {
  return n->Bn0 == 0 && ((n->state & NODE_STATE_FAR_BOUNDARY) == 0 || far_boundary_condition != 0);
}

bool has_type(const _POTENTIAL *p, _VARIABLE_TYPE t) {
  for (int k = 0; k < potential_count(p); ++k)
    if (p->variables[k].type == t) return true;
  return false;
}

// Valid just for nodes inside the global nodes array; the result indexes held and claimed.
inline int node_index(const _NODE *n) { return static_cast<int>(n - nodes); }

template <class F>
void for_each_surface_element(int surface_id, F f) {
  for (int k = 0; k < no_input_s_elements; ++k)
    if (input_s_elements[k].property_id == surface_id) f(&input_s_elements[k]);
}

// A surface element all of whose edges lie on the outer boundary or on Bn0
// planes: the surface is the boundary of a conductor cut out of the mesh.
bool on_boundary(const _S_ELEMENT *s) {
  // Without an edge table nothing proves that the element lies on the boundary, so it counts as
  // inside.
  if (s->edges == nullptr) return false;
  for (int k = 0; k < s->type->no_edges; ++k)
    if (s->edges[k] == nullptr || (s->edges[k]->flags & (EDGE_FLAG_FAR_BOUNDARY | EDGE_FLAG_BN0)) == 0) return false;
  return true;
}

// The node of a POTNODE entry: by mesh node number, or the first node with
// that number among the surface's elements. None stops the run.
_NODE *locate(const _FIELD_SOURCE *s, const _ELECTRIC_POTENTIAL_NODE *d, int node_id) {
  _NODE *found = nullptr;
  if (d->surface_mat_id == 0) {
    // The node array is sorted by number.
    _NODE *end = nodes + no_nodes;
    // lower_bound gives the first number not below node_id, so equality must be tested afterwards:
    // with nodes 2, 5, 9 a search for 6 stops at 9, which is rejected.
    _NODE *at = std::lower_bound(nodes, end, node_id, [](const _NODE &n, int id) { return n.number < id; });
    if (at != end && at->number == node_id) found = at;
  } else {
    for (int k = 0; k < no_input_s_elements && found == nullptr; ++k) {
      _S_ELEMENT *e = &input_s_elements[k];
      if (e->property_id != d->surface_mat_id) continue;
      for (int i = 0; i < e->type->no_nodes; ++i)
        if (e->nodes[i]->number == node_id) {
          found = e->nodes[i];
          break;
        }
    }
  }
  if (found == nullptr) {
    if (d->surface_mat_id == 0)
      error_message("**** POTNODE series ID %d: node %d is not in the mesh. Job stops. ****\n", s->SERIES_NO, node_id);
    else
      error_message("**** POTNODE series ID %d: node %d is not on surface %d. Job stops. ****\n", s->SERIES_NO,
                    node_id, d->surface_mat_id);
    EXIT(1);
  }
  return found;
}

// Gives every still unclaimed node of the surface the variable (type, no).
void claim_surface_nodes(int surface_id, _VARIABLE_TYPE type, int no, std::vector<unsigned char> &claimed,
                         unsigned state_mark = 0) {
  for_each_surface_element(surface_id, [&](_S_ELEMENT *e) {
    for (int i = 0; i < e->type->no_nodes; ++i) {
      _NODE *n = e->nodes[i];
      // Neighbouring elements share nodes and surfaces can meet, so without this test a node would
      // receive a second variable. The first surface in source order keeps the node.
      if (claimed[node_index(n)]) continue;
      n->potential = add_variable_to_potential(n->potential, no, 1.0, type, nullptr);
      n->state |= state_mark;
      claimed[node_index(n)] = 1;
    }
  });
}

void volume_pass(int &N, const std::vector<unsigned char> &held, bool thermal) {
  for (int k = 0; k < no_v_elements; ++k) {
    _V_ELEMENT *e = &v_elements[k];
    if (!thermal && !node_potential_element_used(e)) continue;
    for (int i = 0; i < e->type->no_nodes; ++i) {
      _NODE *n = e->nodes[i];
      // In electric runs held covers the prescribed nodes, because their given numbers are added
      // after this pass. In thermal runs the given numbers are already there and the type test
      // catches them.
      if (held[node_index(n)] || !is_free(n) || has_type(n->potential, PHI_NODE_GIVEN)) continue;
      N = define_unknowns_to_node(n, N, PHI_NODE);
    }
  }
}

void add_element_connections(_NODE *const *element_nodes, int count, _CONNECTION_VECTOR *c,
                             _LINKED_LIST_INT *lists) {
  // c is reused from element to element and must be emptied first. Given values stay out of the
  // pattern because PHI_NODE alone is collected.
  reset_connection(c);
  for (int i = 0; i < count; ++i) add_connection(element_nodes[i]->potential, PHI_NODE, c);
  symmetric_put_numbers_in_list(c, lists);
}

void node_potential_profile(_MATRIX_PROFILE *p, bool thermal) {
  _CONNECTION_VECTOR *c = create_connection_vector(54);
  _LINKED_LIST_INT *lists = begin_profile_lists(p->n);
  for (int k = 0; k < no_v_elements; ++k) {
    const _V_ELEMENT *e = &v_elements[k];
    // Has to be the same test as in volume_pass, so that the pattern covers the elements whose
    // nodes were numbered.
    if (!thermal && !node_potential_element_used(e)) continue;
    add_element_connections(e->nodes, e->type->no_nodes, c, lists);
  }
  if (thermal)
    for (int k = 0; k < no_input_s_elements; ++k) {
      const _S_ELEMENT *s = &input_s_elements[k];
      if (heat_transfer_of_surface(s->property_id) != nullptr)
        add_element_connections(s->nodes, s->type->no_nodes, c, lists);
    }
  set_profile_index(p, lists);
  end_profile_lists(&lists);
  free_connection_vector(&c);
}

}  // namespace

int node_potential_element_used(const _V_ELEMENT *e) {
  if (calculation.thermal_static != 0) return 1;
  return node_potential_coefficient(e) != nullptr ? 1 : 0;
}

int define_unknowns_electro_static(_FIELD_SOURCES) {
  // held: nodes whose value is prescribed or shared by a conductor, which
  // the volume pass passes over; claimed: nodes an EPOTSUF surface took.
  std::vector<unsigned char> held(static_cast<size_t>(no_nodes), 0), claimed(static_cast<size_t>(no_nodes), 0);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (_ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s)) {
      // Flag and area are rebuilt from scratch, since the loop below can set the flag but not
      // clear it, and adds to the area.
      d->flags &= static_cast<unsigned char>(~EPOTSUF_FLOATING);
      d->area = 0.0;
      for_each_surface_element(d->surface_mat_id, [&](_S_ELEMENT *e) {
        // One element on the boundary is enough to make the whole surface a floating conductor.
        if (d->pot_or_charge == 0 && on_boundary(e)) d->flags |= EPOTSUF_FLOATING;
        d->area += area_of_surface_element(e);
      });
    }
  }
  // Given surfaces and floating conductors hold their nodes.
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (const _ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s)) {
      // A charge surface that does not float leaves its nodes to the volume pass as ordinary
      // unknowns.
      if (d->pot_or_charge == 0 && (d->flags & EPOTSUF_FLOATING) == 0) continue;
      for_each_surface_element(d->surface_mat_id, [&](_S_ELEMENT *e) {
        for (int k = 0; k < e->type->no_nodes; ++k) held[node_index(e->nodes[k])] = 1;
      });
    } else if (const _ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s)) {
      // A wrong node number stops the run here, before any number is given out.
      for (int k = 0; k < d->no_potential_nodes; ++k) held[node_index(locate(s, d, d->potential_nodes[k].node_id))] = 1;
    }
  }
  int N = 0;
  volume_pass(N, held, false);
  no_given_potentials = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (_ELECTRIC_POTENTIAL_SURFACE *d = electric_potential_surface(s)) {
      if (d->pot_or_charge != 0) {
        const int g = ++no_given_potentials;
        d->potential = add_variable_to_potential(d->potential, g, 1.0, PHI_NODE_GIVEN, nullptr);
        claim_surface_nodes(d->surface_mat_id, PHI_NODE_GIVEN, g, claimed);
      } else if (d->flags & EPOTSUF_FLOATING) {
        // All nodes claimed here carry the same number c, which forces one common potential. With
        // 100 volume unknowns the first floating conductor becomes 101 and the second 102.
        const int c = ++N;
        d->potential = add_variable_to_potential(d->potential, c, 1.0, PHI_NODE, nullptr);
        claim_surface_nodes(d->surface_mat_id, PHI_NODE, c, claimed);
      }
    } else if (_ELECTRIC_POTENTIAL_NODE *d = electric_potential_node(s)) {
      for (int k = 0; k < d->no_potential_nodes; ++k) {
        _POTENTIAL_NODE &entry = d->potential_nodes[k];
        _NODE *n = locate(s, d, entry.node_id);
        entry.node = n;
        // A node held at 0 needs no given number: it keeps no unknown.
        if (entry.value == 0.0) continue;
        const int g = ++no_given_potentials;
        // The coefficient is the value itself, where surfaces use 1.0: an entry of 12 gives 12.0.
        entry.potential = add_variable_to_potential(entry.potential, g, entry.value, PHI_NODE_GIVEN, nullptr);
        // A node that already has a given value, from an earlier source or entry, keeps it; this
        // entry still holds its own number.
        if (!has_type(n->potential, PHI_NODE_GIVEN))
          n->potential = add_variable_to_potential(n->potential, g, entry.value, PHI_NODE_GIVEN, nullptr);
      }
    }
  }
  return N;
}

int define_unknowns_thermal_static(_FIELD_SOURCES) {
  std::vector<unsigned char> held(static_cast<size_t>(no_nodes), 0), claimed(static_cast<size_t>(no_nodes), 0);
  no_given_potentials = 0;
  int N = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _THERMAL_BOUNDARY_SURFACE *d = thermal_boundary_surface(field_sources.data[i]);
    if (d == nullptr) continue;
    if (d->type == 0) {
      const int g = ++no_given_potentials;
      _TEMPERATURE_GIVEN *t = d->data.temperature_given;
      t->potential = add_variable_to_potential(t->potential, g, 1.0, PHI_NODE_GIVEN, nullptr);
      claim_surface_nodes(d->surface_mat_id, PHI_NODE_GIVEN, g, claimed, NODE_STATE_TEMPERATURE);
    } else {
      for_each_surface_element(d->surface_mat_id, [&](_S_ELEMENT *e) {
        for (int k = 0; k < e->type->no_nodes; ++k) {
          _NODE *n = e->nodes[k];
          n->state |= NODE_STATE_THERMAL_SOURCE;
          held[node_index(n)] = 1;
          // Elements of the surface share nodes; the test keeps a node from being numbered again
          // when it is met a second time.
          if (!has_type(n->potential, PHI_NODE)) N = define_unknowns_to_node(n, N, PHI_NODE);
        }
      });
    }
  }
  // Runs last because it depends on held and on the given numbers set above, whatever the order of
  // the sources.
  volume_pass(N, held, true);
  return N;
}

void set_global_matrix_profile_electro_static(_MATRIX_PROFILE *p) { node_potential_profile(p, false); }

void set_global_matrix_profile_thermal_static(_MATRIX_PROFILE *p) { node_potential_profile(p, true); }
