// The sliding and nonconforming interfaces of pre-processing
// (interfaces/sliding_face.h, interfaces/nonconformal_surfaces.h).
#pragma once

struct _MESHED_MODEL;

// The sliding faces (which 0) or nonconforming faces (which 1) of the model.
void set_edges_to_interface_faces(_MESHED_MODEL *model, int which);
void write_nonconformal_surfaces();
// A mesh read back from its file (no pre-processing in this run): marks
// the nodes and edges on the nonconforming faces from the faces the scratch
// file keeps and makes the checks on elements at the faces that
// pre-processing makes; the marks stay for the further checks on the read
// mesh until clear_nonconforming_face_marks (the later phases take the
// faces from the scratch file again, as after pre-processing).
void refuse_read_mesh_at_nonconforming_faces(_MESHED_MODEL *first);
void clear_nonconforming_face_marks(_MESHED_MODEL *first);
void close_nonconformal_edges_file();
