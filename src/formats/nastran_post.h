// NASTRAN bulk data (POST_DATA_FILE 3): the mesh as GRID and element cards,
// material and property cards of the output materials, heat loads (QVOL*)
// and placeholder temperatures (TEMP*). Field results have no NASTRAN form.
// Small-field cards (8 columns) with WIDE 0, large-field cards otherwise.
#pragma once
#include <cstdio>
#include <map>
#include <vector>

#include "formats/output_file_type.h"

void set_NASTRAN_type();

void NASTRAN_write_file_footer(FILE *file);
void NASTRAN_write_node_header(FILE *file);
// A small-field GRID card whose coordinate does not fit its 8 columns is
// written in the large-field form.
void NASTRAN_write_node(FILE *file, int number, double xyz[3]);
// Whether the type has an element card (CTETRA, CPYRAM, CPENTA, CHEXA, CTRIA3/6, CQUAD4/8).
bool NASTRAN_has_element_code(const _V_ELEMENT_TYPE *type);
bool NASTRAN_has_element_code(const _S_ELEMENT_TYPE *type);
void NASTRAN_write_v_element_header(FILE *file);
void NASTRAN_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
void NASTRAN_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
void NASTRAN_write_l_element(FILE *file, int number, int nodes[2], int material);
// "ENDDATA" unless heat cards are still to follow (heat output in a run that
// post-processes), then closes.
void NASTRAN_file_terminator(_FFILE *file);

// MAT1 cards of the map's materials (volume, then surface, then line ids),
// then PSOLID for the volume and PSHELL for the surface ids.
void NASTRAN_write_property_data(FILE *file, const std::map<int, int> &materials);
void NASTRAN_QVAL_data_output(FILE *file, int load_set, int element, double q);
void NASTRAN_dummy_TEMP_data_output(FILE *file, int set, int node);
void NASTRAN_TEMP_data_output(FILE *file, int set, int node, double temperature);
void NASTRAN_write_material(FILE *file, const std::vector<int> &ids);

// The 8-character continuation field: the marker and the number in base 36,
// right-aligned in six characters (empty in the large form from five digits).
void NASTRAN_continuation_field(char field[9], const char *marker, int number, bool large);
