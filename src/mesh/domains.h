// Lookup of a field source's conductor parts (volume domains) by material,
// and the node and element lists of a part on the current model.
#pragma once

#include "mesh/meshed_model.h"
#include "sources/field_sources.h"

// The first part whose material is the given one; NULL when none or when the
// count is not positive.
_VOLUME_DOMAIN *in_domains(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
// The first part one of whose direct-current parts names the material. The
// part record of a direct-current source is an array of no_parts records,
// each beginning with the material it names.
_VOLUME_DOMAIN *in_domains_DC_current(_VOLUME_DOMAINS *domains, _MAT_PROPERTY *material);
// Fills the part's node list (and element list) from the current model.
void domain_nodes(_VOLUME_DOMAIN *domain);
void domain_nodes_and_elements(_VOLUME_DOMAIN *domain);
