// Readers of the site mesh text formats: the two-dimensional triangle format
// turned into one layer of prisms (mesh-input code 13), the numbered node and
// element list (code 14) and the hexahedron format with material ranges,
// which also has a converter into the native format.
#pragma once

struct _MESHED_MODEL;
struct _FFILE;

void read_ZIZORADED_geom_data(_MESHED_MODEL *model, _FFILE *file, int sliding);
void read_ZID_geom_data(_MESHED_MODEL *model, _FFILE *file, int sliding);
void read_ZADEZUR_geom_data(_MESHED_MODEL *model, _FFILE *file, int sliding);
// Converts the hexahedron file in_name into the native text file out_name
// (both in the run directory). The last two arguments are not used.
int ZADEZUR_to_VUZAV(const char *in_name, const char *out_name, int *error, char *card);
