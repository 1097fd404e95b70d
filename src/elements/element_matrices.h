// Element matrices of one volume element for the linear parts of the
// magnetic and eddy-current formulations, packed lower triangles by rows
// (entry (i, k), k <= i, at i(i+1)/2 + k).
#pragma once

struct _V_ELEMENT_GEOMETRY;
struct _LinearProperty;

// What the element matrices read of an element's material.
struct _ELEMENT_MATERIAL {
  int id;                         // material id quoted in messages
  const _LinearProperty *sigma;   // conductivity, null when zero
  const _LinearProperty *eps;     // permittivity, null when zero
  int magnetic_type;              // 0 linear; any other law forms no curl-curl values
  _LinearProperty *permeability;  // the linear law's permeability (H/m)
  unsigned char flags;            // bits 6-7: 1 rigid, 2 deforming
  int temperature_dependence;     // bit value 1 conductivity, 2 permittivity
};

// Run settings the element matrices follow; filled from the control input
// before the element-matrix pass.
struct _ELEMENT_MATRIX_SETTINGS {
  int AC;              // the AC value of the analysis kind
  int dielectric;      // its dielectric value (6: charge formulation)
  int ac_type4;        // its ac_type4 value
  int Direct_Current;  // 1: no curl-curl matrix
  int Phi_gauge;       // 1: c and e over the edges only
  int deforming_conductor;  // set to 1 when a deforming conductor was met
};
extern _ELEMENT_MATRIX_SETTINGS element_matrix_settings;

// Largest matrices: 54 edges, 27 nodes.
enum { ELEMENT_H_VALUES = 1485, ELEMENT_C_VALUES = 3321, ELEMENT_Q_VALUES = 378 };

// Fills the h, c, e, hi and q matrices and their counts (0: not formed, array
// untouched), stores the volume in the element; returns 1 when the volume is
// positive, else reports the element and returns 0. Reentrant: all scratch on
// the call's own stack.
int v_element_matrix(_V_ELEMENT_GEOMETRY *element, double *h, double *c, double *e, double *hi,
                     double *q, int *n_h, int *n_c, int *n_e, int *n_hi, int *n_q);
// Nodal matrix of the reduced scalar potential region, by the type's rule.
int vematrix_in_Omega_region(_V_ELEMENT_GEOMETRY *element, double *values, int *n_values);
// The same for tetrahedra from one evaluation at the local origin.
int vematrix_in_Omega_region_tetra(_V_ELEMENT_GEOMETRY *element, double *values, int *n_values);
