// The grids of the regular meshes over the run's nodes and edges: for every
// node and edge of a moving conductor its layer and column, the material
// links, the up-wind factor of an element, the listing, and the text file
// "regular_mesh_pot" of the meshes' edge potentials.
#pragma once
#include <cstdio>
#include <vector>

struct REGULAR_MESHES;
struct _REGULAR_MESH;
struct _V_ELEMENT;
struct _MAT_PROPERTY;

// Points each listed material to its mesh (the later mesh wins); an unknown
// id stops the run.
void set_regular_mesh_in_mat_properties();
// Builds the grids of every mesh over the global nodes, edges and elements
// and lists each in the check file. A node whose layer falls outside the
// mesh stops the run naming it.
void create_regular_mesh();
// Meshes that share a base node are conductors in contact. At one speed
// they are one body and every edge keeps its unknown; at different speeds,
// unless the upwind terms are formed in the fixed frame (FIXED_COORDINATE),
// the parallel edges of the shared columns are taken out of the unknowns
// (A = 0 along the motion on the contact), and so are a moving mesh's
// parallel edges whose two nodes a conductor at rest holds. Meshes of
// different layer counts in contact stop the run naming the node.
void set_contacting_pararell_edge_in_regular_mesh(REGULAR_MESHES *meshes);
// Decided from the elements of the current mesh model alone, right after
// its topology is built: two regular meshes of different layer counts whose
// conductors share a node, or of different speeds in a run that cannot
// solve their contact, stop the run naming the meshes, their materials, the
// node and why.
void refuse_regular_meshes_in_contact(const REGULAR_MESHES *meshes);
// velocity / pitch of the element's mesh, 0 outside regular meshes.
double get_delta_time_inverse(const _V_ELEMENT *element);
// |velocity / pitch| of the element's mesh over the largest of all meshes:
// the common weight of the moving-frame node rows (current balances) of
// meshes of different speeds; 1 outside regular meshes and in a run whose
// meshes move at one speed.
double regular_mesh_node_row_weight(const _V_ELEMENT *element);
// Whether the element is of a conductor at rest (no regular mesh, or one at
// VELOCITY 0) joined
// through shared nodes, directly or through other such conductors, to a
// moving regular mesh (found by set_contacting_pararell_edge_in_regular_mesh).
bool regular_mesh_rest_contact(const _V_ELEMENT *element);
// 1 / the largest |velocity / pitch| of all meshes: the weight of the node
// rows of such conductors at rest in the moving-frame form (1 without
// moving meshes).
double regular_mesh_rest_row_weight();
// 1 when the element's material is one of the mesh's.
int in_regular_mesh_region(const _V_ELEMENT *element, const _REGULAR_MESH *mesh);
void print_regular_mesh(FILE *stream, const _REGULAR_MESH *mesh);
void free_regular_mesh(_REGULAR_MESH *mesh);
// Writes the meshes' edge potentials (solution component n-1 of unknown n)
// to "regular_mesh_pot", replacing it.
void output_regular_mesh_potential(const double *solution);
// Reads "regular_mesh_pot" into the A unknowns of the meshes' edges, repeated
// multi times along each mesh. A file whose counts do not fit the meshes
// (multi x its layers must make the mesh's) stops the run naming it.
void input_regular_mesh_potential(double *solution, int multi);
