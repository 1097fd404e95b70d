// The debug file "temperature_check": the initial element and node
// temperatures of a run with temperature-dependent properties, written once
// in pre-processing as a result file of the run's post-processing format.
#pragma once

struct _MESHED_MODEL;

// Per model of the chain: each element of a temperature-dependent material
// with its temperature and its material's conductivity at that temperature
// (rows of temperature 0.0 left out), then each node that carries a
// temperature (node data). Nothing without TEMP_DEPEND, without result
// writers or for the formats that share one result file (CADAS, HyperView).
void debug_write_node_and_element_temperature(_MESHED_MODEL *models, double t);
