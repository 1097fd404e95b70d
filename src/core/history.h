// The history file: a table of chosen scalar results, one line per output
// step, whose terms the HISTORY section of the control input names.
#pragma once

struct _HIST_TERM {
  char *name;      // as written in the section
  char *unit;      // 21 characters, empty until bound
  double *value;   // bound value, null until bound
  double factor;   // multiplier of the printed value, 1.0 once bound
  _HIST_TERM *next;
};

struct _HISTORY {
  int count;
  _HIST_TERM *first;
  _HIST_TERM *last;
};
extern _HISTORY *history;  // null when the control input has no HISTORY section

// Index in the material table of the material with that id, or -1. The
// material table sets it when it exists; without it no per-material term binds.
extern int (*history_material_index)(int id);

// Looks for the HISTORY section; when found opens the history file, builds
// history and returns 1, else returns 0. A name that no quantity can bind
// (unknown form, unknown material id) is a card error.
int set_history_file();
// Binds the terms that the key selects (TIME, FORCT, FORC, QT, Q) to value.
void set_hist_term(double *value, const char *key);
// Writes one line of the bound values (the heading lines the first time).
// A term that nothing bound stops the run with a message naming it.
void output_history();
void free_history();
