// Coordinate systems: the global frame, the user's local Cartesian and
// cylindrical systems of the COORDINATE section, and the transforms of
// positions, vectors and tensors between a system and global components.
#pragma once

struct _COORDINATE {
  int id;            // COORD_ID; 0 for the global system and program-made frames
  int type;          // 0 global (identity), 1 Cartesian, 2 cylindrical
  double origin[3];  // origin in global coordinates
  double EX[3];      // unit local axes in global components: the rows of the
  double EY[3];      // rotation taking global components to local ones
  double EZ[3];
};

extern const _COORDINATE GLOBAL_COORD;

// Systems read from the COORDINATE section (null / 0 until it is read).
extern _COORDINATE *coordinates;
extern int no_coordinates;

// Reads the COORDINATE section of the control input.
void read_coordinate();
// The system with that id (GLOBAL_COORD for 0); an unknown id stops the run.
const _COORDINATE *coordinate_pointer(int id);

// Components of the global vector v in c (radial, circumferential, axial at
// the point p for a cylindrical c when p is given).
void local_vector(const _COORDINATE *c, const double *v, double *out, const double *p);
// Global components of v given in c; a null c is the global system.
void global_vector(const _COORDINATE *c, const double *v, double *out, const double *p);
// Local Cartesian coordinates of the global point p, and back.
void local_position(const _COORDINATE *c, const double *p, double *out);
void global_position(const _COORDINATE *c, const double *p, double *out);
// Global components T M T^T of a tensor M given along the axes of c.
void global_matrix(const _COORDINATE *c, const double M[3][3], double out[3][3], const double *p);
// Fills out as a Cartesian frame whose z axis is the direction d given in c
// (null c: global); origin and id of out are left alone.
void local_coordinate_of_a_direction(const _COORDINATE *c, const double *d, _COORDINATE *out, const double *p);
// A new Cartesian frame whose z axis is d given in c (c itself when c is
// cylindrical); sets d[0] = 1.0 when a new frame is made.
const _COORDINATE *to_local_coordinate_of_a_direction(const _COORDINATE *c, double *d);
// A frame with origin (x0, y0, z0) and z axis along (ax, ay, az); GLOBAL_COORD
// for the origin and the positive z axis.
const _COORDINATE *create_coordinate_with_z_axis(double x0, double y0, double z0, double ax, double ay, double az);
// Global point <-> cylindrical (r, theta, z) about the z axis of c, in place.
void translate_xyz_to_rtz(const _COORDINATE *c, double *p);
void translate_rtz_to_xyz(const _COORDINATE *c, double *p);
