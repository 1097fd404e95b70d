// The material table in the print-out file.
#pragma once
#include <cstdio>

// Writes the material table to the print-out file "output".
void print_mat_properties();
// The same to any stream.
void print_mat_properties_to(FILE *out);

struct _MAT_PROPERTY;
struct _MAGNETIZED_REGION;

// Completes the materials from the field sources, once per run: materials of
// current sources become current regions, materials of magnet sources are
// linked to their magnetized region. Later calls do nothing.
void set_mat_properties_of_current_and_magnet();
// What one claim does to a material: source kind 1, 4, 5 or 6 marks a
// current region; kind 2 links the magnet region; other kinds nothing.
void mark_material_of_field_source(_MAT_PROPERTY *material, int kind, _MAGNETIZED_REGION *region);
