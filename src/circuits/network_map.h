// The network's lists in the potentials map: after the edge, node, source
// and circuit records, each element in card order has a record of tag 6
// (its id and the list of its current over the loop unknowns) and a
// capacitor a record of tag 7 right after it (the list of its voltage
// unknown). A run that reads the map back (solve or post-processing without
// the phases before it) gets the lists the run that numbered them wrote.
#pragma once

struct _FFILE;

// Lists the network adds to the map, and their entries into *no_variables.
int count_potentials_of_network(int *no_variables);
void output_potentials_of_network(_FFILE *file);
// One record after its tag: the element id and its block. An unknown id
// stops the run.
void input_potentials_of_network(_FFILE *file);
void input_potential_of_network_capacitance(_FFILE *file);

// The count of the network's unknowns (loop currents and capacitor
// voltages) in the lists the map holds: a run that reads the map back
// without making the system matrices learns it here.
int network_unknowns_of_map();

// Installs the readers and writers above in the map while a network exists.
void attach_network_to_potentials_map(bool attach);
