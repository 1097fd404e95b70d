// The temperatures of a run: the table of element or material temperatures
// over time read from "temperature.dat", and the per-element pairs (current
// and previous-step temperature) that the temperature-dependent laws read.
// The mesh side (which elements need a temperature, their links to the
// pairs) lives with the mesh; this module knows rows, columns and pairs.
#pragma once

struct _FFILE;

// The table as read. Element data (type 0): column j belongs to element
// number ids[j], ids ascending after sort_temperature_data; the row length
// is n. Material data (type 1): column j belongs to material time_ids[j], the
// row length is no_ids. Node data (type 2, one time): column j belongs to
// node ids[j] (ascending; entries no record filled hold 0), the row length
// is no_node_ids.
struct _TempeartureData {
  int type;         // 0 element data, 1 material data
  int input_type;
  int n;            // elements that need a temperature; element data: columns
  int no_steps;
  int no_ids;       // NO_DATA when TYPE is 1, else 0
  double *times;    // "time in read_temperature"
  double *values;   // step k, column j at j + (row length) * k; "tmp in read_temperature"
  int *ids;         // "ids in set_temperature_data"
  int *time_ids;    // record ids (TYPE non-zero); "time_ids in set_temperature_data"
  int *input_ids;   // INPUT_TYPE non-zero: for the caller
  int no_node_ids;  // node data: entries of ids and of the row
};

extern _TempeartureData *temperature_data;  // null until the table is built
// Two doubles per pair: 2k current, 2k + 1 previous step ("temperature_at_a_time").
extern double *temperature_at_a_time;
extern int no_temperature_pairs;
// Column of the table row that feeds each pair ("temperature_pair_columns").
extern int *temperature_pair_columns;

// Values per row of the table.
int temperature_row_length(const _TempeartureData *d);

// Reads "temperature.dat" of the run directory into the record: the card
// "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *" (releases
// from 12.0; older files open with NO_STEPS, NO_DATA and an unused number),
// the id list and one row per time; element data are sorted by id. Without
// "temperature.dat", the node temperatures of "temperature.bdf" (node data,
// sorted by node). n_elements is the number of elements that need a
// temperature, n_nodes the number of their nodes, material_ids the ids of the
// materials whose elements need one (for "temperature.bdf").
void read_temperature(int n_elements, int n_nodes, _TempeartureData *record, const int *material_ids = nullptr,
                      int no_material_ids = 0);
// The id list and the rows from the current position of an open file.
void read_temperature_file(_FFILE *file, _TempeartureData *record, int no_steps, int no_data, int n_elements, int type,
                           int input_type, int redirect);
// Reads the rest of an open "temperature.dat" of FORMAT other than 0 (STEP
// and EVAL blocks of the result-file format) into the record, with the card's
// values (the mesh readers supply it; the run installs it before any phase).
typedef void (*RESULT_FORMAT_TEMPERATURE_READER)(_FFILE *file, _TempeartureData *record, int no_steps, int no_data,
                                                 int n_elements, int type, int input_type, int redirect);
void set_result_format_temperature_reader(RESULT_FORMAT_TEMPERATURE_READER reader);
// Orders element and node data by ascending id, columns with them.
void sort_temperature_data();

// Material data: the first column of material mat_id, or -1.
int temperature_column_of_material(const _TempeartureData *d, int mat_id);

// New zeroed pairs, pair k fed by column columns[k] (copied).
void make_temperature_pairs(int n, const int *columns);
// Both temperatures of every pair := the first row of the table.
void initialize_temperature();
// previous := current, current := the table at t (linear in time, the end
// intervals extended). A table of one time is copied into both temperatures
// on its first call only, so that later changes (the adiabatic rise) persist.
void set_temperature_at_a_time(double t);
// previous := current for every pair.
void set_temperature_at_a_pre_time();

// Stops the run, before any phase, where the temperature input cannot be
// read: neither "temperature.dat" nor "temperature.bdf" in the run
// directory, or a "temperature.bdf" in the free-field (comma) form.
void check_temperature_input_files();
// Forgets the table and the pairs (tests; a run builds them once).
void free_temperature_data();
