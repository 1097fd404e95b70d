// Element force matrices of the nodal (virtual-work) force method: the force
// the field of one volume element exerts at each of its nodes, the Maxwell
// stress of the element integrated against the nodal shape gradients,
// F_i = -integral of T grad N_i dV. The rows of one element sum to zero
// (the shape functions sum to one), so only the nodes an element shares with
// a body carry its share of the body's force.
#pragma once

struct _V_ELEMENT;

// Magnetic stress T = (H (x) B + B (x) H)/2 - w I, w the co-energy density of
// the material law; from the element's signed edge values of A. forces gets
// one row (N, global components) per node of the type; every row is written.
void magnetic_element_force_matrix_of_values(const _V_ELEMENT *element, const double *edge_values,
                                             double (*forces)[3]);
// Electric stress T = E (x) D - w I, w = E.D/2, E = -grad phi from the
// element's nodal potentials phi, D = eps E.
void electric_element_force_matrix_of_values(const _V_ELEMENT *element, const double *phi, double (*forces)[3]);

// The field one solution gives the magnetic callback: the unknowns x, the
// summed source potentials of the COIL sources (no_source_variables values;
// may be null when the run has none) and the amplitude of every entry of the
// source table (null: each source's own).
struct MagneticForceField {
  const double *x;
  const double *A_source;
  const double *amplitudes;
  // The direct-current form: the present solution and source-potential
  // rates are those of this field, so its conducting elements add the force
  // of their eddy currents as the present-solution callback does.
  bool eddy_currents = false;
};

// Whether the callback of this context adds the eddy-current rows of the
// direct-current form.
bool direct_current_eddy_rows(const void *context);
// Whether the magnetic callback of this context gives the eddy-current rows
// alone (a MagneticForceField with eddy_currents set): the coils' field of
// the direct-current form is the same with or without a region's
// materials, so it puts no force on them.
bool direct_current_eddy_rows_alone(void (*force)(const _V_ELEMENT *, void *, double (*)[3]), const void *context);

// The same on a solution (the element force callbacks of the nodal-force
// sums). Magnetic: the field of the solution that context points to (a
// MagneticForceField), or with a null context of the present solution,
// A_source and amplitudes (post-processing of a step). In an element of a
// COIL's reduced region the flux density is that of the reduced potential
// (edge values less the coils' potential on the region's border, or the
// scalar potential's gradient) plus the field of the region's COIL sources
// at every point the integration uses. Electric: the nodal potentials of an
// electrostatic solution.
// In the direct-current form (POTENTIAL 4) the present-solution callback
// adds, in a conducting element, the force of its eddy currents in the
// coils' field (add_direct_current_eddy_force_rows).
void magnetic_element_force_matrix(const _V_ELEMENT *element, void *context, double (*forces)[3]);
// Adds to forces the rows N_i J x B_s of a conducting element's eddy
// current J in the field of the signed edge values a (the direct-current
// form, whose currents have no field of their own); nothing elsewhere.
void add_direct_current_eddy_force_rows(const _V_ELEMENT *element, const double *a, double (*forces)[3]);
void electric_element_force_matrix(const _V_ELEMENT *element, void *context, double (*forces)[3]);
