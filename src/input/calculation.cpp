#include "input/calculation.h"

CALCULATION calculation = {};
int Phi_option = 0;
