// The materials whose flat volume elements get thin-element unknowns: the
// THIN_CRITERION card at the end of the material section and its ids.
#pragma once

struct _MAT_PROPERTY_REGION;

// Null until the card is read.
extern _MAT_PROPERTY_REGION *thin_element_region;

// Reads "* THIN_CRITERION * NO_MAT_IDS *" (THIN_CRITERION >= 2, NO_MAT_IDS
// > 0) and the ids; sets thin_element_criterion and thin_element_region.
_MAT_PROPERTY_REGION *read_thin_element_region();
