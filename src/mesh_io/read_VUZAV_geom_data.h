// Reader of the native mesh text format: UNIT lines, GRID blocks of nodes and
// CONC blocks of elements, in the plain and in the comma form.
#pragma once

struct _MESHED_MODEL;
struct _NODE;
struct _FFILE;
struct _BLOCKED_ARRAY_LIST;

// One element record of a CONC block as read.
struct _CONC_DATA {
  _CONC_DATA *next;
  int number;
  int *node_nos;
  int code;
  int mat_id;
};

// Nodes and volume elements of a native file read by the light reader.
struct SIMPLE_MESHED_MODEL {
  int no_nodes;
  int no_v_elements;
  _NODE *nodes;            // sorted by number
  _CONC_DATA *v_elements;  // element number, code, material id and node numbers
  int *node_numbers;       // storage of the elements' node numbers
};

// Reads the native mesh file into the model. sliding_lines: keep the line
// elements (code 102) of sliding and nonconforming faces; mode 0 reads nodes
// and elements, any other mode the nodes only (in file order, unchecked).
void read_VUZAV_geom_data(_MESHED_MODEL *model, _FFILE *file, int sliding_lines, int mode,
                          _BLOCKED_ARRAY_LIST *node_pool);
// Index of the first node among lo..hi (sorted by number) whose number is at
// least number; -1 when even node hi has a smaller number.
int find_node(_NODE *nodes, int lo, int hi, int number);
// Sorts the nodes by number; a repeated number stops the run.
void sort_nodes(_NODE *nodes, int n);
// The same, naming the file and the line of the repeated node (lines[i] is
// the line of nodes[i] before sorting; NULL when unknown).
void sort_nodes_of_file(_NODE *nodes, int n, const int *lines, const char *file_name);
// Looks node number up among the sorted nodes; NULL when absent.
_NODE *lookup_node(_NODE *nodes, int n, int number);

void read_VUZAV_geom_data_simple(_FFILE *file, SIMPLE_MESHED_MODEL *model);
extern _BLOCKED_ARRAY_LIST *input_v_element_nodes_list;

// Degenerate prisms and hexahedra: rearrange the node numbers of the record
// so that the pyramid's apex comes first and fourth; 1 when the record is to
// be stored as a pyramid.
int prism_to_pyramid(_CONC_DATA *record);
int quadratic_prism_to_pyramid(_CONC_DATA *record);
int hexahedron_to_pyramid(_CONC_DATA *record);
