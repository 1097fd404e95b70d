// Currents through surfaces: sets of input surface elements (one surface id
// each) through which the total current is reported at every output step,
// integrated over the faces of the current-carrying volume elements that
// coincide with the surface elements.
#pragma once

struct _V_ELEMENT;
struct _S_ELEMENT;

struct _CURRENT_SURFACE {
  int MAT_ID;               // surface id of its input surface elements
  int direction;            // 1 for a positive input entry, 0 for a negative one
  int no_faces;
  _V_ELEMENT **v_elements;  // per face, the volume element behind it (or none)
  int *surface_nos;         // per face, the face number within that element
  _S_ELEMENT **s_elements;  // the surface's input surface elements in input order
  double *current_fluxes;   // current through each face at the last evaluation (A)
};

struct CURRENT_SURFACES {
  int CUR_FLUX;     // 1 prints the totals, 2 also writes the "current_flux" file
  int NO_SURFACES;
  _CURRENT_SURFACE *surfaces;
  double *current_fluxes;   // total of each surface at the last evaluation (A)
};
extern CURRENT_SURFACES current_surfaces;

// The current-surface section of the control input (CUR_FLUX nonzero).
void read_current_surface_data();
// Finds the faces of the surfaces once before the replay.
void set_v_elements_to_current_surfaces();
// One evaluation at an output step (the step's solution in place).
void current_fluxes(double time);
void write_current_fluxes_on_surfaces(double time);
void write_V_at_nodes_on_surfaces();
// Closes the "current_flux" file and releases the faces.
void current_surfaces_output_close();

// The current through one face of a volume element, leaving it through the
// face (its outward normal), by the face type's Gauss rule. s, when given,
// orients the result along the surface element's own normal instead.
double current_through_face(_V_ELEMENT *e, int face, _S_ELEMENT *s);
