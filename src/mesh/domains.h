// The conductor parts (volume domains) of field sources: their record, the
// lookup of a part by material, and the node and element lists of a part on
// the current model.
#pragma once

#include "mesh/meshed_model.h"

// One part of a conductor or magnet source: the elements of one material.
struct _VOLUME_DOMAIN {
  _MAT_PROPERTY *material;
  void *part;  // the kind's part record
  struct {
    int count;
    _NODE **nodes;
  } nodes;
  struct {
    int count;
    _V_ELEMENT **elements;
  } v_elements;
  int SERIES_NO;  // DCCURR only
  int no_parts;   // DCCURR only
};

struct _VOLUME_DOMAINS {
  int no_domains;
  _VOLUME_DOMAIN *domains;
};

// The first part whose material is the given one; NULL when none or when the
// count is not positive.
_VOLUME_DOMAIN *in_domains(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
// Fills the part's node list (and element list) from the current model.
void domain_nodes(_VOLUME_DOMAIN *domain);
void domain_nodes_and_elements(_VOLUME_DOMAIN *domain);
