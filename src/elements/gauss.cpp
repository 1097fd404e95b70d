#include "elements/gauss.h"

GAUSS *global_gauss = nullptr;

void free_gauss(GAUSS *) { global_gauss = nullptr; }
