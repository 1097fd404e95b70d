// What the topology passes use of the material, boundary-condition and
// interface subsystems: the material tests, the impedance-boundary test, and
// the interface face set-up, which reaches the sliding-face code through the
// hooks that code installs (sliding_face_mesh_hooks).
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
// the 1-based face holding all n nodes (0 when none) and the nonconforming-edge
// search.
void set_up_interface_faces(_MESHED_MODEL *first, int which);
// The binary scratch file "nonconformal_edges" of the nonconforming-edge search.
extern _FFILE *ffile_nonconformal_edges;
int on_interface_faces(int which, _NODE **vertices, int n);
void find_nonconformal_edges(void *boundary_faces);
// What the nonconforming faces install (null: no face is set up): the base
// lines once the meshes are complete, and the face holding all n vertices
// of an element face in their outward order (1-based, 0 none).
struct NonconformalSurfaceHooks {
  void (*set_up_faces)(_MESHED_MODEL *first);
  int (*on_faces)(_NODE **vertices, int n);
};
extern NonconformalSurfaceHooks nonconformal_surface_hooks;
