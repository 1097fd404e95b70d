// The conductor parts of a field source (volume domains) and their lookup
// by material; the node and element lists of a part on the current model.
#pragma once

#include "mesh/meshed_model.h"

struct _NODE_LIST {
  int no_nodes;
  _NODE **nodes;
};
struct _V_ELEMENT_LIST {
  int no_elements;
  _V_ELEMENT **elements;
};
// One direct-current part of a conductor, named by its material.
struct _DC_CURRENT_PART {
  _MAT_PROPERTY *material;
};
struct _VOLUME_DOMAIN {
  _MAT_PROPERTY *material;
  _NODE_LIST *nodes;              // NULL until filled
  _V_ELEMENT_LIST *v_elements;    // NULL until filled
  _DC_CURRENT_PART *dc_currents;  // direct-current sources only
  int no_dc_currents;
};
struct _VOLUME_DOMAINS {
  int no_domains;
  _VOLUME_DOMAIN *domains;
};

_VOLUME_DOMAIN *in_domains(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
_VOLUME_DOMAIN *in_domains_DC_current(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
void domain_nodes(_VOLUME_DOMAIN *domain);
void domain_nodes_and_elements(_VOLUME_DOMAIN *domain);
