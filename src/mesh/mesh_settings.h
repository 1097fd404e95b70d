// Run settings that the mesh input reads and that other subsystems set: the
// mesh-input, element and geometry cards of the control input, the squared
// geometric tolerance of the boundary-condition input and the motion of each
// model. Until those readers define them, mesh_settings.cpp gives weak
// definitions holding the values of a plain run (one static mesh, first-order
// elements); a strong definition elsewhere replaces them.
#pragma once

struct _MOTION;
struct _NODE;
struct _MESHED_MODEL;

extern int number_of_meshes;               // models of the run (sliding runs: at least 2)
extern int without_mesh;                   // MESHLESS: the first model gets no mesh
extern int apply_nonconformal_mesh;        // QUAD_TRI: 2 when nonconforming surfaces are in use
extern int order_of_node_shape_functions;  // NODE_ORDER of the element card
extern double distance_for_judgement2;     // square of DISTANCE_JUDGE

// GEOMETRY of the two-dimensional geometry card: non-zero when the mesh
// files are two-dimensional (4: with the layers file).
int geometry_2D_type();
// The motion of model mesh_no: the global motion for 0, the rotor motions
// after it; NULL while no motion is defined.
_MOTION *motion_of_mesh(int mesh_no);
// Whether a line element (code 102) with this material id belongs to a
// sliding or nonconforming face of mesh mesh_no; 0 while no face is defined.
int accept_sliding_line(int material_id, int mesh_no);
// Hands a kept line element to the sliding and nonconforming face sets.
void add_sliding_line(int material_id, int element_number, _NODE *start, _NODE *end, int mesh_no);

// The MESH switch of the print card (first field of print_out).
int print_out_mesh_switch();
// The run summary of one model and the material table of the print-out file.
void print_model_summary(_MESHED_MODEL *model);
void print_material_table();

// Values the weak stand-ins return while the print card is not read.
extern int mesh_print_switch_stand_in;
extern int mesh_geometry_2D_stand_in;
