// Element-current sources (ELMCUR): material regions in which every element
// carries a prescribed current from one of its local faces (IN_SURFACE) to
// another (OUT_SURFACE). The current is the curl of a current vector
// potential T given by its edge values, taken from a small table per element
// shape and scaled by the element's through-current.
#pragma once

#include "sources/field_sources.h"

struct _V_ELEMENT_TYPE;
struct _MESHED_MODEL;

struct _INTERNAL_CURRENT_REGION {
  int in_surface;   // local face (1-based) where the current enters
  int out_surface;  // local face where it leaves
  double current;   // through-current of each element (option 0) or current density (option 1)
  double sigma;     // S/m, for the Joule loss only (0: none)
  int option;       // 1: current times the in-face area of each element
};

// Reads the NO_MAT_IDS region cards after an ELMCUR keyword card; the count
// is checked before it sizes the tables.
void read_internal_current(_FIELD_SOURCE *source, int no_mat_ids, int option);
// The source's region table (headed by its _VOLUME_DOMAINS).
_VOLUME_DOMAINS *internal_current_domains(const _FIELD_SOURCE *source);

// T-value tables of unit current from face in_face to face out_face (both
// 1-based) of one element shape.
void ELMCUR_T_potential_L_Hexa(int in_face, int out_face, double *T);
void ELMCUR_T_potential_Q_Hexa(int in_face, int out_face, double *T);
void ELMCUR_T_potential_L_Prism(int in_face, int out_face, double *T);
void ELMCUR_T_potential_L_Tetra(int in_face, int out_face, double *T);
void ELMCUR_T_potential_L_Pyramid(int in_face, int out_face, double *T);
typedef void (*ELMCUR_TABLE)(int in_face, int out_face, double *T);
// The table of an element type; null for the types that have none.
ELMCUR_TABLE ELMCUR_table_of(const _V_ELEMENT_TYPE *type);

// The element's through-current: factor x current, times the area of its
// in-face with option 1.
double get_through_current(const _INTERNAL_CURRENT_REGION *region, _V_ELEMENT *element, double factor);
// The current an ELMCUR series carries at unit amplitude, as its listing
// gives it. OPTION 0: the first region's CURRENT, the current of each
// element (columns of elements side by side are turns in series, as a
// circuit takes the series). OPTION 1 (a current density): the current that
// enters the series' conductor through the in-faces of its elements that
// no out-face of the series meets, when it equals the current that leaves
// through the out-faces that no in-face meets (density x section at both
// ends of a bar). False when that is no one figure: a closed conductor
// (no such face), or ends that differ; also a series without regions. The
// elements are those of the models from first on, or the run's when first
// is null.
bool ELMCUR_series_current(const _FIELD_SOURCE *source, const _MESHED_MODEL *first, double *I);
// Where two elements of an ELMCUR series meet at a face, the current one
// sends through it must be the current the other takes in (none through a
// face that is neither's in- or out-face): otherwise the series' current
// has nowhere to go there. ELMCUR_faces_join gives false with the first
// element at such a face; the elements are as for ELMCUR_series_current.
struct ELMCUR_FACE_FAULT {
  int element = 0;
  int mat_id = 0;
  const char *type_name = "";
  int in_surface = 0;
  int out_surface = 0;
};
bool ELMCUR_faces_join(const _FIELD_SOURCE *source, const _MESHED_MODEL *first, ELMCUR_FACE_FAULT *fault);
// The element's T values for factor x the region current. An element type
// without a table, or a face the element does not have, stops the run
// naming the source's region material and the element.
void T_potential_of_internal_current(const _INTERNAL_CURRENT_REGION *region, _V_ELEMENT *element, double factor,
                                     double *T);
// J = factor x sum_k T_k curl N_k at the local point (T from
// T_potential_of_internal_current), q = |J|^2 / sigma (0 without sigma). A
// nonzero flag subtracts the regularization gradient when the run
// regularizes source currents.
void ELMCUR_current_density(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, double factor, _V_ELEMENT *element,
                            double xi, double eta, double zeta, double *T, double *J, double *q, int flag);
// The per-element values the current-density callback of the source needs
// (the T values of an ELMCUR region, into work, room for 54 values): work,
// or null for the kinds that need none.
double *prepare_source_current_work(_FIELD_SOURCE *source, _VOLUME_DOMAIN *domain, _V_ELEMENT *element,
                                    double *work);
void free_internal_current(_FIELD_SOURCE *source);
