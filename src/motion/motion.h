// Prescribed motions.
#pragma once

struct _TIME_EVOLUTION;
struct _COORDINATE;

struct _MOTION {
  int motion_id;
  _TIME_EVOLUTION *x_time;  // NULL when the motion has no x displacement
  _TIME_EVOLUTION *y_time;
  _TIME_EVOLUTION *z_time;
  _TIME_EVOLUTION *phi_time;  // NULL when the motion does not rotate
  double x, y, z;             // displacement at the current time
  double phi;                 // angle at the current time (degrees)
  double cos_phi;
  double sin_phi;
  double suberi_s;
  int direction;
  _COORDINATE *coordinate;
};

extern _MOTION *motions;  // all motions in card order
extern int no_motions;
