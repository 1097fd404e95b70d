// Tables of the mesh models in the print-out file: nodes, volume elements,
// edges and surface elements, after the binary mesh file has been read back.
#pragma once

struct _MESHED_MODEL;

// For every model of the chain its summary, then, when the MESH switch of
// the print card is set, the material table and the model's tables.
void print_mesh_data(_MESHED_MODEL *first);
void print_nodes(_MESHED_MODEL *model);
void print_v_elements(_MESHED_MODEL *model);
void print_edges(_MESHED_MODEL *model);
void print_s_elements(_MESHED_MODEL *model);
