// Waveguide ports: one guided mode of a rectangular or coaxial guide whose
// cross-section is a set of input surface elements (those of one surface id).
// A port is a field source (SOURCE_WGMODE) that acts through a circuit series:
// its load vector couples the series current to the field unknowns, and its
// wave impedance is the series' resistance (propagating mode) or inductance
// (below cut-off).
#pragma once

#include "solvers/sparse_vector.h"

struct _COORDINATE;
struct _FIELD_SOURCE;
struct _FIELD_SOURCES;
struct _S_ELEMENT;
struct _WAVE_GUIDE_MODE;

typedef int WG_MODE_TYPE;  // 1 rectangular, 2 coaxial
typedef int WG_IN_OUT;     // 1 the mode impedance enters the circuit, 0 zero does
enum { WG_RECTANGULAR = 1, WG_COAXIAL = 2 };
enum { WG_TE = 0, WG_TM = 1, WG_TEM = 2 };

// Mode parameters. Rectangular: sides A (along EX) and B (along EY) and the
// half-wave counts M, N. Coaxial: inner radius A, outer radius B; M and N
// enter only the cut-off test. Lengths in the unit of the node coordinates.
struct _WG_MODE_PARAMETERS {
  int kind;  // WG_TE, WG_TM, WG_TEM (coaxial only)
  double A;
  double B;
  int M;
  int N;
};

struct _WAVE_GUIDE_MODE {
  int surface_mat_id;
  const _COORDINATE *coordinate;  // origin: centre of the rectangle or a point of the axis
  WG_MODE_TYPE type;
  WG_IN_OUT in_out;
  int evanescent;  // 1 below cut-off; written by mode_field_impedance
  union {
    _WG_MODE_PARAMETERS *rect;    // "mode->mode.rect"
    _WG_MODE_PARAMETERS *coaxis;  // "mode->mode.coaxis"
  } mode;
  void (*mode_distribution)(_WAVE_GUIDE_MODE *mode, const double point[3], double h[3]);
  SPARSE_VECTOR *(*load_vector_by_mode)(_S_ELEMENT *elements, int count, int n, _WAVE_GUIDE_MODE *mode,
                                        double *work);
  double (*mode_field_impedance)(_WAVE_GUIDE_MODE *mode, double omega);
};

// Makes the port record of the source from its WGMODE card values and reads
// the mode line that follows the card from the control input.
void read_wave_guide_mode(_FIELD_SOURCE *source, int SURFACE_MAT_ID, int COORD_ID, WG_MODE_TYPE TYPE,
                          WG_IN_OUT MATCHING);

// The mode's normalised transverse magnetic field at a global point, as a
// global vector (no component along EZ); its square integrates to 1 over the
// cross-section.
void rectangular_mode_distribution(_WAVE_GUIDE_MODE *mode, const double point[3], double h[3]);
void coaxial_mode_distribution(_WAVE_GUIDE_MODE *mode, const double point[3], double h[3]);

// Wave impedance (ohm) at the angular frequency omega; sets `evanescent`
// (left as it was exactly at cut-off).
double rectangular_mode_field_impedance(_WAVE_GUIDE_MODE *mode, double omega);
double coaxial_mode_field_impedance(_WAVE_GUIDE_MODE *mode, double omega);

// The port's load vector of length n: the integrals of (n x h) . w over the
// port elements for the edge unknowns, and of (n x h) . grad N for the node
// scalar-potential unknowns when the run has them (Phi_gauge 0), times
// region_multi; n is the element's own orientation. work holds n values.
SPARSE_VECTOR *load_vector_by_wave_guide_mode(_S_ELEMENT *elements, int count, int n, _WAVE_GUIDE_MODE *mode,
                                              double *work);
// The element vector of one port element: its edges, then (with_nodes) its
// nodes; no surface-id test.
void surface_integration_of_wave_guide_field(_WAVE_GUIDE_MODE *mode, _S_ELEMENT *element, double *values,
                                             int with_nodes);

// Prints every port's impedance and stores it (0 for MATCHING 0) as the
// series resistance of a propagating mode or the series self-inductance Z /
// omega of a mode below cut-off.
void set_field_impedance(_FIELD_SOURCES *sources, double omega);
