// The materials that conductor and magnet sources claim as their parts, and
// what the claims make of the materials.
#pragma once

struct _MAT_PROPERTY;
struct _MAGNETIZED_REGION;
struct _FIELD_SOURCE;

// Completes the materials from the field sources, once per run: materials of
// current sources become current regions, materials of magnet sources are
// linked to their magnetized region. Later calls do nothing.
void set_mat_properties_of_current_and_magnet();
// What one claim does to a material: source kind 1, 4, 5 or 6 marks a
// current region; kind 2 links the magnet region; other kinds nothing.
void mark_material_of_field_source(_MAT_PROPERTY *material, int kind, _MAGNETIZED_REGION *region);
// The kind of the first field source, in table order, that has a part in the
// material: 1 ELMCUR, 4 SDEFCOIL, 5 PHICOIL, 6 DCCURR, or 2 MAGNET with the
// part's region in *region; -1 when no source claims it.
int field_source_claiming_material(const _MAT_PROPERTY *material, _MAGNETIZED_REGION **region);
// The first conductor source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR), in table
// order, that has a part in the material; null when none claims it.
const _FIELD_SOURCE *conductor_source_claiming_material(const _MAT_PROPERTY *material);
// The card word of a conductor source kind ("ELMCUR", ...; "source" else).
const char *conductor_source_word(int kind);
