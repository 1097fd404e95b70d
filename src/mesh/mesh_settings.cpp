#include "mesh/mesh_settings.h"

#define QV_PLACEHOLDER __attribute__((weak))


QV_PLACEHOLDER _MOTION *motion_of_mesh(int) { return nullptr; }
QV_PLACEHOLDER int accept_sliding_line(int, int) { return 0; }
QV_PLACEHOLDER void add_sliding_line(int, int, _NODE *, _NODE *, int) {}
