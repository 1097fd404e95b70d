// Permanent magnets: the magnetized regions of the MAGNET sources, the
// magnetization of an element in its region, and the magnet load vectors.
//
// A MAGNET source holds a _VOLUME_DOMAINS whose domain i names the material
// of region i and links the region as its part. The magnetization is held in
// tesla, as the remanent part of the flux density: the linear magnet law is
// H = mu^-1 (B - M), and the load of edge j of an element is the integral of
// M . mu^-1 curl N_j over the element.
#pragma once

#include "core/coordinate.h"

struct _FIELD_SOURCE;
struct _VOLUME_DOMAIN;
struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct _UD;

// Distribution types (the INPUT_TYPE of the MAGNET card).
typedef int MAGNETIZATION_DIST_TYPE;
enum {
  MAGNETIZATION_UNIFORM = 0,
  MAGNETIZATION_PER_ELEMENT = 1,
  MAGNETIZATION_MULTIPOLE = 2,
  MAGNETIZATION_FUNCTIONS = 3,
  MAGNETIZATION_NONLINEAR = 4,
  MAGNETIZATION_NONLINEAR_TEMPERATURE = 5,
};

struct _MAGNETIZATION_ELEMENT_DATA {
  int element;  // element number; 0 in a record no input filled
  double M[3];  // T, in the region's axes
};

struct _ELEMENT_MAGNETIZATION {
  int count;  // NO_DATA
  _MAGNETIZATION_ELEMENT_DATA *element_data;
  int READ_OPTION;  // 0 cards, 1 "initial_magnetization.dat"
  int *order;  // record positions sorted by element number (first record of a number first)
};

struct _MAG_AMPLITUDE {
  int ORDER_NO;
  double AMPLITUDE;
};

struct _MAGNETIZED_SIN_FUNC {
  int NO_ORDERS;
  int NO_POLES;
  double M[3];   // the region's vector
  double ANGLE;  // degrees
  _MAG_AMPLITUDE *mag_amplitudes;  // shared by the regions of the source
};

struct _MAGNETIZED_MATH_FUNC {
  _UD *MX, *MY, *MZ;  // of (x, y, z), shared by the regions of the source
};

struct _MAGNETIZED_REGION {
  MAGNETIZATION_DIST_TYPE dist_type;
  int coordinate_id;              // COORD_ID as read (0: global)
  const _COORDINATE *coordinate;  // the system of that id, set when the materials are linked
  double magnetization[3];        // types 0: T along the axes of the region's system
  union {
    void *any;
    _ELEMENT_MAGNETIZATION *element_magetization;
    _MAGNETIZED_SIN_FUNC *magnetized_sin_func;
    _MAGNETIZED_MATH_FUNC *magnetized_math_func;
  } data;
};

// Sets the region's coordinate system from its COORD_ID (an unknown id stops
// the run); the material linking calls it for every magnet material.
void set_magnetized_region_coordinate(_MAGNETIZED_REGION *region);

// Reads the cards of a MAGNET source that follow its own card into a new
// set of regions (source->field.magnetized_regions).
void read_magnetization(_FIELD_SOURCE *source, int no_data, MAGNETIZATION_DIST_TYPE type);

// The magnetization of the element in the region, in the components of the
// region's coordinate system, which *frame receives (global when the region
// is not linked yet). Thread-safe.
void get_magnetization(const _V_ELEMENT *element, const _MAGNETIZED_REGION *region, double M[3],
                       const _COORDINATE **frame);

// The element load of a magnetized element (one value per local edge, in the
// element's own edge orientation): the element-load callback of MAGNET
// sources. The source and the total are not used.
void element_load_by_magnetization_type(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, _V_ELEMENT *element,
                                        double *load, double *total);

// The multipole factor: sum over the orders of AMPLITUDE sin(ORDER_NO p
// (theta - ANGLE)), p = NO_POLES / 2 rounded down, ANGLE in degrees.
double multipole_factor(const _MAGNETIZED_SIN_FUNC *f, double theta);

// The element lines of material mat_id in "initial_magnetization.dat" (in
// the run directory), at most no_data of them, as new records
// ("magnetized_regions->data.dist->element_data"); *count receives their
// number. A missing file stops the run.
_MAGNETIZATION_ELEMENT_DATA *read_initial_magnetization_file(int no_data, int mat_id, int *count);

// The MAGNET card (the keyword line just read) and its source's cards;
// counter is the running source counter of the SOURCE section.
void read_magnet_source(int &counter);
// Stops the run, once the control input is read, where nonlinear magnets are
// asked for what this build does not carry out: a run that starts from an
// earlier solution (its magnets' demagnetization is not carried over), and a
// magnet whose TIME_ID does not name the constant 1 (its load and its law
// would disagree).
void refuse_unbuilt_nonlinear_magnets();
// Whether a MAGNET source of the run reads "initial_magnetization.dat".
bool magnets_read_initial_magnetization_file();

// The services of the material laws (materials/material_services.h, installed
// by the top floor): the global position of the local point (xi, eta, zeta)
// of the element (caller storage only: called from parallel element loops),
// and the summed magnetization (T, global axes, present amplitude applied) of
// the MAGNET parts whose material is the given one, at that point.
void magnet_point_in_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz);
// The point of a magnet's own distribution and frame: where the mesh was
// read for an element that a deformed-mesh motion carries rigidly (its
// magnetization travels with its body), else the point where the nodes
// stand.
void magnet_body_point(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz);
// v := a vector of the magnet's own axes in the present global axes: turned
// by the stroke of a rigidly carried element's turning motion, else as it
// is.
void magnet_body_axes_to_global(const _V_ELEMENT *element, double *v);
// The reverse: v of the present global axes in the axes of the element's
// rigid body at rest (nothing for other elements).
void magnet_global_to_body_axes(const _V_ELEMENT *element, double *v);
void magnetization_of_magnet_sources(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi,
                                     double eta, double zeta, double *M);
