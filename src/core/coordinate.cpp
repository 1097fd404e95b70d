/*
 * Reads the user's coordinate systems, builds further frames from directions, and converts
 * positions, vectors and tensors between a system and global components. The rows EX, EY and EZ do
 * the rotation: scalar products with them lead into the system, sums weighted by them lead back.
 * For cylindrical systems, vectors and tensors are also turned about EZ by the angle of a given
 * point, while positions stay Cartesian unless the rtz translations are used. read_coordinate must
 * run before coordinate_pointer can find a nonzero id.
 */
#include "core/coordinate.h"

#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "core/vector.h"

// Type 0 makes the vector, position and tensor transforms plain copies; the axes are still needed,
// as the rtz translations read them whatever the type.
const _COORDINATE GLOBAL_COORD = {0, 0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

_COORDINATE *coordinates = nullptr;
int no_coordinates = 0;

namespace {

// (cos, sin) of the cylindrical frame of c at the global point p.
void cylindrical_frame(const _COORDINATE *c, const double *p, double *cs, double *sn) {
  // Projects the offset from the origin onto EX and EY, which drops the axial part: qx = 3 and qy
  // = 4 give cos 0.6 and sin 0.8.
  double d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
  double qx = scalar_product(c->EX, d), qy = scalar_product(c->EY, d);
  double rho = sqrt(qx * qx + qy * qy);
  // On the axis the angle is undefined; angle 0 is taken, so the radial direction is EX there and
  // no division by zero occurs.
  if (rho == 0.0) {
    *cs = 1.0;
    *sn = 0.0;
  } else {
    *cs = qx / rho;
    *sn = qy / rho;
  }
}

// EX and EY of a frame whose z axis is D (steps shared by both direction frames).
void axes_about(const double *D, _COORDINATE *out) {
  // D must have unit length and already stand in out->EZ. Each branch picks an EX perpendicular to
  // D whose divisor cannot vanish: if |D[2]| is at most 0.5, the x and y parts have a length of at
  // least 0.86. D = (0, 0, 1) gives EX = (1, 0, 0), and D = (1, 0, 0) gives EX = (0, 1, 0).
  if (fabs(D[2]) > 0.5) {
    double len = sqrt(D[2] * D[2] + D[0] * D[0]);
    out->EX[0] = D[2] / len;
    out->EX[1] = 0.0;
    out->EX[2] = -D[0] / len;
  } else {
    double len = sqrt(D[0] * D[0] + D[1] * D[1]);
    out->EX[0] = -D[1] / len;
    out->EX[1] = D[0] / len;
    out->EX[2] = 0.0;
  }
  // The order z cross x keeps the frame right-handed.
  vector_product(out->EZ, out->EX, out->EY);
}

}  // namespace

const _COORDINATE *coordinate_pointer(int id) {
  if (id == 0) return &GLOBAL_COORD;
  // The first match wins when an id occurs twice.
  for (int i = 0; i < no_coordinates; ++i)
    if (coordinates[i].id == id) return &coordinates[i];
  error_message("**** Coordinate ID %d is not found. *******\n", id);
  EXIT(1);
}

void local_vector(const _COORDINATE *c, const double *v, double *out, const double *p) {
  if (c->type == 0) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return;
  }
  double xl = scalar_product(c->EX, v), yl = scalar_product(c->EY, v), zl = scalar_product(c->EZ, v);
  // Without a point, a cylindrical system is treated by its Cartesian axes.
  if (c->type == 2 && p != nullptr) {
    double cs, sn;
    cylindrical_frame(c, p, &cs, &sn);
    // With cos 0.6 and sin 0.8, the vector xl = 3, yl = 4 points straight outward and becomes
    // radial 5, circumferential 0.
    out[0] = cs * xl + sn * yl;
    out[1] = -sn * xl + cs * yl;
    out[2] = zl;
  } else {
    out[0] = xl;
    out[1] = yl;
    out[2] = zl;
  }
}

void global_vector(const _COORDINATE *c, const double *v, double *out, const double *p) {
  // The null test also serves local_coordinate_of_a_direction, which hands its c on unchecked.
  if (c == nullptr || c->type == 0) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return;
  }
  // Working from copies lets out be the same array as v.
  double x = v[0], y = v[1], z = v[2];
  if (c->type == 2 && p != nullptr) {
    double cs, sn;
    cylindrical_frame(c, p, &cs, &sn);
    // The inverse of the turn in local_vector: radial 5 with cos 0.6 and sin 0.8 gives back x = 3,
    // y = 4.
    x = cs * v[0] - sn * v[1];
    y = sn * v[0] + cs * v[1];
  }
  for (int k = 0; k < 3; ++k) out[k] = x * c->EX[k] + y * c->EY[k] + z * c->EZ[k];
}

