// Field quantities of the node-potential analyses from the node potentials
// (V_at_a_node_electro_static: solved values and given values): the field
// E = -grad phi (-grad T in heat conduction), the current density, the
// electric flux density and energy density, the Joule heat.
#pragma once

struct _V_ELEMENT;

// -sum phi_i grad N_i at local point (u, v, w) of the element.
void node_potential_field(_V_ELEMENT *e, double u, double v, double w, double E[3]);
// The same with the local point as an array.
void E_in_a_v_element_electro_static(_V_ELEMENT *e, double *local, double *E);
void q_in_a_v_element_thermal_static(_V_ELEMENT *e, double *local, double *g);
// J = sigma E and *p = J.E at a local point; an element without
// conductivity sets *p = 0 and leaves J as passed.
void current_density_electro_static(_V_ELEMENT *e, double u, double v, double w, double *J, double *p);
// E = -sum phi_i grad_i over the element's nodes, D = eps E with the
// material's isotropic permittivity, *w = D.E / 2.
void E_D_and_energy(_V_ELEMENT *e, double *phi, double (*grad)[3], double *E, double *D, double *w);
// Joule heat J.E integrated over every volume element (W) into Q_elements
// (no_v_elements) and Q_materials (no_mat_properties, table order); the total.
double Q_average_in_elements_electro_static(double *Q_elements, double *Q_materials);
