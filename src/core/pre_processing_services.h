// What the pre-processing phase calls of the topology, boundary-condition
// and interface subsystems. Where a subsystem is not part of the build yet,
// a stand-in in that subsystem's folder takes its place (weak definitions,
// replaced by the owner's): the topology does nothing; gap elements and
// sliding or nonconforming interfaces stop the run, since a run that asks
// for them cannot be computed without them.
#pragma once

struct _MESHED_MODEL;
struct _SLIDING_FACES;

// Edges, surfaces, periodic pairs and the tree gauge of every model.
void define_mesh(_MESHED_MODEL *first);
// Gap elements of the model and of the models chained behind it.
void gap_processing(_MESHED_MODEL *model);
// The sliding faces (which 0) or nonconforming faces (which 1) of the model.
void set_edges_to_interface_faces(_MESHED_MODEL *model, int which);
void write_nonconformal_surfaces();
void close_nonconformal_edges_file();
