// Lookup of a field source's conductor parts (volume domains) by material,
// and the node and element lists of a part on the current model.
#pragma once

#include "mesh/meshed_model.h"
#include "sources/field_sources.h"

// The first part whose material is the given one; NULL when none or when the
// count is not positive.
_VOLUME_DOMAIN *in_domains(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
// Fills the part's node list (and element list) from the current model.
void domain_nodes(_VOLUME_DOMAIN *domain);
void domain_nodes_and_elements(_VOLUME_DOMAIN *domain);
