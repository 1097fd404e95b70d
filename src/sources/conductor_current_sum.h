// The current and Joule loss at a point of a conductor source part.
//
// Where several conductor source parts hold the element's material (two
// DCCURR sources through one bar, an ELMCUR and a DCCURR part in one
// material) their currents add, and their loss is that of their sum, J.E
// with J and E the sums of every part's current density and field strength,
// not the sum of the parts' own losses (which would leave out the cross
// terms). Each source is credited with the power it delivers there, its own
// J times the sources' total E; the credits add up to that loss.
//
// A part whose material keeps its conductivity also carries the current
// that the field drives in the conductor (eddy currents). That current flows
// beside the sources' current, not through the sources' resistance: the
// series' voltage row holds the source current's resistance and flux
// linkage only, and the field equations dissipate the induced current's
// sigma |E|^2 on their own. The point's loss is therefore the sources' loss
// plus sigma |E_induced|^2, without a cross term: the energy the supplies
// give equals the resistors' and these losses plus the magnetic energy (to
// the time stepping's own dissipation; exactly in AC). (The cross term
// 2 J_source . J_induced / sigma,
// which a single ohmic current would add, is work no supply delivers; it
// is large where the induced current carries net current along the
// source's path, a bar closed into a loop by conductors.)
#pragma once

struct _FIELD_SOURCE;
struct _VOLUME_DOMAIN;
struct _V_ELEMENT;
struct _DC_CURRENT_PART;

// One source part's current at a point; a term without source is the
// current that the field drives in the conductor itself (a part's material
// that keeps its conductivity: eddy currents, sigma (v x B - grad phi) of a
// moving conductor, the current of a contact).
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

// Sums n terms of one point: J receives the total current density (the
// sources' and the induced current), the result is the loss density: that
// of the sources' summed current (the one term's own q when one source
// holds the point) plus each induced term's own J.E. When weight is not 0,
// weight (the Gauss weight times the Jacobian determinant) times each
// source term's credit J_k.E_sources is added to its source's joule_loss and
// to its DCCURR part record's. The induced current's loss is shared equally
// by the source terms: a source's loss is that of its conductor.
double sum_conductor_current_terms(const ConductorCurrentTerm *terms, int n, double J[3], double weight);

// The conductor's own current at a local point of an element whose material
// is a source part: J (A/m2) and E (V/m) of the solved potentials, J = sigma
// E. Returns false where none flows (a material without conductivity, a
// static run without steady current, the node-potential analyses).
// Installed by the run (the field quantities lie above the sources).
using SourceConductorInducedCurrent = bool (*)(_V_ELEMENT *element, double u, double v, double w, double J[3],
                                               double E[3]);
extern SourceConductorInducedCurrent source_conductor_induced_current;

// Appends the conductor's own current at the point to terms[n] when the
// element's material conducts and a current flows there; returns the new
// count. terms must hold n + 1 entries. A material that conducts in a run
// with induced currents while the service is not installed stops the run.
int add_source_conductor_induced_term(_V_ELEMENT *element, double u, double v, double w, ConductorCurrentTerm *terms,
                                      int n);
