// Nodal (virtual-work) forces: the element force matrices summed into one
// force per mesh node, completed for symmetry planes and periodic conditions,
// and summed again per material, surface material, force surface and mesh
// into forces and torques; the printed table and the tables "force.csv" and
// "torque.csv".
#pragma once
#include <cstdio>
#include <vector>

#include "quantities/nodal_force.h"

struct _FFILE;

// Region tables, 3 doubles per entry: materials, surface materials, force
// surfaces, then field sources in electrostatic runs. Allocated on the first
// evaluation, kept for the run.
extern double *force_to_region;
extern double *torque_by_force_to_region;
extern double total_force[3];
extern double total_torque_by_force[3];
// Force and torque per mesh (0 the stator, 1..7 rotors), sliding runs only.
extern double force_to_rotor[8][3];
extern double torque_to_rotor[8][3];

// The elements around a node on a sliding face are in two meshes: each
// mesh's face nodes take the rows of its own elements only. A link carries
// weight times the force (own frame) of the face node `from` of one mesh to
// the face node `to` of the other: turned into the fixed frame with the
// motion of from's mesh, turned by turn (rad, about z: the periodic image of
// a turning face), and into the frame of to's mesh. The weight is the value
// at from's place of to's shape function on the face (1 where the nodes
// meet), so a virtual displacement of to moves the face elements of both
// meshes. A link with force false carries the node volume only (the further
// copies of to on a periodic boundary, whose force the periodic completion
// gives them).
struct ACROSS_FACE_LINK {
  int from, to;
  double weight, turn;
  bool force;
};
// Makes the links at the meshes' present position (global node numbers).
using ACROSS_FACE_LINKS = void (*)(std::vector<ACROSS_FACE_LINK> &links);
// Installed by the sliding faces; without it there are no links.
void install_across_face_links(ACROSS_FACE_LINKS make);
// The links now: none without an installed maker, or when the meshes stay
// in their input position (POST_FFT).
void across_face_links(std::vector<ACROSS_FACE_LINK> &links);
// to_own += the link's share of from_own (3 values each, own frames).
void carry_across_face(const ACROSS_FACE_LINK &link, const double *from_own, double *to_own);

// Materials with an element on a sliding face whose links cannot be made
// (the face or the run is not one the links serve): the nodal forces at the
// face's nodes leave out the elements across the face (another mesh's), so
// the material's row is not the force on it. Marked right after the mesh is
// read; the listing prints such a row as not given and leaves it out of the
// JSON summary.
void mark_material_on_sliding_face(int material_id, int face_mat_id);
// The SURFACE_MAT_ID of the first sliding face marked for the material; 0
// when none.
int sliding_face_of_material(int material_id);

// Number of region entries of the tables.
int number_of_force_region_entries();

// One complete evaluation: node forces (3 per node), element shares (3 per
// volume element), thin-conductor shares (3 per thin-conductor element, may
// be null without such elements); totals, regions, the printed table, its
// JSON entries and one CSV row when printing is on. force gives the element
// force matrices. Forces and positions of moving meshes are turned and moved
// with their motion unless POST_FFT is set. A model with gap elements stops
// the run (their force matrices are not part of this build).
void force_to_nodes(double *nodal_forces, double *element_forces, double *thin_element_forces,
                    ELEMENT_FORCE_FUNCTION force, void *context);
// The same on the present solution (electric element forces in an
// electrostatic analysis, else magnetic).
void force_to_nodes(double *nodal_forces, double *element_forces, double *thin_element_forces);
// Force-harmonic mode, one replayed step: nodal forces completed for
// symmetry (averaged on request), global components, appended to file (the
// "solutions_force" scratch file of the harmonic driver); the multiplicities
// are kept for the harmonic sums.
void force_to_nodes2(double *nodal_forces, _FFILE *file, ELEMENT_FORCE_FUNCTION force, void *context);
void force_to_nodes2(double *nodal_forces, _FFILE *file);
// Force-harmonic mode, one harmonic of the nodal forces (global
// components): totals and regions with the multiplicities of the last
// replayed step, the printed tables; no CSV rows.
void force_to_nodes_fft(double *nodal_forces, double *element_forces, double *thin_element_forces,
                        ELEMENT_FORCE_FUNCTION force, void *context);
void force_to_nodes_fft(double *nodal_forces, double *element_forces, double *thin_element_forces);
// The same for harmonics of the steps' forces: the region table lists the
// given harmonic of the steps' region forces (six per region), which the
// field of the replay cannot give; with fixed_total (Fx, Fy, Fz, Mx, My, Mz)
// the total is given instead of summed from the nodal forces (meshes that
// move against each other give their harmonics in their own frames, whose
// sum is no force; their total is the harmonic of the steps' totals).
void force_to_nodes_fft_of_series(double *nodal_forces, double *element_forces, double *thin_element_forces,
                                  const double *fixed_total, const double *region_values);
// The total force and torque (total[6]) of the nodal forces of the last
// force-harmonic record (own mesh frames, the record's multiplicities) in
// the fixed frame: each node's force turned, and its position moved, by the
// present motion of its mesh, as the step tables take them.
void nodal_force_total_in_fixed_frame(const double *nodal_forces, double *total);
// Adds the selected elements' force matrices into the nodal forces (zeroed
// first); nodes that take no force are left out. Gap layers pull on their
// faces; in the direct-current form, with the present solution (null
// context), thin conductors add their J x B_s rows.
void sum_element_forces_to_nodes(double *nodal_forces, ELEMENT_FORCE_FUNCTION force, void *context);
// Adds to the nodal forces the rows N_j J x B of every sheet of the
// thin-conductor set (none in static runs or without the set).
void add_thin_conductor_force_rows(double *nodal_forces);
// The same rows one sheet node at a time (see gap_element_force_rows).
void thin_conductor_force_rows(NODE_FORCE_SINK sink, void *context);
// Completes the nodal forces for the symmetry planes and the periodic
// conditions and fills the multiplicity of every node.
void force_symmetry(double *nodal_forces, int *multiplicity);
// Shares the nodal forces out to elements, regions, force surfaces and meshes.
// With across-face links, nodal_forces hold the face nodes' forces from
// both meshes and own_mesh_forces those from each node's own mesh (the
// meshes' and force surfaces' rows); the node volumes then take the linked
// volumes across the face, so that a face node's force is shared out once
// over the elements of both sides.
void force_to_regions(const double *nodal_forces, const int *multiplicity, double *element_forces,
                      double *thin_element_forces, double *region_forces, double *region_torques,
                      const double *own_mesh_forces = nullptr, const std::vector<ACROSS_FACE_LINK> *links = nullptr);
void print_force_to_nodes(FILE *file, const double *region_forces, const double *region_torques);

// Opens "force.csv" and "torque.csv" and writes their headers (only when
// nodal-force surfaces are defined); closes them.
void prepare_nodal_forces_on_surfaces_in_CSV();
void write_nodal_forces_on_surfaces_in_CSV(const double *region_forces);
void close_nodal_forces_on_surfaces_in_CSV();
// Releases the region tables (end of the run).
void free_force_to_nodes();

struct _NODE;
// Whether the node lies on the interface of a reduced-potential region (the
// field of its two sides formed differently; never in the direct-current
// form).
bool node_on_reduced_interface(const _NODE *n);
