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

#include <vector>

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
// The same at the given amplitude in place of the source's own.
void conductor_current_term_at(double amplitude, _FIELD_SOURCE *source, _VOLUME_DOMAIN *part,
                               _DC_CURRENT_PART *dc_part, _V_ELEMENT *element, double u, double v, double w,
                               double *work, int option, ConductorCurrentTerm *term);

// A conductor source part that holds an element, with the per-element
// values its current-density function takes.
struct ConductorPartAtElement {
  _FIELD_SOURCE *source;
  _VOLUME_DOMAIN *domain;
  _DC_CURRENT_PART *dc_part;  // the DCCURR part record (null for other kinds)
  double T[54];
  bool has_work;
};
// Fills parts with every conductor source part (ELMCUR, SDEFCOIL, PHICOIL,
// DCCURR) that holds the element's material, in table order.
void conductor_parts_of_element(_V_ELEMENT *element, std::vector<ConductorPartAtElement> &parts);

// The resistance between conductor series whose parts hold the same
// elements (two series through one conductor, or two parts of one series
// naming one material): their currents add there, and the loss of the sum
// holds the cross term 2 I_a I_b R_ab, R_ab the integral of
// (J_a.E_b + J_b.E_a) / 2 over those elements for the unit currents
// (amplitude 1), times region_multi. The series' voltage rows take R_ab
// beside their own resistances so that the supplies deliver that loss.
// Returns a new m x m row-major table (m the number of field sources,
// entry [a * m + b] by source index; the diagonal holds the cross terms
// among the parts of one series), or null when no element is held by two
// parts. DCCURR parts need their conductivity lent to their materials.
double *conductor_mutual_resistances();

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
