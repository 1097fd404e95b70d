/*
 * Defines the shared thread settings, all zero at program start.
 */
#include "core/thread_settings.h"

int numthreads = 0;
int numBlockICCG = 0;
int parallel_type = 0;
int parallelFlag = 0;
