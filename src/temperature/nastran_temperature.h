// Node temperatures from NASTRAN bulk data ("temperature.bdf"): the TEMP
// records of the nodes of the element cards (CTETRA, CPYRAM, CPENTA, CHEXA,
// small and large fields with their continuation lines) whose property id
// is the id of a material that needs a temperature.
#pragma once
#include <cstdio>

struct _TempeartureData;

// Reads the open file into the record as node data of one time (type 2):
// n_nodes entries of ids and values, filled in file order by the kept TEMP
// records; the record's time_ids (no_ids of them) are the material ids whose
// element cards count. The number of counted cards must be n_elements.
// Returns 0.
int read_temperature_BDF_file(FILE *stream, int n_elements, int n_nodes, _TempeartureData *record);

// The fields of the file are fixed columns (8, or 16 after a card name with
// "*"): a TEMP or element card written in the free-field form (fields
// separated by commas) would read as zeros. Stops the run naming the file's
// line and card when one is found; otherwise leaves the stream at its start.
void refuse_free_field_temperature_cards(FILE *stream);
