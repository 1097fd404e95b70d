// Magnetic fluxes of flux loops: paths of mesh edges (node lists or line
// elements of the native mesh) whose flux is the line integral of A along
// them, or surfaces of input surface elements whose flux is the sum of the
// boundary integrals of their elements. Printed per output step, filed in
// the JSON section MAG_FLUX and, for surfaces, written to the "flux" file.
#pragma once
#include <cstdio>

struct _EDGE;
struct _S_ELEMENT;

struct _FLUX_LOOP {
  int LINE_MAT_IDS;   // line-element material of the loop (READ_OPTION 1)
  int NO_NODES;       // nodes of the list; after the set-up: edge slots + 1
  int *node_numbers;  // "loop->node_numbers" (READ_OPTION 0)
  int no_listed_nodes; // length of node_numbers as read
  _EDGE **edges;      // NO_NODES - 1 slots, "loop->edges"
  int *directions;    // +1 or -1 per slot, "loop->directions"
};

struct _FLUX_SURFACE {
  int MAT_IDS;                // surface id of its surface elements
  int no_s_elements;
  _S_ELEMENT **s_elements;    // "surface->s_elements"
  double *flux_on_s_elements; // normal flux density per element (T)
};

struct FLUX_LOOPS {
  int MAG_FLUX;     // print switch of the fluxes (0 when NO_LOOPS is 0)
  int READ_OPTION;  // 0 node lists, 1 line elements, 2 surfaces
  int NO_LOOPS;
  _FLUX_LOOP *loops;        // READ_OPTION 0 and 1
  _FLUX_SURFACE *surfaces;  // READ_OPTION 2
  double *fluxes;           // flux of each loop at the last evaluation (Wb)
};
extern FLUX_LOOPS flux_loops;

// The flux-loop section of the control input (MAG_FLUX nonzero).
void read_flux_loop_data();
// Ties the loops to the mesh once before the replay; surfaces also get their
// elements, areas and centres and open the "flux" file.
void set_edges_to_flux_loops();
void set_s_elements_to_flux_surfaces();
// One evaluation at an output step: table on "output", JSON, "flux" file.
void magnetic_fluxes(double time);
// The values of one evaluation: the flux of each loop, then (surfaces) the
// flux through each surface element, surface after surface; and the output
// of such values (a step's, or a harmonic's at a phase).
int flux_loop_value_count();
void flux_loop_values(double *v);
void print_magnetic_fluxes(double time, const double *v);
void write_B_normal_on_surfaces(double time);
// One record of the "flux" and "current_flux" files: "%8d %8d" and n values;
// nothing when n <= 0 or every value is 0.0.
void write_flux_file(FILE *f, int a, int b, int n, const double *v);
// Centres of input surface elements in a block of three doubles per input
// surface element: a slot is filled (and the element's centre pointed at it)
// on demand; the release clears the centre pointers into the block.
double *allocate_s_element_centres();
void set_s_element_centre(double *block, int k);
void release_s_element_centres(double **block);
// Closes the "flux" file and releases the loops' mesh ties.
void flux_loops_output_close();
