// Prescribed motions: a displacement along x, y and z and a rotation by an
// angle (degrees) about the z axis of a coordinate system through its origin,
// each given by a time function. The displacement, angle, cosine and sine
// are the state at the time of the last moved_position.
#pragma once

struct _TIME_EVOLUTION;
struct _COORDINATE;

struct _MOTION {
  int motion_id;
  // TIME_IDs of the four components as read (0: none).
  int x_time_id, y_time_id, z_time_id, phi_time_id;
  _TIME_EVOLUTION *x_time;  // null when the motion has no x displacement
  _TIME_EVOLUTION *y_time;
  _TIME_EVOLUTION *z_time;
  _TIME_EVOLUTION *phi_time;  // null when the motion does not rotate
  double x, y, z;             // displacement at the current time
  double phi;                 // angle at the current time (degrees)
  double cos_phi;
  double sin_phi;
  double suberi_s;  // slip of a rotor motion in AC runs
  int direction;    // 1 x, 2 y, 3 z, 4 rotation: the single component; 0 none or several
  const _COORDINATE *coordinate;  // centre (origin) and axis (EZ) of the rotation
};

extern _MOTION *motions;  // all motions in card order
extern int no_motions;
extern _MOTION *global_motion;   // motion of the whole model in coil-motion runs; null: none
extern _MOTION **rotor_motions;  // entry n-1: motion of rotor mesh n (sliding-motion runs)

// The coordinate of the single component: x, y, z for direction 1, 2, 3, the
// angle in degrees for 4, 0 otherwise.
double get_motion_position(const _MOTION *m);
// Sets the state of the motion: displacement and, when it rotates, the angle
// (degrees) with its cosine and sine.
void set_motion_state(_MOTION *m, double x, double y, double z, double phi);
// The rotor factor of AC runs with sliding surfaces: the slip SUBERI_S of the
// first rotor motion (a rotor's conductors and supplies see the field at
// slip times the frequency); 1.0 in other runs.
double rotor_slip_factor();
// Releases the motion tables (a run that reads the control input again).
void clear_motions();
