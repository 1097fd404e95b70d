// Sources of the node-potential analyses (electrostatic, current flow, heat
// conduction): electrode surfaces, volume charges, potential nodes,
// temperature and heat-transfer surfaces, volume heat. Each is one entry of
// field_sources with its data record of input/node_source_records.
#pragma once

#include "input/node_source_records.h"

// The TEMPSUF surface of TYPE 1 whose surface id is the given one (the first
// in table order), or null.
const _HEAT_TRANSFER *heat_transfer_of_surface(int surface_mat_id);

// Readers of the SOURCE section, called after the keyword line was read:
// each appends one source with the running index (then raised by one).
void read_electric_surface_source_data(char *keyword, int &index);
void read_electric_charge_in_volume_source_data(char *keyword, int &index);
void read_electric_node_source_data(char *keyword, int &index);
void read_temperature_surface_source_data(char *keyword, int &index);
void read_heat_in_volume_source_data(char *keyword, int &index);

// The given potentials (temperatures) at the sources' present amplitudes:
// a given EPOTSUF surface and a TEMPSUF surface of TYPE 0 take the amplitude,
// a POTNODE node the amplitude times its value.
void set_given_potentials_of_node_sources();
// AC runs: the phasor of every given value (re, im per given number; 0 for
// a source without time function or driven by a circuit): the source's
// peak phasor, times the node's value for a POTNODE node.
void given_potential_phasors_of_node_sources(double *y);
// True for a source that prescribes given values (a given EPOTSUF surface, a
// POTNODE source, a TEMPSUF surface of TYPE 0).
bool holds_given_values(const _FIELD_SOURCE *s);
// Releases the data record of a node-potential source (the variable lists
// belong to the list arenas).
void free_node_potential_source_data(_FIELD_SOURCE *s);
