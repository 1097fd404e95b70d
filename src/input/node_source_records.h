// The plain records of the sources of the node-potential analyses
// (electrostatic, current flow, heat conduction), one per field source of
// those kinds, and their typed views. Their readers and what they compute are
// sources/node_potential_sources.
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
