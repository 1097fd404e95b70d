// Gauss rules of the run.
#pragma once

struct GAUSS;
extern GAUSS *global_gauss;
void free_gauss(GAUSS *gauss);
