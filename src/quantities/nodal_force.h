// Nodal force regions: sets of materials whose force and torque are the sums
// of the element force matrices over the elements that surround them, the
// surfaces whose nodal forces go to the force tables, and their input cards.
#pragma once
#include <cstdio>

struct _V_ELEMENT;
struct _NODE;
struct _MAT_PROPERTY;

// The force matrix of one element (one row per node of its type, N); the
// caller binds the solution through the context.
typedef void (*ELEMENT_FORCE_FUNCTION)(const _V_ELEMENT *element, void *context, double (*forces)[3]);
// Takes the force f (N, 3 global components) that one node gets from a gap
// layer or a thin conductor.
typedef void (*NODE_FORCE_SINK)(const _NODE *node, const double *f, void *context);

struct _NODAL_FORCE_REGION {
  int NO_MAT_IDS;
  int *mat_ids;                  // as read ("region->mat_ids")
  _MAT_PROPERTY **mats;          // resolved from mat_ids ("region->mats"); null until resolved
  unsigned no_integrated_elements;
  unsigned no_integrated_nodes;
  _V_ELEMENT **integrated_elements;  // ascending array order; null while not built
  _NODE **integrated_nodes;
  // Array positions of the same elements and nodes while the mesh is being
  // compressed (the pointer lists are released meanwhile).
  int *integrated_element_nos;
  int *integrated_node_nos;
};

struct _NODAL_FORCE_REGIONS {
  int NO_FORCE_REGIONS;
  _NODAL_FORCE_REGION *regions;
};
extern _NODAL_FORCE_REGIONS *nodal_force_regions;  // null when no region is defined

struct _NODAL_FORCE_ON_SURFACES {
  int NO_SMAT_IDS;
  int *mats;  // surface ids; null when NO_SMAT_IDS is 0
};
extern _NODAL_FORCE_ON_SURFACES *nodal_force_on_surfaces;  // null unless FORCE_NODAL is 3

void read_nodal_force_region_data();
void read_nodal_force_on_surfaces();
void set_mat_pointers_to_nodal_force_region();

// The integration set on the present mesh arrays: the elements outside the
// region that share a node with it, and the region's nodes they touch.
void set_nodal_force_integration_region(_NODAL_FORCE_REGION *region);
// Force (N) and torque (N m) on the region: the integrated elements' rows at
// the integrated nodes, and (magnetic) the rows of gap layers at the
// region's nodes; in the direct-current form with the present solution also
// the J x B rows of the region's conductors and of the thin conductors at
// its nodes. The torque about centre (the origin when null).
// Unless POST_FFT is set, the rows of a moving mesh are turned with its
// motion and their lever arms are the nodes' present positions (turned about
// the motion's centre and moved with it).
void calculate_force_in_a_region(_NODAL_FORCE_REGION *region, ELEMENT_FORCE_FUNCTION force, void *context,
                                 const double *centre, double *F, double *torque);
// The region table of the listing, the torques about the origin; the rows
// also go to the JSON summary as one list. Nothing without regions.
void print_nodal_force_in_regions(FILE *file, ELEMENT_FORCE_FUNCTION force, void *context, int wide);
// The force and torque of every region (six values per region, in region
// order) from the present field, as the table lists them.
void nodal_force_in_regions(ELEMENT_FORCE_FUNCTION force, void *context, double *values);
// The region table of given values (six per region): the harmonic of the
// steps' region forces in the force-harmonic replay.
void print_given_nodal_force_in_regions(FILE *file, const double *values, int wide);
// The same on the present solution, to the print-out file.
void print_nodal_force_in_regions();

void change_pointer_to_number_in_nodal_force_region(_NODAL_FORCE_REGION *region, _V_ELEMENT *element_base,
                                                    _NODE *node_base);
void change_number_to_pointer_in_nodal_force_region(_NODAL_FORCE_REGION *region, _V_ELEMENT *element_base,
                                                    _NODE *node_base, const int *element_map, const int *node_map);
void free_a_nodal_force_region(_NODAL_FORCE_REGION *region, int free_mats);
void free_nodal_force_regions(int free_all);

// The electric element force in an electrostatic analysis, else the
// magnetic one, on the field context gives (see magnetic_element_force_matrix;
// null: the present solution); torque about centre (origin when null; the
// motion passes its centre).
void calculate_force_in_a_region(_NODAL_FORCE_REGION *region, double *F, double *torque, const double *centre,
                                 void *context);
// Force and torque (about the origin) on the first rotor mesh behind the
// sliding interface, from its elements with an edge on the sliding face, on
// the magnetic field context gives.
void calculate_force_in_rotor(double *F, double *torque, void *context);
// The same on the rotor meshes whose bits are set in meshes (bit m: mesh m).
void calculate_force_in_rotor_meshes(unsigned meshes, double *F, double *torque, void *context);
