// Unknowns of the node-potential analyses: one scalar unknown (potential or
// temperature) per free mesh node, given numbers for prescribed values, one
// shared unknown per floating conductor; and the sparsity profile over them.
#pragma once

struct _FIELD_SOURCES;
struct _MATRIX_PROFILE;
struct _V_ELEMENT;

// Electrostatic and current-flow runs: numbers the unknowns (PHI_NODE) and
// the given values (PHI_NODE_GIVEN, no_given_potentials) on the node lists
// and the sources' own lists; returns the number of unknowns. A POTNODE node
// number that names no node of the mesh (or of its surface) stops the run.
int define_unknowns_electro_static(_FIELD_SOURCES sources);
// Heat-conduction runs: given-temperature surfaces, heat-transfer surface
// nodes (each its own unknown), then the free volume nodes.
int define_unknowns_thermal_static(_FIELD_SOURCES sources);
// Fill a profile created with no_unknowns rows whose type the caller set.
void set_global_matrix_profile_electro_static(_MATRIX_PROFILE *p);
void set_global_matrix_profile_thermal_static(_MATRIX_PROFILE *p);
// 1 when the element takes part in the run's stiffness matrix: in
// current-flow runs only elements whose material conducts.
int node_potential_element_used(const _V_ELEMENT *e);
