// Flux density at arbitrary points by integration over the magnetized and
// current-carrying volume elements of the solution, repeated over the
// symmetry images of the model, plus the fields of selected COIL sources:
// the B_INTEG table and the flux-density callback of the coil forces.
#pragma once
#include <cstdio>
#include <vector>

#include "mesh/planes.h"  // MY_POINT

struct _B_INTEGRATION_POINTS {
  int NO_POINTS;
  int NO_MAT_IDS;
  int NO_COIL_SERIES;
  MY_POINT *points;
  int *mat_ids;
  int *coil_series;
  int INTEG_OPT;   // 1: one-point rules
  int *point_nos;  // MESH_INPUT: node number of each point
  int MESH_INPUT;  // 1: the points are the nodes of "B_integ_mesh"
};
extern _B_INTEGRATION_POINTS B_integration_points;

// Image matrices of the model's symmetry (global symmetry record of the
// boundary conditions): no_images 3x3 row-major matrices each, image 0 the
// identity.
struct SYMMETRY_IMAGES {
  int no_images;
  double *Position_symmetry;  // "symmetry.Position_symmetry"
  double *B_symmetry;         // "symmetry.B_symmetry"
  double *J_symmetry;         // "symmetry.J_symmetry"
};
extern SYMMETRY_IMAGES symmetry_images;

// The symmetry card, the point and id cards; refuses at input what this build
// cannot integrate (two-dimensional models); with MESH_INPUT 1 and the
// B_INTEG print, a POST_DATA_FILE without result files is refused.
void read_for_B_by_v_element_integration();
// After the control input: stops a run whose B_INTEG table or coil forces
// list materials whose currents this build cannot evaluate (conductor
// sources without a current density), naming the switch that asked.
void refuse_unbuilt_B_integration();
// With MESH_INPUT 1: the points become the nodes of the mesh file
// "B_integ_mesh" (converted first when the mesh source is not the native
// text), in the order of their numbers; point_nos keeps the numbers. A mesh
// without nodes stops the run.
void read_nodes_for_B_integration();
// True when POST_DATA_FILE has result-file writers (B on a points mesh goes
// to "B_integ" through them).
bool B_integ_mesh_format();
// B at the nodes of the points mesh as one node data set (Bx, By, Bz, |B|)
// of the step, through the writers of the result format.
void output_B_integration_on_mesh(FILE *file, int step, double time, double *B);
// Builds the image matrices from the global symmetry record.
void set_symmetry_matrix();
// 1 when key is one of the n values of list.
int int_included(int n, const int *list, int key);

// B at all points (3 per point, zeroed by the caller), with the printed table.
void B_by_v_element_integration(double *B);
// The same without the table.
void B_integration_values(double *B);
// The element terms at n points (overwrites B), and at one point.
void B_integration_by_v_elements(int n, MY_POINT *points, double *B);
void B_integration_by_v_elements_at_a_point(double *point, double *B);
struct _V_ELEMENT;
// One element's field added at n points.
void B_by_a_v_element_integration_of_magnetization(int n, const MY_POINT *points, _V_ELEMENT *e, double *B);
void B_by_a_v_element_integration_of_current(int n, const MY_POINT *points, _V_ELEMENT *e, double *B);
struct _S_ELEMENT;
// The field of a thin-conductor element's sheet current K = THICK J added at
// n points (Biot-Savart over the sheet's surface).
void B_by_a_thin_conductor_element_integration_of_current(int n, const MY_POINT *points, _S_ELEMENT *s,
                                                          double *B);
void print_B_by_v_element_integration(double *B);
struct _FIELD_SOURCE;
// The flux density of one COIL source (unit amplitude) at a present global
// point: in sliding-surface runs a coil with IN_ROTOR is given where its
// rotor stands at rest and turns with it, so the point is taken into the
// rotor's frame and the field turned back out of it.
void B_of_COIL_at_a_global_point(_FIELD_SOURCE *s, const double *point, double *B);

// Coil forces: pass 1 the listed COIL series, pass 2 the element terms.
// Number of force slots of all COIL integration elements.
int count_COIL_integral_elements();
// Forces of the present step into F (count_COIL_integral_elements slots), with
// the printed table and the JSON entries.
struct VECTOR;
void calculate_COIL_forces(VECTOR *F);
// The meshed-coil hexahedra forces as one element data block of the post file.
void output_MESHED_COIL_force(VECTOR *F, FILE *file, int step, double time);
// The force (N, global axes) on the COIL sources that carried(s, context)
// selects, from the field of the other COIL sources where they stand: each
// source at amplitudes[its index in the source table], J x B integrated over
// the carried sources' integration elements as the coil forces do; with
// moment, also the moment (N m) of that force about the origin, x cross dF
// over the same integration points.
// With mesh_field, the field the mesh adds where the carried windings
// stand (its magnetization's) is added to the other coils' there.
void coil_force_from_other_coils(bool (*carried)(const _FIELD_SOURCE *, const void *), const void *context,
                                 const double *amplitudes, double *f, double *moment = nullptr,
                                 void (*mesh_field)(double *point, double *B) = nullptr);
// The magnetization of every magnetic element of the solution x as point
// dipoles at its quadrature points, for the field it adds at points outside
// the iron: six values a dipole, its place (moved with its mesh) and
// mu0 m / (4 pi) (M = B - mu0 H of the law, times the point's volume, in
// global axes). An element on a reduced region's border takes the coils'
// summed potentials source on its edges, as the nodal force does.
void magnetization_dipoles_of_solution(const double *x, const double *source, std::vector<double> &dipoles);
// Adds the field of the dipoles at a point, over the symmetry images of the
// B_INTEG section where it gives them.
void add_field_of_dipoles(const std::vector<double> &dipoles, const double *point, double *B);
// Whether a COIL source has integration elements (NDIV above 0 on a loop,
// arc, bar, rectangle, racetrack or meshed coil), the twins of its windings
// over which the force on it is integrated.
bool coil_source_integrated(const _FIELD_SOURCE *s);
