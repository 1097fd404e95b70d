// Magnetization-rate tables of a magnetizing analysis: per B-H curve, the
// rate of magnetization that a field of strength |H| leaves in the material,
// and the factor X of mu0 H in the magnetization rate (B - X mu0 H) left.
#pragma once

struct _XY_TABLE;

struct MAGNETIZATION_RATE_TABLE {
  int CURVE_ID;
  int B_H_CURVE_ID;
  _XY_TABLE *table;  // H (A/m), RATE, X
  unsigned hint;
};

struct MAGNETIZATION_RATE_DATA {
  int count;
  MAGNETIZATION_RATE_TABLE *tables;  // "magnetization_rate_tables"
};
extern MAGNETIZATION_RATE_DATA magnetization_rate_data;

// Reads the tables from the control input when the MAGNETIZATION output
// value is 4; otherwise reads nothing.
void read_magnetization_rate_table();
// The rate at |H| (at most 1), and in *X the factor (1 where the table gives 0).
double get_magnetization_rate_from_table(MAGNETIZATION_RATE_TABLE *table, const double H[3], double *X);
// The same with the first table of the B-H curve; 0 (X untouched) without one.
double get_magnetization_rate(int B_H_CURVE_ID, const double H[3], double *X);
