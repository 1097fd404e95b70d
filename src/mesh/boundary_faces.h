// The boundary-face pass of one model: every face of every volume element is
// sorted into plane, interface, interior and boundary faces; nodes and edges
// get their boundary marks, interface surface elements are made, periodic
// faces are paired and the outer boundary is treated.
#pragma once

#include <cstdio>
#include <map>

#include "mesh/face_record.h"
#include "mesh/meshed_model.h"

struct _LINKED_LIST_WITH_BUFFER;
struct _FFILE;

// Tag base of the current model: 0 for the first, +100 after each model.
extern int boundary_id;

// Codes of the boundary-surface tags.
enum {
  FACE_TAG_HT0 = 1,
  FACE_TAG_BN0 = 2,
  FACE_TAG_OUTER = 3,
  FACE_TAG_IMPEDANCE = 4,
  FACE_TAG_BOUNDARY_ELEMENT = 5,
  FACE_TAG_SLIDING = 11,
  FACE_TAG_PERIODIC_SOURCE = 21,
  FACE_TAG_PERIODIC_IMAGE = 22,
  FACE_TAG_NONCONFORMAL = 31,
};

void define_surface(_MESHED_MODEL *model, std::map<int, int> &tags);
// Before the define_surface calls of a run: no Bn=0 plane holds a face yet.
void reset_Bn0_plane_marks();
// After them: a warning (standard error and the check file) for each Bn=0
// plane that holds no face of any mesh.
void warn_untouched_Bn0_planes();
// A new face (or a copy) at the head of the first list of the list record.
_FACE *create_face(_NODE **vertices, _S_ELEMENT_TYPE *type, _V_ELEMENT *element, int face,
                   _LINKED_LIST_WITH_BUFFER *list);
_FACE *copy_face(_FACE *face, _LINKED_LIST_WITH_BUFFER *list);
// Takes a face out of its list (the first list of the record).
void remove_face(_FACE *face, _LINKED_LIST_WITH_BUFFER *list);
_FACE *head_face(_LINKED_LIST_WITH_BUFFER *list);
// A kept surface element made from the element's face (direction 1 outward),
// numbered after the model's others and put at the head of s_elements.
_S_ELEMENT *add_s_element(_V_ELEMENT *v, int face, int direction);
// Gives every edge and node of the surface element the interface code.
void mark_interface(_S_ELEMENT *s, int code);

// The writers of the boundary-surface file ("boundary_surface"): the slots
// of the result-file writer table of the run's format, handed down by the
// run sequence (the formats sit above the mesh). CADAS adds its model
// control data, FEMAP its property blocks; the other formats leave those
// null.
struct BoundarySurfaceWriters {
  void (*write_file_header)(FILE *file, int which);
  void (*write_node_header)(FILE *file);
  void (*write_node)(FILE *file, int number, double xyz[3]);
  void (*write_terminator)(FILE *file);
  void (*write_v_element_header)(FILE *file);
  void (*write_s_element)(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
  void (*file_terminator)(_FFILE *file);
  void (*write_model_control_data)(FILE *file, int nodes, int elements);
  void (*write_properties)(FILE *file, const std::map<int, int> &tags);
};
// Installs the writers (null: the file is not written; the pass still
// numbers the boundary surfaces and collects their tags).
void set_boundary_surface_writers(const BoundarySurfaceWriters *writers);

// Ties the nodes of the servo links of the mesh file of the last conversion
// (mesh-input code 8) to the periodic condition, both ways, and returns
// periodic_nodes; the mesh converters supply it.
struct _CYCLIC;
typedef int *(*PERIODIC_TIE_READER)(_CYCLIC *condition, int n, _NODE *nodes);
// Installs the reader (null: a mesh with servo-link ties stops the run).
void set_periodic_tie_reader(PERIODIC_TIE_READER reader);

// Opens the boundary-surface file and writes its header; restarts the
// element numbers of the run.
void prepare_output_boundary_surfaces();
// The property blocks of the tags written (FEMAP).
void femap_output_boundary_surfaces(std::map<int, int> &tags);
// The end record of the format, then closes the file.
void end_output_boundary_surfaces();
double face_area(_FACE *face);

// What one call of define_surface left for inspection: the output faces of
// the model (tag and vertices), head first.
struct BOUNDARY_FACE_RECORD {
  int tag;
  int no_vertices;
  int vertices[4];  // node numbers
};
// When not NULL, define_surface appends the model's output faces here.
struct BOUNDARY_FACE_SINK {
  BOUNDARY_FACE_RECORD *records;
  int count;
  int capacity;
};
extern BOUNDARY_FACE_SINK *boundary_face_sink;