void local_position(const _COORDINATE *c, const double *p, double *out) {
  if (c->type == 0) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return;
  }
  // The offset is formed before out is written, so p and out may be the same array. A cylindrical
  // system also gives Cartesian x, y, z here, not r and theta.
  double d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
  double x = scalar_product(c->EX, d), y = scalar_product(c->EY, d), z = scalar_product(c->EZ, d);
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void global_position(const _COORDINATE *c, const double *p, double *out) {
  if (c->type == 0) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return;
  }
  double px = p[0], py = p[1], pz = p[2];
  for (int k = 0; k < 3; ++k) out[k] = c->origin[k] + px * c->EX[k] + py * c->EY[k] + pz * c->EZ[k];
}

void global_matrix(const _COORDINATE *c, const double M[3][3], double out[3][3], const double *p) {
  if (c->type == 0) {
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 3; ++l) out[k][l] = M[k][l];
    return;
  }
  double u[3][3];  // u[i] is the global direction of local axis i
  for (int k = 0; k < 3; ++k) {
    u[0][k] = c->EX[k];
    u[1][k] = c->EY[k];
    u[2][k] = c->EZ[k];
  }
  // Turning the first two axes to the radial and circumferential directions at p lets one product
  // below serve both kinds of system.
  if (c->type == 2 && p != nullptr) {
    double cs, sn;
    cylindrical_frame(c, p, &cs, &sn);
    for (int k = 0; k < 3; ++k) {
      u[0][k] = cs * c->EX[k] + sn * c->EY[k];
      u[1][k] = -sn * c->EX[k] + cs * c->EY[k];
    }
  }
  // The sum reads all of M for each entry, so it is collected apart from out, which may be M
  // itself. With EX = (0, 1, 0), an M holding only M[0][0] = 5 gives result[1][1] = 5.
  double result[3][3];
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) {
      double s = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += u[i][k] * M[i][j] * u[j][l];
      result[k][l] = s;
    }
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) out[k][l] = result[k][l];
}

// The direction is not normalized, so d must be a unit vector for the frame to be orthonormal.
void local_coordinate_of_a_direction(const _COORDINATE *c, const double *d, _COORDINATE *out, const double *p) {
  double D[3];
  global_vector(c, d, D, p);
  out->EZ[0] = D[0];
  out->EZ[1] = D[1];
  out->EZ[2] = D[2];
  axes_about(D, out);
  out->type = 1;
}

const _COORDINATE *to_local_coordinate_of_a_direction(const _COORDINATE *c, double *d) {
  // The result may be c itself or a newly allocated frame, so a caller must compare it with c
  // before freeing it. In this case d is left unchanged.
  if (c->type == 2) return c;
  _COORDINATE *frame = CALLOC_T<_COORDINATE>(1, "COORDINATE");
  if (c->type == 0) {
    for (int k = 0; k < 3; ++k) frame->EZ[k] = d[k];
  } else {
    for (int k = 0; k < 3; ++k) frame->EZ[k] = d[0] * c->EX[k] + d[1] * c->EY[k] + d[2] * c->EZ[k];
  }
  // Passing EZ as both input and part of the output works because axes_about writes only EX and
  // EY. As above, d must have unit length.
  axes_about(frame->EZ, frame);
  for (int k = 0; k < 3; ++k) frame->origin[k] = c->origin[k];
  frame->type = 1;
  // Comes after the axis has been taken from d, since it overwrites the first component; d[1] and
  // d[2] keep their values.
  d[0] = 1.0;
  return frame;
}

const _COORDINATE *create_coordinate_with_z_axis(double x0, double y0, double z0, double ax, double ay, double az) {
  // The length of the axis does not matter here, so (0, 0, 5) also gives the shared constant,
  // which must not be freed. A zero axis passes this test and would divide by zero below, so
  // callers must give a nonzero one.
  if (x0 == 0.0 && y0 == 0.0 && z0 == 0.0 && ax == 0.0 && ay == 0.0 && az > 0.0) return &GLOBAL_COORD;
  _COORDINATE *frame = CALLOC_T<_COORDINATE>(1, "COORDINATE");
  frame->origin[0] = x0;
  frame->origin[1] = y0;
  frame->origin[2] = z0;
  double len = sqrt(ax * ax + ay * ay + az * az);
  frame->EZ[0] = ax / len;
  frame->EZ[1] = ay / len;
  frame->EZ[2] = az / len;
  double g[3] = {1, 0, 0};
  // An axis along global x leaves nothing of x after the projection, so y is the starting
  // direction then.
  if (ay == 0.0 && az == 0.0) {
    g[0] = 0;
    g[1] = 1;
  }
  // Removes the part of g along EZ, then normalizes. EZ = (0.6, 0, 0.8) gives gz = 0.6, EX =
  // (0.64, 0, -0.48) with length 0.8, and finally (0.8, 0, -0.6).
  double gz = scalar_product(g, frame->EZ);
  for (int k = 0; k < 3; ++k) frame->EX[k] = g[k] - gz * frame->EZ[k];
  double ex = sqrt(scalar_product(frame->EX, frame->EX));
  for (int k = 0; k < 3; ++k) frame->EX[k] /= ex;
  vector_product(frame->EZ, frame->EX, frame->EY);
  return frame;
}

