// Sources of the node-potential analyses (electrostatic, current flow, heat
// conduction): electrode surfaces, volume charges, potential nodes,
// temperature and heat-transfer surfaces, volume heat. Each is one entry of
// field_sources with its data record below.
#pragma once

struct _POTENTIAL;
struct _NODE;
struct _FIELD_SOURCE;

// EPOTSUF: a surface held at a given potential (POT_OR_CHARGE 1) or carrying
// a charge, a current in current-flow runs (POT_OR_CHARGE 0). The first
// field is the surface id (read as such by the force routines).
struct _ELECTRIC_POTENTIAL_SURFACE {
  int surface_mat_id;
  _POTENTIAL *potential;  // own variable: the given value, or the floating conductor's unknown
  double charge;          // C (A in current flow) of a given-potential surface at the last output step
  int pot_or_charge;
  int unit_type;          // 0 the amplitude is a charge, 1 a charge per unit area
  double area;            // m2, the surface's input surface elements
  unsigned char flags;    // bit 0: floating conductor, one unknown for the whole surface
};
enum { EPOTSUF_FLOATING = 1u << 0 };

struct _ELEMENT_CHARGE {
  int element_id;
  double charge;
};
// EPOTVOL: charges of listed volume elements.
struct _ELECTRIC_CHARGE_INPUT_DATA {
  int no_elements;
  int unit_type;  // 0 C per element, 1 C/m3
  _ELEMENT_CHARGE *element_charge;
};

struct _POTENTIAL_NODE {
  int node_id;
  _NODE *node;            // located by the numbering of unknowns
  double value;           // potential per unit amplitude
  _POTENTIAL *potential;  // own given variable (coefficient: value)
};
// POTNODE: given potentials at listed nodes.
struct _ELECTRIC_POTENTIAL_NODE {
  int surface_mat_id;  // 0: mesh node numbers; else nodes of that surface
  int no_potential_nodes;
  _POTENTIAL_NODE *potential_nodes;
  double charge;          // C (A) of the node group at the last output step
  double mean_potential;  // V
};

struct _TEMPERATURE_GIVEN {
  int given;
  _POTENTIAL *potential;
};
struct _HEAT_TRANSFER {
  double transfer_coeff;   // W/m2/K
  double out_temperature;  // K or degC, as the temperatures of the run
};
// TEMPSUF: a surface at a given temperature (TYPE 0) or exchanging heat with
// an outside temperature (TYPE 1).
struct _THERMAL_BOUNDARY_SURFACE {
  int surface_mat_id;
  int type;
  union {
    _TEMPERATURE_GIVEN *temperature_given;
    _HEAT_TRANSFER *heat_transfer;
  } data;
};

struct _ELEMENT_HEAT {
  int element_id;
  double heat;
};
// HEATVOL: heat input in listed volume elements.
struct _HEAT_INPUT_DATA {
  int no_elements;
  int type;  // 0 W/m3, 1 W per element
  _ELEMENT_HEAT *heat_input_data;
};

// Typed views of a source's data record (null for another kind).
_ELECTRIC_POTENTIAL_SURFACE *electric_potential_surface(const _FIELD_SOURCE *s);
_ELECTRIC_CHARGE_INPUT_DATA *electric_charge_input_data(const _FIELD_SOURCE *s);
_ELECTRIC_POTENTIAL_NODE *electric_potential_node(const _FIELD_SOURCE *s);
_THERMAL_BOUNDARY_SURFACE *thermal_boundary_surface(const _FIELD_SOURCE *s);
_HEAT_INPUT_DATA *heat_input_data(const _FIELD_SOURCE *s);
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
