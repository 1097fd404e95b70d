// The NETWORK block of the SOURCE section: element, coupling, initial-value
// and table cards up to END, into the records of circuits/network.h.
#pragma once

// Reads from the line after the NETWORK keyword card up to and including END.
void read_network_data();
