// Further data of native text files: the line elements (code 102) of flux
// loops in the mesh files, and the STEP and EVAL blocks of the post-data
// format read for the multistep external magnetization and for temperatures.
#pragma once
#include "temperature/temperature_data.h"

struct _MESHED_MODEL;
struct _FFILE;
struct _EDGE;

// One stored line element: numbers as read (node numbers shifted by the
// model's node-number offset) and where it was read.
struct _LINE_CONC {
  _LINE_CONC *next;
  int number;
  int code;
  int mat_id;
  int *node_nos;  // two node numbers, from node_nos_array
  int file_index; // model index of the mesh file
  int line;       // line of the file where the record starts
};

extern _LINE_CONC *conc_list;  // line elements of all mesh files, model order then file order
extern int no_concs;
extern int *node_nos_array;    // node numbers of the stored line elements

// Scans the native mesh file of every model of the chain for line elements.
// With a NULL model only the empty list is made.
void read_VUZAV_line_data(_MESHED_MODEL *first);
void free_VUZAV_line_data();

// The lines of one flux loop: the edges along it with their directions.
struct _FLUX_LOOP_LINES {
  int id;            // line material id of the loop
  int no_points;     // lines + 1
  _EDGE **edges;     // "loop->edges"
  int *directions;   // +1 or -1, "loop->directions"
};

// Gives every loop its edges from the line elements of the mesh files; a
// line whose two nodes no edge joins stops the run naming the file and line.
void read_lines_of_flux_loops(int no_loops, _FLUX_LOOP_LINES *loops, _MESHED_MODEL *first);
// The edge joining two node numbers (direction +1 from a to b, -1 reversed),
// NULL when none; taken from the derived-quantity code, replaceable for tests.
extern _EDGE *(*flux_loop_edge_of_nodes)(int a, int b, int *direction);

// Multistep magnetization of an external-magnetization source.
struct _EXTERNAL_MAGNETIZATION_RECORD {
  int element;
  double values[4];
};
struct MULTISTEP_EXTERNAL_MAGNETIZATIONS {
  int no_records;  // records per step
  int no_steps;
  _EXTERNAL_MAGNETIZATION_RECORD **steps;  // "magnetization"
};
void read_VUZAV_magnetization_data_for_EXMAG_FIELD(MULTISTEP_EXTERNAL_MAGNETIZATIONS *mags, _FFILE *file);

// Temperatures given in the post-data format.
void read_VUZAV_temperature_data(_FFILE *file, _TempeartureData *data, int no_steps, int no_data, int n, int type,
                                 int input_type, int quiet);
