/*
 * Starts with no periodic conditions and a set coincidence tolerance.
 */
#include "mesh/cyclic.h"

_CYCLICS cyclics = {0, nullptr};
double distance_for_judgement = 0.0001;
// 0.0001 squared; change both together.
double distance_for_judgement2 = 1.0e-8;