void translate_xyz_to_rtz(const _COORDINATE *c, double *p) {
  double d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
  double qx = scalar_product(c->EX, d), qy = scalar_product(c->EY, d), qz = scalar_product(c->EZ, d);
  p[0] = sqrt(qx * qx + qy * qy);
  // The angle is in radians between -pi and pi, and atan2 gives 0 on the axis. Offsets of 0, 2 and
  // 5 along the axes become r = 2, theta = pi / 2, z = 5.
  p[1] = atan2(qy, qx);
  p[2] = qz;
}

void translate_rtz_to_xyz(const _COORDINATE *c, double *p) {
  // All three inputs are saved first because the loop overwrites p.
  double r = p[0], theta = p[1], z = p[2];
  double x = r * cos(theta), y = r * sin(theta);
  for (int k = 0; k < 3; ++k) p[k] = c->origin[k] + x * c->EX[k] + y * c->EY[k] + z * c->EZ[k];
}

void read_coordinate() {
  _FFILE *f = ffile_control_input;
  char keyword[16] = "";
  KavIO::readInputFile(
      f, "*COORDINATE * NO_COORDINATES *\n", "%s %d",
      [&] {
        // Every system takes three cards.
        return equal_n_string(keyword, "COORDINATE", 5) && i1 >= 0 && KavIO::countFits(f, "NO_COORDINATES", i1, 3);
      },
      keyword, &i1);
  no_coordinates = i1;
  if (no_coordinates == 0) return;
  coordinates = CALLOC_T<_COORDINATE>(static_cast<unsigned long>(no_coordinates), "COORDINATE");
  for (int n = 0; n < no_coordinates; ++n) {
    _COORDINATE &c = coordinates[n];
    KavIO::readInputFile(
        f, "*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n", "%d %d %lf %lf %lf",
        [] { return i1 >= 1 && (i2 == 1 || i2 == 2); }, &i1, &i2, &r3, &r4, &r5);
    c.id = i1;
    c.type = i2;
    c.origin[0] = r3;
    c.origin[1] = r4;
    c.origin[2] = r5;
    KavIO::readInputFile(
        f, "*                           *    EX_X  *    EX_Y   *   EX_Z  *\n", "%lf %lf %lf", [] { return true; }, &r3,
        &r4, &r5);
    // The next card reuses r3 to r5, so the x axis must be saved before it is read.
    double ex[3] = {r3, r4, r5};
    // The axes must span a frame: a zero z axis, or an x axis along it, would
    // leave the frame undefined.
    double ez[3] = {0, 0, 0};
    KavIO::readInputFile(
        f, "*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n", "%lf %lf %lf",
        [&] {
          ez[0] = r3;
          ez[1] = r4;
          ez[2] = r5;
          double lz = sqrt(scalar_product(ez, ez)), lx = sqrt(scalar_product(ex, ex));
          // Written as negated comparisons so that a NaN length is refused as well.
          if (!(lz > 0.0) || !(lx > 0.0)) return false;
          double e[3];
          vector_product(ex, ez, e);
          // The cross product has length lx lz sin(angle), so scaling by both lengths makes this a
          // limit on the angle alone, whatever the units of the card.
          return sqrt(scalar_product(e, e)) > 1e-12 * lx * lz;
        },
        &r3, &r4, &r5);
    double lz = sqrt(scalar_product(ez, ez));
    for (int k = 0; k < 3; ++k) c.EZ[k] = ez[k] / lz;
    // EZ keeps the user's direction and EX is adjusted to it: cards (1, 0, 1) and (0, 0, 2) give
    // EZ = (0, 0, 1), along = 1 and EX = (1, 0, 0).
    double along = scalar_product(ex, c.EZ);
    for (int k = 0; k < 3; ++k) c.EX[k] = ex[k] - along * c.EZ[k];
    double lx = sqrt(scalar_product(c.EX, c.EX));
    for (int k = 0; k < 3; ++k) c.EX[k] /= lx;
    vector_product(c.EZ, c.EX, c.EY);
  }
}
