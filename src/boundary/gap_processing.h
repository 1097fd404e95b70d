// The gap elements of pre-processing. Until gap elements are part of the
// build, the stand-in in gap_processing_pending.cpp stops a run that has them.
#pragma once

struct _MESHED_MODEL;

// Gap elements of the model and of the models chained behind it.
void gap_processing(_MESHED_MODEL *model);
