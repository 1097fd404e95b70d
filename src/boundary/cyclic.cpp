#include "boundary/cyclic.h"

_CYCLICS cyclics = {0, nullptr};
double distance_for_judgement = 0.0;
double distance_for_judgement2 = 0.0;
