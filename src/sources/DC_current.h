// DC-current sources (DCCURR): a conductor of one or more material parts fed
// with a given direct current. Its current distribution comes from a steady
// current-flow problem solved once on the conductor: unit potential on the
// in-surface, zero on the fixed nodes, the parts' conductivities as
// coefficients; the potential is scaled so that the total current is the
// source's CURRENT and stays in the node lists (variable type 30000 +
// SERIES_NO), from where J = sigma (-grad phi) is evaluated.
#pragma once

#include <utility>
#include <vector>

#include "sources/field_sources.h"

struct _LinearProperty;

// One part of a DCCURR source, in card order.
struct _DC_CURRENT_PART {
  int part_no;                  // run-wide part number, from 1
  _MAT_PROPERTY *mat_property;  // the part's material
  int s_mat_id_in;              // in-surface id (first part only; 0 in the others)
  double current;               // CURRENT of the first card (A)
  _LinearProperty *sigma;       // the part's conductivity
  double joule_loss;            // W, accumulated by the result phase
  _LinearProperty *own_sigma;   // the material's own conductivity, put back when the part's is removed
};

// Variable type of the DC potential of a source.
constexpr int DC_CURRENT_POTENTIAL_BASE = 30000;

// Reads the NO_PARTS part cards after a DCCURR keyword card; part numbers
// continue from *part_counter.
void read_DC_current(_FIELD_SOURCE *source, int series_no, int no_parts, int *part_counter);
// Solves the conductor problem of every DCCURR source.
void set_DC_current();
// The auxiliary problem of one DCCURR domain (the source names it in messages).
void calculate_DC_current_potential(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain);
// The steady current-flow problem of a conductor whose node and element
// lists are set: unit potential on the surface elements of id in_surface
// (and across its gap cuts), zero on the fixed nodes, the element
// conductivities (unit_sigma: 1) as coefficients; the potential, scaled so
// that the conductor carries current, goes into the node lists as entries of
// type T. A solve that does not converge, or a conductance that is not
// positive, stops the run naming the source.
// Releases the domain table of a PHICOIL or SDEFCOIL source with its one
// block of part records (named parts_name) and clears the source's pointer.
void free_conductor_domains(_VOLUME_DOMAINS **domains, const char *parts_name, const char *name);
// How a gap layer of id in_surface feeds the conductor: as a cut across
// which the potential jumps by one (the first side above the second), or as
// a terminal whose fed side's face is at one (the upper side when it
// conducts, else the lower; where both conduct, the lower face is at zero).
// Plain surface elements of that id are at one in both.
enum class InSurface { CUT_OR_TERMINAL, GAP_TERMINAL };
void solve_conductor_potential(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, int in_surface, int T, bool unit_sigma,
                               double current, InSurface kind = InSurface::CUT_OR_TERMINAL);
struct _MATRIX_PROFILE;
// Solves the symmetric system of n unknowns whose lower profile (with
// diagonal) and values are given, with the controls of the auxiliary
// solves (tolerance 0.01 x the run's ICCG_CONV); x receives the solution.
// The profile's row counts are lowered by one. False when the solve did
// not converge (x must then not be used).
bool solve_auxiliary_system(int n, _MATRIX_PROFILE *profile, double *values, const double *b, double *x);
// Every DCCURR part's material takes the part's conductivity.
void set_DC_current_sigma();
// Every DCCURR part's material takes back its own conductivity (none when it had none).
void clear_DC_current_sigma();
// The DCCURR parts' conductivity lent to their materials while the record
// lives (the current density of a part is sigma E), what each material held
// before given back at its end: the solve phase keeps the materials' own
// conductivity in their terms between its evaluations of the current.
class DCCurrentSigmaLoan {
 public:
  DCCurrentSigmaLoan();
  ~DCCurrentSigmaLoan();
  DCCurrentSigmaLoan(const DCCurrentSigmaLoan &) = delete;
  DCCurrentSigmaLoan &operator=(const DCCurrentSigmaLoan &) = delete;

 private:
  std::vector<std::pair<_MAT_PROPERTY *, _LinearProperty *>> held_;
};
// 1 when the material is the material of some DCCURR part.
// The material's own conductivity (null when it has none): while a DC
// current source's part conductivity stands in the material (the source's
// solve and load vectors, and post-processing), the one the material had
// before; else its present one.
const _LinearProperty *own_conductivity_of_material(const _MAT_PROPERTY *material);
int Is_DC_curent_region(const _MAT_PROPERTY *material);
// The DCCURR part record of the domain whose material is the element's, or null.
_DC_CURRENT_PART *DC_current_part_of(const _VOLUME_DOMAIN *domain, const _MAT_PROPERTY *material);
// The first domain one of whose DCCURR part records names the material; null
// when none or when the count is not positive.
_VOLUME_DOMAIN *in_domains_DC_current(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
// Current density J (factor times that of the source's CURRENT) and the
// field strength E that drives it (J = sigma E, the element material's
// conductivity) at a local point of an element of the domain.
void DC_current_density_and_field(const _VOLUME_DOMAIN *domain, double factor, _V_ELEMENT *element, double xi,
                                  double eta, double zeta, double *J, double *E);
// Current density (J, factor times that of the source's CURRENT) and Joule
// density q = J.E at a local point of an element of the domain.
void DC_current_current_density(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, double factor, _V_ELEMENT *element,
                                double xi, double eta, double zeta, double *work, double *J, double *q, int flag);
// Adds the element's contribution to the source's load vector and its Joule
// loss of the source's current to *Q.
void calculate_load_vector_by_field_source_DC_current(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain,
                                                      _V_ELEMENT *element, double *load, double *Q);
// Releases the DCCURR record of a source.
void free_DC_current(_FIELD_SOURCE *source);
