// Element matrices of the node-potential analyses (electrostatic, current
// flow, heat conduction): packed lower triangles by rows over the element's
// nodes, entry (i, j), j <= i, at i(i+1)/2 + j.
#pragma once

struct _V_ELEMENT;
struct _S_ELEMENT;
struct _MESHED_MODEL;
struct _LinearProperty;

// Largest node count of an element and its packed matrix.
enum { NODE_POTENTIAL_MAX_NODES = 27, NODE_POTENTIAL_MATRIX_VALUES = 378 };

// The coefficient of the run's stiffness matrix for a volume element's
// material: permittivity (electrostatic), conductivity (current flow) or
// thermal conductivity (heat conduction); null when the material has none.
const _LinearProperty *node_potential_coefficient(const _V_ELEMENT *e);

// h = integral of grad N_i . k grad N_j over the element, k the run's
// coefficient; c is not formed in static runs. AC electric runs: h with the
// permittivity and c (when given) with the conductivity (zeros without one). m = n(n+1)/2. Stores the
// volume in the element; returns 1, or 0 after reporting a zero or negative
// volume. A material without the coefficient gives zeros.
int v_element_matrix_electro_static(_V_ELEMENT *e, double *h, double *c, int *m);
// Stores the volume in the element; a zero or negative one is reported (the
// messages of the element-matrix pass) and gives 0.
int store_checked_volume(_V_ELEMENT *e, double V);
// The matrices of v_element_matrix_electro_static (the coefficient at the
// element's temperature; c only when given and the run is AC electric)
// without storing the volume or reporting it; returns the volume.
// Thread-safe: the element passes of the stream and of the assembly call it.
double node_potential_matrices(const _V_ELEMENT *e, double *h, double *c, int *m);
// The h matrix alone.
double node_potential_h_matrix(const _V_ELEMENT *e, double *h, int *m);
// The conduction matrix of a heat-conduction run (the run's coefficient);
// c is not formed.
int v_element_matrix_thermal_static(_V_ELEMENT *e, double *h, double *c, int *m);
// Heat transfer of a surface element: h = K integral of N_i N_j over the
// element, K the transfer coefficient of the first TEMPSUF surface of TYPE 1
// with the element's surface id; m = 0 when none covers it. Stores the area.
void boundary_element_matrix_thermal_static(_S_ELEMENT *s, double *h, int *m);

// The element-matrix pass of the node-potential runs: every volume element
// of every model into the h stream (then -1), in AC electric runs the
// conductivity matrices into the c stream (then -1); heat conduction adds the
// heat-transfer records of the input surface elements (then -1). Returns 0
// when some element had a zero or negative volume (all were reported).
int calculate_node_potential_element_matrices(_MESHED_MODEL *first);
