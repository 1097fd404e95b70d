// Stand-in for the element-matrix pass of pre-processing until the assembly
// provides it: no matrix is computed, no element fails.
#include "core/pre_processing_services.h"

__attribute__((weak)) int calculate_element_matrices(_MESHED_MODEL *) { return 1; }
