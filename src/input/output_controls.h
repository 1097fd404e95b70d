// Result-file, output-switch, print and two-dimensional geometry settings.
#pragma once

struct _COORDINATE;

struct _POST_FILE_OUT {
  int MESH;
  int ELEM;
  int CURRENT;
  int MAGNETIC;
  int MAGNETIZATION;
  int E;
  int FORCE_J_B;
  int FORCE_NODAL;
  int nodal_force_averaged;
  int jxb_force_averaged;
  int spare;
  int DISP;
  int HEAT;
  int NODE_OUT;
  int ELEM_OUT;
  int NUMBER_OUTPUT_MATS;   // > 0 only the listed ids, < 0 all but them, 0 all
  int *mat_nos;
  int AVERAGE;
  int WIDE;
  int SUF_OPTION;
  int COIL_OPTION;
  int POST_FFT;
  int IRON_LOSS;
  int COIL_FORCE;
  // The coordinate-system id of the card until the COORDINATE section has been
  // read (post_coordinate_id), then the system itself.
  int post_coordinate_id;
  const _COORDINATE *POST_COORDINATE;
};
extern _POST_FILE_OUT post_file_out;

struct _FFT_CONTROL {
  double FREQUENCY;
  double *ORDERS;
  int NO_OUTPUT_FREQUENCY_ORDER;
};
extern _FFT_CONTROL *fft_control;

struct _PRINT_OUT {
  int MESH;
  int A;
  int V;
  int B;
  int B_INTEG;
  int J_Q;
  int Q_AVERAGE;
  int HEAT;
  int MAG_FLUX;  // flux-loop section follows the print cards
  int CUR_FLUX;  // current-surface section follows (1, or 2 with the phi option)
  int FORCE_J_B;
  int FORCE_NODAL;
  int MAGNETIC_ENERGY;
  int b_integ_precision;
  int IRON_LOSS;
};
extern _PRINT_OUT print_out;

struct _GEOMETRY_2D {
  int GEOMETRY;
  double DELTA_Z;
  double DELTA_THETA;
  int NO_LAYERS;
  double layer_position;
  double layer_angle;
  double layer_cos;
  double layer_sin;
  int add_symmetry;
  double PITCH;
  double pitch_cos;
  double pitch_sin;
};
extern _GEOMETRY_2D geometry_2D;

// Stores the count of the output-material list and reads the list.
void read_file_output_mats(int count);

// Stores the values of the geometry card (GEOMETRY already 0 for a run
// without mesh) and switches to the cylindrical metric for the turned forms.
void set_geometry_2D(int geometry, double delta, int no_layers, int add_symmetry, double pitch);
