// What the topology passes use of the material, coil, boundary-condition and
// interface subsystems: the material tests, and, until the coil,
// boundary-condition and interface subsystems are built, stand-ins for their
// services (in topology_services.cpp: the one definition of each until its
// owner is built and takes its place).
#pragma once

#include "mesh/boundary_settings.h"
#include "mesh/meshed_model.h"

struct _FACE;
struct _FFILE;

// Material tests (conductor flag, conductivity, permittivity); 0 for no material.
int material_is_conductor(const _MAT_PROPERTY *material);
int material_has_conductivity(const _MAT_PROPERTY *material);
int material_has_permittivity(const _MAT_PROPERTY *material);

// 1 when an input surface element of property type 2 (impedance) of the
// current model covers the face.
int on_impedance_boundary(_FACE *face);

// Sliding and nonconforming interfaces: set-up of the face sets between the
// two passes of the topology driver (which: 0 sliding, 1 nonconforming),
// the 1-based face holding all n nodes (0 when none), the kept copy of a face
// on an interface, the nonconforming-edge search and the sliding-band tree.
void set_up_interface_faces(_MESHED_MODEL *first, int which);
// The binary scratch file "nonconformal_edges" of the nonconforming-edge search.
extern _FFILE *ffile_nonconformal_edges;
int on_interface_faces(int which, _NODE **vertices, int n);
void keep_interface_face(int which, _FACE *face);
void find_nonconformal_edges(void *boundary_faces);
void tree_by_sliding_face();
// Re-points node references held outside the model's own arrays (sliding
// faces, control volumes of deformed meshes) after the node array of a model
// has moved: every pointer into [old_block, old_block + n) moves to the same
// index of new_block.
void shift_external_node_references(int mesh_no, _NODE *old_block, int n, _NODE *new_block);
