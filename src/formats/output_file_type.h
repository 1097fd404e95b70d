// The result-file writer table: every result file is written through the
// slots of output_file_type, filled once per run for the chosen format
// (POST_DATA_FILE) by set_output_file_type.
//
// Calling pattern of one data set of one step: set_stored_area, write_step,
// then for element data write_eval_header, write_eval_data per element,
// write_terminator2; for node data write_nval_header (or write_DISP_header),
// write_nval_data (or write_disp_data) per node, write_terminator2; finally
// post_data_output. Geometry: write_node_header, write_node per node,
// write_terminator, then write_v_element_header, write_v_element /
// write_s_element / write_l_element per element, write_terminator.
#pragma once
#include <cstdio>
#include <map>

struct _FFILE;
struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

// Which result file is being opened.
typedef int postfile_type;
enum {
  postfile_fft_order = 0,
  postfile_geom = 1,
  postfile_tr_interface = 2,
  postfile_magnetic = 101,
  postfile_current = 102,
  postfile_electric = 103,
  postfile_b_integ = 104,
  postfile_coil_force = 105,
  postfile_coil_current = 106,
  postfile_iron_loss = 107,
  postfile_disp = 108,
  postfile_heat = 109,
  postfile_magnetization = 110,
  postfile_surface_heat = 111,
  postfile_surface_current = 112,
  postfile_nodal_force = 113,
  postfile_force_J_B = 114,
};

// The data-set numbering shared by all writers (data_kind).
enum {
  data_J_E = 1,
  data_J_N = 2,
  data_B_E = 3,
  data_B_N = 4,
  data_M_E = 5,
  data_JxB_E = 6,
  data_JxB_N = 7,
  data_ForceNodal_E = 8,
  data_ForceNodal_N = 9,
  data_Displacement_N = 10,
  data_JSurface_E = 11,
  data_JSurface_N = 12,
  data_JouleHeat_E = 13,
  data_JouleHeatSurface_E = 14,
  data_RegPotential_N = 15,
  data_RegField_E = 16,
  data_E_E = 17,
  data_E_N = 18,
  data_JouleHeat_t_E = 19,
  data_JouleHeat_t_N = 20,
  data_Phi_N = 101,
  data_Q_E = 102,
  data_Q_N = 103,
  data_QSurface_E = 104,
  data_Qvol_E = 105,
  data_QSurfacevol_E = 106,
  data_QSurfacevol2_E = 107,
  data_JouleHeat_tvol_E = 108,
  data_Hysteresis_E = 109,
  data_Hysteresisvol_E = 110,
  data_JouleHeat_tvol_N = 111,
  data_Hysteresis_N = 112,
  data_Hysteresisvol_N = 113,
};

// Property id -> kind (3 volume material or coil hexahedra, 2 surface
// property, 1 coil line), filled while elements are written.
typedef std::map<int, int> POST_PROPERTY_MAP;

struct _FILE_TYPE {
  void (*write_file_header)(FILE *file, postfile_type which);
  void (*write_file_footer)(FILE *file);
  void (*write_terminator)(FILE *file);
  void (*write_terminator2)(FILE *file);
  void (*write_node_header)(FILE *file);
  void (*write_node)(FILE *file, int number, double xyz[3]);
  void (*write_v_element_header)(FILE *file);
  // Node numbers in the type's own node order.
  void (*write_v_element)(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume);
  void (*write_s_element)(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material);
  void (*write_l_element)(FILE *file, int number, int nodes[2], int material);
  void (*write_step)(FILE *file, int step, int data_kind, double time);
  void (*write_eval_header)(FILE *file, int step, int data_kind, double time, char *label, int n);
  void (*write_nval_header)(FILE *file, int step, int data_kind, double time, char *label, int n);
  void (*write_DISP_header)(FILE *file, int step, int data_kind, double time, char *label, int n);
  void (*write_nval_data)(FILE *file, int number, int n, double *values);
  void (*write_eval_data)(FILE *file, int number, int n, double *values, int element_code);
  void (*write_disp_data)(FILE *file, int number, double d[3]);
  void (*file_terminator)(_FFILE *file);
  void (*post_data_output)(FILE *file, int step, char *tag, int base_id, int vector_kind, double time);
  void (*set_stored_area)(int element_rows, int element_values, int node_rows, int node_values, int element_output,
                          int node_output);
  void (*write_elem_data)(FILE *file, int id1, int id2, int n, double *values, int comma);
};

extern _FILE_TYPE output_file_type;

// Fills the writer table for post_data_file: write_elem_data always; the
// native set for 2, 12 and 15. The codes without a writer set (0, 8, 10,
// 13, 14) get slots that stop the run with a message naming the code when
// called. The other programs' formats get their writer sets.
void set_output_file_type();
// True when the table holds the writers of the run's format (false for the
// codes whose slots stop the run).
bool result_writers_built();
// The name of the run's result format (POST_DATA_FILE) when it has no
// element code for the type (a geometry file of that format cannot list
// such an element), else null; null for the formats that need no code.
const char *result_format_without_code_for(const _V_ELEMENT_TYPE *type);
const char *result_format_without_code_for(const _S_ELEMENT_TYPE *type);
// The formats that write every data set of the run into one file (6 and 9).
bool shared_result_file();

// Opens a result file for writing and writes its header (nothing for the
// shared-file formats 6 and 9).
void post_file_open(_FFILE *file, postfile_type which);
// Finishes and closes a result file and releases its handle; returns the
// null handle for the caller to store.
_FFILE *post_file_close(_FFILE *file);

// One element data row: two ids and n values ("%8d"/"%13.5e", WIDE 1
// "%16.8e", WIDE 2 "%12d"/"%16.8e"); comma = 1 the comma-separated form. A row
// whose values are all exactly 0 is not written.
void write_elem_data(FILE *file, int id1, int id2, int n, double *values, int comma);
// The same row as text in row (room characters, the closing newline included,
// no terminating zero counted); returns its length, 0 for a row of zeros. A
// row of up to 8 values fits ELEM_DATA_ROW_ROOM; one that does not fit room
// stops the run.
constexpr int ELEM_DATA_ROW_ROOM = 256;
int format_elem_data(char *row, int room, int id1, int id2, int n, const double *values, int comma);
