#include "motion/motion.h"

_MOTION *motions = nullptr;
int no_motions = 0;
