/*
 * Defines the shared per-motion array pointer, null until something sets it.
 */
#include "motion/deformed_mesh.h"

_DEFORMED_MESH *deformed_mesh = nullptr;
