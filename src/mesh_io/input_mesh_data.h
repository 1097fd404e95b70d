// The mesh input of pre-processing: fills every model of the chain from the
// mesh files the input-mesh card names, renumbers the rotor meshes and twists
// the first mesh for a helical periodic condition.
#pragma once

struct _MESHED_MODEL;

// The mesh generators the input hands work to: the block mesh of the mesh
// card (code 0), the layer table of 2-D meshes extruded in layers, and the
// extrusion of 2-D native files (mesh, or nodes only) into 3-D ones.
struct MeshGenerators {
  void (*block_mesh)(_MESHED_MODEL *model);
  void (*read_layers)();
  void (*free_layers)();
  void (*extrude_mesh)(const char *name2D, const char *name3D, int model);
  void (*extrude_nodes)(const char *name2D, const char *name3D);
};

void input_mesh_data(_MESHED_MODEL *first, const MeshGenerators &generators);
double helical_deform(_MESHED_MODEL *model);
// Twists the nodes of the model about the z axis by 2 pi z / pitch.
void helical_twist(_MESHED_MODEL *model, double pitch);
// Stops the run, before any file is read, when the mesh-input settings ask
// for a mesh source this build does not have.
void check_mesh_input_code();

struct _FFILE;
// The record of mesh file n of the native format: "pre_geom" (n 0),
// "rotor_mesh" (n 1), "rotor_mesh<n>"; with the file-type input (mesh-input
// code 12) the extension of the input file type follows the name.
_FFILE *get_VUZAV_mesh_ffile(int n);

struct _NODE;
// Compares the first three vertices a, b, c of a face with the four vertices
// Q0..Q3 of another: with i the position of a among them, 2 when b = Q(i-1)
// and c = Q(i-2), 1 when b = Q(i-1) and c = Q(i+1), 0 when b = Q(i+2) and
// c = Q(i+1), else -1 (indices modulo 4). The face records hand in their
// vertex lists.
int triangle_on_quad_nodes(_NODE *const *triangle, _NODE *const *quad);
