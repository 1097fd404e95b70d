// The force result files "force_J_B" (J x B forces) and "force" (nodal
// forces): the force arrays of a step, selected, scaled and written through
// the writer table.
#pragma once
#include <cstdio>

#include "formats/output_file_type.h"

struct _FFILE;

// J x B forces: element (3 per volume element), thin (3 per thin-conductor
// entry), node (3 per node). FORCE_J_B 2 writes element force densities.
// Thin-conductor rows are written when thin is given and the run is not
// static, one per thin-conductor surface element in input order.
void output_force_J_B(FILE *file, int step, double time, double *element, double *thin, double *node);
// Nodal forces: node (3 per node), element (3 per volume element), thin (3
// per output thin-conductor surface element). FORCE_NODAL 2 writes element
// force densities. Nodes of no output element are not written.
// The end of the J x B data sets of a step in a DUDIV file (element and
// node sets from the stored rows).
void DUDIV_force_J_B(FILE *file, double time);
void output_force_nodal(FILE *file, int step, double time, double *node, double *element, double *thin);
// The harmonic forms: one harmonic of the forces at a phase (no DUDIV
// codes; the nodal form writes every node with a force, in the
// POST_COORDINATE system), and power spectra (one value per row: the first
// of each triple, rows whose value is 0 left out).
void output_force_J_B_fft(FILE *file, int step, double time, double *element, double *thin, double *node);
void output_force_J_B_power_spectrum(FILE *file, int step, double frequency, double *element, double *thin,
                                     double *node);
void output_force_nodal_fft(FILE *file, int step, double time, double *node, double *element, double *thin);
void output_force_nodal_power_spectrum(FILE *file, int step, double frequency, double *node, double *element,
                                       double *thin);
// With force surfaces (FORCE_NODAL 3 on the print card), output_force_nodal
// also writes the forces of the surfaces' nodes to the surface-force file
// "surface_force" when it is open.
extern _FFILE *ffile_surface_force;
// Creates and opens "surface_force" and writes its geometry: the nodes and
// the input surface elements of the force surfaces, with their surface ids
// (an element is written once per listing of its id).
void open_surface_force_file();
void output_surface_elements_for_nodal_force(_FILE_TYPE writers);
void close_surface_force_file();
// Values per step (4 for each of ELEM_OUT and NODE_OUT), 0 when the file is off.
int output_force_J_B_data_no();
int output_force_nodal_data_no();
// Releases the node mask of the nodal-force file.
void free_force_output_masks();
