// The post geometry file "post_geom" and the element listing file "elem",
// written once during pre-processing in the result format of the run.
#pragma once
#include <cstdio>

#include "formats/output_file_type.h"

struct _MESHED_MODEL;

// Writes the nodes and the volume and surface elements of every model of the
// chain (or, with an output-material list, only those of the selected
// materials and the nodes they use) to ffile_post_geom and closes it.
void output_geom_file(_MESHED_MODEL *models, _FILE_TYPE writers);
// The CADAS form of the geometry file (control data, all node blocks, then
// all element blocks), into the open file; selected_mode limits it to the
// output materials, coils draws the COIL sources.
void output_CADAS_geom(FILE *file, _MESHED_MODEL *models, _FILE_TYPE writers, bool selected_mode, bool coils,
                       POST_PROPERTY_MAP &map);
// One model's element block: all volume elements, then the input surface
// elements of kinds 2, 4, 5 (with their surface material id) and, with
// SUF_OPTION, the other kinds (with their plain property id).
void _output_elements(FILE *file, _MESHED_MODEL *model, _FILE_TYPE writers, POST_PROPERTY_MAP &map);
// The same for the marked elements only (marks: volume elements, then input
// surface elements of the model).
void _output_elements_number_of_output_mats(FILE *file, _MESHED_MODEL *model, _FILE_TYPE writers, const int *marks,
                                            POST_PROPERTY_MAP &map);

// Writes the stator-rotor interface file ffile_post_tr_inter ("t_r_interface"):
// per model the nodes of its boundary surface elements (faces between total-
// and reduced-potential regions and the other boundary faces) and those
// elements, numbered on after the elements of the models before, with their
// surface ids; then the coils.
void output_T_R_interface(_MESHED_MODEL *models, _FILE_TYPE writers);
// Writes the element listing ffile_post_elem: per volume element of an output
// material its number (and, unless ELEM is 1, its material id), volume and
// centre.
void output_v_element_file(_MESHED_MODEL *models);
