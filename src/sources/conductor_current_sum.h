// The current and Joule loss at a point where several conductor source parts
// hold the element's material (two DCCURR sources through one bar, an
// ELMCUR and a DCCURR part in one material): the currents add, and the loss
// is that of their sum, J.E with J and E the sums of every part's current
// density and field strength, not the sum of the parts' own losses (which
// would leave out the cross terms). Each source is credited with the power
// it delivers there, its own J times the total E; the credits add up to the
// loss.
#pragma once

struct _FIELD_SOURCE;
struct _VOLUME_DOMAIN;
struct _V_ELEMENT;
struct _DC_CURRENT_PART;

// One source part's current at a point.
struct ConductorCurrentTerm {
  _FIELD_SOURCE *source;
  _DC_CURRENT_PART *dc_part;  // the DCCURR part record that holds the element (null for other kinds)
  double J[3];                // A/m2
  double E[3];                // V/m, with J = sigma E
  double q;                   // W/m3, the part's own loss density J.E
};

// The term of one source part at the local point (u, v, w) of the element at
// the source's amplitude: its current-density function for J and q (work
// and option as that function takes them); E is J over the part's
// conductivity (DCCURR: the gradient of its potential, also with a tensor
// conductivity); a part without conductivity has E = 0.
void conductor_current_term(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _DC_CURRENT_PART *dc_part,
                            _V_ELEMENT *element, double u, double v, double w, double *work, int option,
                            ConductorCurrentTerm *term);

// Sums n terms of one point: J receives the total current density, the
// result is the loss density of the total current (the one term's own q
// when n is 1). When weight is not 0, weight (the Gauss weight times the
// Jacobian determinant) times each term's credit J_k.E is added to its
// source's joule_loss and to its DCCURR part record's.
double sum_conductor_current_terms(const ConductorCurrentTerm *terms, int n, double J[3], double weight);
