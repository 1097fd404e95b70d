// The sliding and nonconforming interfaces of pre-processing
// (interfaces/sliding_face.h, interfaces/nonconformal_surfaces.h).
#pragma once

struct _MESHED_MODEL;

// The sliding faces (which 0) or nonconforming faces (which 1) of the model.
void set_edges_to_interface_faces(_MESHED_MODEL *model, int which);
void write_nonconformal_surfaces();
void close_nonconformal_edges_file();
