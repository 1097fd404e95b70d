// The variables attached to a node, an edge, a source or a circuit element:
// a list of (coefficient, equation number, kind) entries, so that one entity
// can carry several variables and a constrained entity can refer to other
// equations with weights. Equation numbers are 1-based. The numbering of
// unknowns fills these lists; the profile builders and the assembly read them.
#pragma once

typedef int _VARIABLE_TYPE;
enum {
  A_EDGE = 0,
  A_EDGE_SOURCE = 1,
  PHI_NODE = 2,
  PHI_NODE_GIVEN = 3,
  OMEGA_NODE = 4,
  UPWIND = 5,
  DOWNWIND = 6,
  CIRCUIT_CURRENT = 7,
  NETWORK_CHARGE = 8,
  FREE_VARIABLE = 9,
  REGULARIZATION_NODE = 10,
  THIN_ELEMENT = 11,
  A_EDGE_GIVEN = 12,
  GAUGE_NODE = 13,
  CHARGE_NODE = 14,
  REGULARIZATION_CURRENT_BASE = 1000,
  DEFORMATION_NODE = 40001,
  TEMPORARY_VARIABLE = -2,
};

struct _VARIABLE {
  double coefficient;
  int no;  // equation number, 1-based
  _VARIABLE_TYPE type;
};

struct _VECTOR_VARIABLE {
  double coefficient[3];
  int no[3];
  _VARIABLE_TYPE type;
};

struct _POTENTIAL {
  int count;
  _VARIABLE *variables;
  _VECTOR_VARIABLE *vector_variables;
  int count1;
  int count2;
  _VARIABLE *variables1;  // earlier positions of a sliding edge
  _VARIABLE *variables2;
};

// Number of variables (0 for a null list).
inline int potential_count(const _POTENTIAL *p) { return p == nullptr ? 0 : p->count; }
