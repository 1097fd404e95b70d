// Meshed coils: hexahedra with their current densities, the closed-form
// fields by face integrals of 1/R, the coil mesh, the conversion of analytic
// conductors and the current output.
#include "coils/meshed_coil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "coils/coil_integration.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/vector.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "json/tarn_json.h"
#include "sources/field_sources.h"

namespace {

constexpr double kMu0Over4Pi = 1e-7;
// Blocks of the element sum: their bounds depend on the element count only.
constexpr int kBlocks = 64;

void sub(const double *a, const double *b, double *out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

// A zero vector divides 0 by 0 and gives NaN components. Callers either exclude that case or
// compare so that NaN fails the test.
void unit(double *v) {
  const double l = vector_length(v);
  for (int k = 0; k < 3; ++k) v[k] /= l;
}

// Integral of 1/R over a plane polygon of nv corners (3 or 4).
double inverse_r_integral_polygon(int nv, const double *const *x, const double *P, double *n, double *h) {
  // The polygon is laid into a plane frame with e1 along the first edge and e2 = n x e1. The plane
  // comes from corner 0 and its two neighbours, so the corner order sets the sign of n and of h.
  double e1[3], a[3], e2[3];
  sub(x[1], x[0], e1);
  unit(e1);
  sub(x[nv - 1], x[0], a);
  vector_product(e1, a, n);
  unit(n);
  vector_product(n, e1, e2);
  double q[4][2], p[3];
  // Only the in-plane coordinates are kept. The third corner of a slightly warped quadrilateral is
  // thereby projected onto the plane of the other three.
  for (int k = 0; k < nv; ++k) {
    double d[3];
    sub(x[k], x[0], d);
    q[k][0] = scalar_product(d, e1);
    q[k][1] = scalar_product(d, e2);
  }
  sub(P, x[0], p);
  const double px = scalar_product(p, e1), py = scalar_product(p, e2);
  *h = scalar_product(p, n);
  double sum = 0.0;
  for (int k = 0; k < nv; ++k) {
    // The index wraps so that the last edge closes the polygon: four corners give the edges 0-1,
    // 1-2, 2-3 and 3-0. Edge ends are taken relative to the foot of the point in the plane.
    const int l = (k + 1) % nv;
    double s[2] = {q[k][0] - px, q[k][1] - py}, t[2] = {q[l][0] - px, q[l][1] - py};
    sum += inverse_r_integral_line(s, t, *h);
  }
  return sum;
}

// A face of a solid: corner count and corner indices into the solid's list.
struct Face {
  int n;
  int v[4];
};
// Corners must run round the perimeter, because consecutive entries become edges. Whether they run
// clockwise or not is free, since solid_field turns the normals itself.
const Face hexa_faces[6] = {{4, {0, 1, 2, 3}}, {4, {4, 5, 6, 7}}, {4, {0, 1, 5, 4}},
                            {4, {1, 2, 6, 5}}, {4, {2, 3, 7, 6}}, {4, {3, 0, 4, 7}}};
const Face prism_faces[5] = {{3, {0, 1, 2}}, {3, {3, 4, 5}}, {4, {0, 1, 4, 3}}, {4, {1, 2, 5, 4}}, {4, {2, 0, 3, 5}}};
const Face tetra_faces[4] = {{3, {0, 1, 2}}, {3, {0, 1, 3}}, {3, {1, 2, 3}}, {3, {0, 2, 3}}};

// Field of one solid of uniform current density J; corners x[0..nc-1]. The
// face normals are turned out of the solid, whatever the corner order.
void solid_field(const double *const *x, int nc, const Face *faces, int nf, const double *J, const double *P,
                 int want_A, int want_B, double *A, double *B) {
  // The mean of the corners lies inside a convex solid, which makes it a usable reference for
  // telling which way is out of a face.
  double centre[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < nc; ++i)
    for (int k = 0; k < 3; ++k) centre[k] += x[i][k] / nc;
  double nsum[3] = {0.0, 0.0, 0.0}, hsum = 0.0;
  for (int f = 0; f < nf; ++f) {
    const double *c[4];
    double fc[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < faces[f].n; ++i) {
      c[i] = x[faces[f].v[i]];
      for (int k = 0; k < 3; ++k) fc[k] += c[i][k] / faces[f].n;
    }
    double n[3], h;
    const double X = inverse_r_integral_polygon(faces[f].n, c, P, n, &h);
    double out[3];
    sub(fc, centre, out);
    // n and h change sign together, because h is measured along n. X is the integral of 1/R and
    // does not depend on the side, so it is kept.
    if (scalar_product(out, n) < 0.0) {
      for (double &v : n) v = -v;
      h = -h;
    }
    for (int k = 0; k < 3; ++k) nsum[k] += n[k] * X;
    hsum += h * X;
  }
  // The volume integral of the gradient of 1/R turns into the sum of n X over the faces, so the
  // Biot-Savart integral of a uniform J is J x nsum. The result is added to B, which the caller
  // must have set.
  if (want_B) {
    double b[3];
    vector_product(J, nsum, b);
    for (int k = 0; k < 3; ++k) B[k] += kMu0Over4Pi * b[k];
  }
  // The divergence theorem gives the volume integral of 1/R as -hsum / 2. At the centre of a cube
  // of side 2 all six h are -1, so hsum = -6 X and the integral is 3 X, positive as it must be.
  if (want_A)
    for (int k = 0; k < 3; ++k) A[k] += -0.5 * kMu0Over4Pi * hsum * J[k];
}

// Hexahedron nodes of the six tetrahedra of a split hexahedron.
const int tetra_of_hexa[6][4] = {{0, 6, 5, 1}, {0, 6, 1, 2}, {0, 6, 4, 5}, {0, 6, 3, 7}, {0, 6, 2, 3}, {0, 6, 7, 4}};
// The cut runs through nodes 0, 2, 6 and 4, so each warped end face becomes two plane triangles.
// Both prisms carry the same density, so their terms on the shared face cancel.
const int prisms_of_hexa[2][6] = {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 4, 6, 7}};

// Adds the field of one hexahedron (any code).
void add_element_field(const MESHED_COIL_ELEMENT &e, const double *P, int want_A, int want_B, double *A, double *B) {
  if (e.distortion == 0) {
    const double *x[8];
    for (int i = 0; i < 8; ++i) x[i] = e.xyz[i];
    solid_field(x, 8, hexa_faces, 6, e.J[0], P, want_A, want_B, A, B);
    return;
  }
  // The callee clears its outputs before it sums, so it gets local arrays here; passing A and B
  // directly would wipe the elements already added.
  double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.0, 0.0, 0.0};
  integral_element_field_of_distorted_hexahedral(&e, P, want_A, want_B, a, b);
  for (int k = 0; k < 3; ++k) {
    A[k] += a[k];
    B[k] += b[k];
  }
}

double triangle_area(const double *a, const double *b, const double *c) {
  double u[3], v[3], w[3];
  sub(b, a, u);
  sub(c, a, v);
  vector_product(u, v, w);
  return 0.5 * vector_length(w);
}

// Deviation from a plane of the face x0..x3: |unit(a1 x a2) x unit(a2 x a3)|.
double warp(const double *x0, const double *x1, const double *x2, const double *x3) {
  // The result is the sine of the angle between the normals of triangles 0-1-2 and 0-2-3, which is
  // 0 for a plane face.
  double a1[3], a2[3], a3[3], m1[3], m2[3], c[3];
  sub(x1, x0, a1);
  sub(x2, x0, a2);
  sub(x3, x0, a3);
  vector_product(a1, a2, m1);
  vector_product(a2, a3, m2);
  unit(m1);
  unit(m2);
  vector_product(m1, m2, c);
  return vector_length(c);
}

// Trilinear shape functions of the hexahedron and their local derivatives.
const double hexa_corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

}  // namespace

double inverse_r_integral_quadrilateral(const double *const x[4], const double *point, double *normal, double *h) {
  return inverse_r_integral_polygon(4, x, point, normal, h);
}

double inverse_r_integral_triangle(const double *const x[3], const double *point, double *normal, double *h) {
  return inverse_r_integral_polygon(3, x, point, normal, h);
}

void integral_element_field_of_distorted_hexahedral(const MESHED_COIL_ELEMENT *e, const double *point, int want_A,
                                                    int want_B, double *A, double *B) {
  // Both arrays are cleared whatever is wanted, so neither pointer may be null here, unlike in
  // meshed_COIL_field.
  for (int k = 0; k < 3; ++k) A[k] = B[k] = 0.0;
  if (e->distortion == 2) {
    // Neighbouring tetrahedra may have different densities, so their terms on a shared face need
    // not cancel, and each one is summed over all its four faces.
    for (int t = 0; t < 6; ++t) {
      const double *x[4];
      for (int i = 0; i < 4; ++i) x[i] = e->xyz[tetra_of_hexa[t][i]];
      solid_field(x, 4, tetra_faces, 4, e->J[t], point, want_A, want_B, A, B);
    }
    return;
  }
  for (int p = 0; p < 2; ++p) {
    const double *x[6];
    for (int i = 0; i < 6; ++i) x[i] = e->xyz[prisms_of_hexa[p][i]];
    solid_field(x, 6, prism_faces, 5, e->J[0], point, want_A, want_B, A, B);
  }
}

// Only the wanted arrays are touched, so the other pointer may be null. A coil without elements
// returns a zero field.
void meshed_COIL_field(const double *point, int want_A, int want_B, double *A, double *B, const MESHED_COIL *coil) {
  for (int k = 0; k < 3; ++k) {
    if (want_A) A[k] = 0.0;
    if (want_B) B[k] = 0.0;
  }
  const int n = coil->no_elems;
  const int blocks = std::min(n, kBlocks);
  if (blocks <= 0) return;
  double part[kBlocks][6];
  const int T = std::max(1, no_parallel_calculation);
#pragma omp parallel for schedule(static) num_threads(T) if (T > 1 && blocks > 1)
  for (int b = 0; b < blocks; ++b) {
    double *a = part[b], *f = part[b] + 3;
    for (int k = 0; k < 6; ++k) part[b][k] = 0.0;
    // Each block starts where the one before ends, so no element is missed or counted twice. With
    // n = 100 and 64 blocks, block 0 holds element 0, block 1 holds elements 1 and 2, and block 63
    // ends at 100.
    const long lo = static_cast<long>(n) * b / blocks, hi = static_cast<long>(n) * (b + 1) / blocks;
    for (long i = lo; i < hi; ++i) add_element_field(coil->elems[i], point, want_A, want_B, a, f);
  }
  // Floating-point sums depend on their order, so the blocks are added here, after the parallel
  // loop. An OpenMP reduction would not fix that order.
  for (int b = 0; b < blocks; ++b)
    for (int k = 0; k < 3; ++k) {
      if (want_A) A[k] += part[b][k];
      if (want_B) B[k] += part[b][3 + k];
    }
}

MESHED_COIL::~MESHED_COIL() { FREE(&elems, "meshed_coil->elems"); }

void MESHED_COIL::A_Field(double *point, double *A, _FIELD_PARAMETER *) {
  meshed_COIL_field(point, 1, 0, A, nullptr, this);
}

void MESHED_COIL::B_Field(double *point, double *B, _FIELD_PARAMETER *) {
  meshed_COIL_field(point, 0, 1, nullptr, B, this);
}

// force must hold no_elems entries. Lines and JSON records are numbered by the position in the
// coil, starting at 1, not by the element number of the mesh.
void MESHED_COIL::PrintForce(FILE *file, int series, int, VECTOR *force) {
  for (int i = 0; i < no_elems; ++i) {
    const VECTOR &F = force[i];
    fprintf(file, " %4d  MESH%2d  %13.5e   %13.5e  %13.5e\n", series, i + 1, F.x, F.y, F.z);
    std::vector<double> v = {F.x, F.y, F.z};
    _addTarnJson_TagIDID2Vec("COIL_FORCE", series, i + 1, &v);
  }
}

int check_hexahedral_distortion(const double (*x)[3]) {
  double d[4][3];
  for (int i = 0; i < 4; ++i) {
    sub(x[i + 4], x[i], d[i]);
    unit(d[i]);
  }
  // The cross product of two unit vectors has the sine of their angle as its length, so lateral
  // edges may differ by about 0.06 degrees and still count as parallel.
  for (int i : {2, 1, 3}) {
    double c[3];
    vector_product(d[0], d[i], c);
    // Written as a negated <= so that a NaN length also returns 2.
    if (!(vector_length(c) <= 0.001)) return 2;
  }
  const double f0 = warp(x[0], x[1], x[2], x[3]), f4 = warp(x[4], x[5], x[6], x[7]);
  return (f0 <= 0.001 && f4 <= 0.001) ? 0 : 1;
}

void divide_hexahedral_to_tetras(const double (*x)[3], double I, double J[6][3]) {
  const double A012 = triangle_area(x[0], x[1], x[2]), A023 = triangle_area(x[0], x[2], x[3]);
  const double A456 = triangle_area(x[4], x[5], x[6]), A467 = triangle_area(x[4], x[6], x[7]);
  // c and b are the currents through triangles 0-1-2 and 4-5-6, split by area at each end; d is
  // the difference between them. With equal triangles below and a 3 : 1 split above, c = I / 2, b
  // = 3 I / 4 and d = I / 4.
  const double c = I * A012 / (A012 + A023), b = I * A456 / (A456 + A467), d = b - c;
  // Row t belongs to tetra_of_hexa[t] and column k to edges[k]. The entries are line integrals
  // along the edges, so their sum round a face is the current through it: in row 2 the loop 4-5-6
  // gives b + 0 + 0 = b, the share of that end triangle.
  const double values[6][6] = {{d / 2, b, c, 0, -d, d},        {d / 2, c, 0, -d, 0, d},
                               {d / 2, 0, b, 0, b, 0},         {d / 2, 0, 0, I - b, 0, -(I - b)},
                               {d / 2, 0, 0, d, I - c, -(I - b)}, {d / 2, 0, 0, I - b, 0, 0}};
  // Edges (local node pairs) of the linear tetrahedron; curl of the Whitney
  // function of edge (i, j) is 2 grad L_i x grad L_j.
  static const int edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};
  for (int t = 0; t < 6; ++t) {
    const double *p[4];
    for (int i = 0; i < 4; ++i) p[i] = x[tetra_of_hexa[t][i]];
    double a[3][3];
    for (int r = 0; r < 3; ++r) sub(p[r + 1], p[0], a[r]);
    // grad L_(r+1) are the rows of the inverse of the matrix with columns a[r].
    double g[4][3];
    double c0[3], c1[3], c2[3];
    vector_product(a[1], a[2], c0);
    vector_product(a[2], a[0], c1);
    vector_product(a[0], a[1], c2);
    // det is six times the signed volume. Keeping its sign makes the gradients correct for either
    // handedness of the four corners.
    const double det = scalar_product(a[0], c0);
    for (int k = 0; k < 3; ++k) {
      g[1][k] = c0[k] / det;
      g[2][k] = c1[k] / det;
      g[3][k] = c2[k] / det;
      // The four shape functions add up to 1, so their gradients add up to 0.
      g[0][k] = -(g[1][k] + g[2][k] + g[3][k]);
    }
    for (int k = 0; k < 3; ++k) J[t][k] = 0.0;
    // The density is the curl of the edge-function field. Each curl is constant over a linear
    // tetrahedron, so one vector per tetrahedron is enough.
    for (int k = 0; k < 6; ++k) {
      double r[3];
      vector_product(g[edges[k][0]], g[edges[k][1]], r);
      for (int m = 0; m < 3; ++m) J[t][m] += values[t][k] * 2.0 * r[m];
    }
  }
}

// The six tetrahedra share the diagonal 0-6 and correspond to the six orderings of the local
// coordinates. For (0.5, -0.2, 0.1) xi > zeta > eta, which gives 0. The numbers must stay in step
// with the rows of tetra_of_hexa, and points on a shared face go to one fixed side.
int tetra_in_hexahedral_no(double xi, double eta, double zeta) {
  if (xi > eta) {
    if (xi < zeta) return 2;
    return zeta < eta ? 1 : 0;
  }
  if (zeta < xi) return 4;
  return eta < zeta ? 5 : 3;
}

void set_meshed_coil_element(MESHED_COIL_ELEMENT *e, double current, const char *what, int number) {
  // All pairs of corners are compared, not only those joined by an edge. This comes first because
  // the unit vectors and areas below divide by lengths between corners.
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j)
      if (point_distance(e->xyz[i], e->xyz[j]) == 0.0) {
        error_message("**** %s %d of a meshed coil has an edge of zero length (nodes %d and %d coincide). "
                      "Job stops. ****\n",
                      what, number, i + 1, j + 1);
        EXIT(1);
      }
  e->distortion = check_hexahedral_distortion(e->xyz);
  for (auto &row : e->J) row[0] = row[1] = row[2] = 0.0;
  if (e->distortion == 2) {
    divide_hexahedral_to_tetras(e->xyz, current, e->J);
    return;
  }
  // With parallel lateral edges the current flows along ev, the direction from node 0 to node 4. u
  // and v span the plane normal to it, with u along edge 0-1 after its ev part is removed.
  double ev[3], w[3], p2[3], p3[3], u[3], v[3];
  sub(e->xyz[4], e->xyz[0], ev);
  unit(ev);
  sub(e->xyz[1], e->xyz[0], w);
  const double s = scalar_product(w, ev);
  for (int k = 0; k < 3; ++k) w[k] -= s * ev[k];
  const double d = vector_length(w);
  for (int k = 0; k < 3; ++k) u[k] = w[k] / d;
  vector_product(ev, u, v);
  sub(e->xyz[2], e->xyz[0], p2);
  sub(e->xyz[3], e->xyz[0], p3);
  // Shoelace area of corners 0 to 3 projected onto the plane normal to ev, with corner 0 at the
  // origin and corner 1 at (d, 0). For d = 2, p2 = (2, 3) and p3 = (0, 3) it is 0.5 * (6 + 6 - 0)
  // = 6. It is signed: positive when the corners turn right-handed about ev.
  const double S = 0.5 * (d * scalar_product(p2, v) + scalar_product(p2, u) * scalar_product(p3, v) -
                          scalar_product(p3, u) * scalar_product(p2, v));
  for (int k = 0; k < 3; ++k) e->J[0][k] = current * ev[k] / S;
}

// uvw runs from -1 to 1 on each axis. The returned determinant scales a local volume to a global
// one and is negative when the corners are numbered left-handed.
double meshed_coil_point(const MESHED_COIL_ELEMENT *e, const double *uvw, double *x, double *J) {
  double jac[3][3] = {};
  for (int k = 0; k < 3; ++k) x[k] = 0.0;
  for (int i = 0; i < 8; ++i) {
    const double *c = hexa_corners[i];
    // Each factor is 2 at its own corner and 0 at the opposite side, so the 0.125 makes N equal to
    // 1 at its corner and 0 at the other seven.
    const double f[3] = {1.0 + c[0] * uvw[0], 1.0 + c[1] * uvw[1], 1.0 + c[2] * uvw[2]};
    const double N = 0.125 * f[0] * f[1] * f[2];
    const double dN[3] = {0.125 * c[0] * f[1] * f[2], 0.125 * f[0] * c[1] * f[2], 0.125 * f[0] * f[1] * c[2]};
    for (int k = 0; k < 3; ++k) {
      x[k] += N * e->xyz[i][k];
      for (int a = 0; a < 3; ++a) jac[k][a] += dN[a] * e->xyz[i][k];
    }
  }
  const int t = e->distortion == 2 ? tetra_in_hexahedral_no(uvw[0], uvw[1], uvw[2]) : 0;
  for (int k = 0; k < 3; ++k) J[k] = e->J[t][k];
  return jac[0][0] * (jac[1][1] * jac[2][2] - jac[1][2] * jac[2][1]) -
         jac[0][1] * (jac[1][0] * jac[2][2] - jac[1][2] * jac[2][0]) +
         jac[0][2] * (jac[1][0] * jac[2][1] - jac[1][1] * jac[2][0]);
}

// ---- coil mesh, set-up and conversion -------------------------------------------------

namespace {

// The coil mesh "COIL_geom", read once per run.
SIMPLE_MESHED_MODEL coil_mesh = {};
int coil_mesh_read = 0;

void read_coil_mesh() {
  // Repeated calls return at once, so several MESH elements and sources share one reading until
  // free_coil_mesh clears the flag.
  if (coil_mesh_read != 0) return;
  if (pre_mesh_file != 2) mesh_file_convertor("COIL_geom");
  _FFILE *file = ffile_create("COIL_geom", FFILE_TEXT);
  read_VUZAV_geom_data_simple(file, &coil_mesh);
  coil_mesh_read = 1;
}

void set_up_mesh_element(MESHED_COIL *coil) {
  int count = 0;
  // Counts first and fills afterwards. Both passes apply the same mat_id test, so next cannot run
  // past the allocated count. A mesh_id found nowhere leaves an empty coil with a zero field.
  for (int i = 0; i < coil_mesh.no_v_elements; ++i) count += coil_mesh.v_elements[i].mat_id == coil->mesh_id;
  FREE(&coil->elems, "meshed_coil->elems");
  coil->no_elems = count;
  coil->elems = count > 0 ? CALLOC_T<MESHED_COIL_ELEMENT>(count, "meshed_coil->elems") : nullptr;
  int next = 0;
  for (int i = 0; i < coil_mesh.no_v_elements; ++i) {
    const _CONC_DATA &c = coil_mesh.v_elements[i];
    if (c.mat_id != coil->mesh_id) continue;
    if (v_element_type_of_native_code(c.code) != HEXA_N8E12) {
      error_message("Error: Element in COIL mesh is not linear hexahedral. Job is stopped (element %d)\n", c.number);
      EXIT(999);
    }
    MESHED_COIL_ELEMENT &e = coil->elems[next++];
    e.number = c.number;
    for (int k = 0; k < 8; ++k) {
      const _NODE *n = lookup_node(coil_mesh.nodes, coil_mesh.no_nodes, c.node_nos[k]);
      if (n == nullptr) {
        error_message("**** Node %d of element %d of the coil mesh COIL_geom is not in the file. Job stops. ****\n",
                      c.node_nos[k], c.number);
        EXIT(1);
      }
      e.xyz[k][0] = n->x;
      e.xyz[k][1] = n->y;
      e.xyz[k][2] = n->z;
    }
    // The densities are derived from the corners, so all eight must be filled in before this call.
    set_meshed_coil_element(&e, coil->current, "Element of the coil mesh COIL_geom, number", c.number);
  }
}

// The hexahedra of a convertible element in its own axes; false for a kind
// that is not converted.
bool hexahedra_of(COIL_ELEMENT *element, int id, std::vector<MY_POINT> &points, std::vector<std::array<int, 8>> &hexa,
                  double *current) {
  // ring stands in for a LOOP and must outlive the GetMeshData call below, because source points
  // to it.
  ARC_ELEMENT ring;
  COIL_ELEMENT *source = element;
  int n_points = 8, n_hexa = 1;
  switch (id) {
    case COIL_LOOP: {
      const auto *loop = static_cast<Z_SYMMETRIC_LOOP *>(element);
      ring.Initialize(loop->current, MY_POINT{0.0, 0.0, loop->centre_z}, loop->radius, loop->radial_width,
                      loop->axial_width, -M_PI, M_PI);
      source = &ring;
      *current = loop->current;
      break;
    }
    case COIL_ARC:
      *current = static_cast<ARC_ELEMENT *>(element)->current;
      break;
    case COIL_GCE:
      *current = static_cast<GENERAL_CURRENT_ELEMENT *>(element)->current;
      break;
    case COIL_BRICK:
      *current = static_cast<BRICK_ELEMENT *>(element)->current;
      break;
    default:
      return false;
  }
  // An arc needs four corners at each of its n_hexa + 1 end sections; 12 segments take 52 points.
  // GCE and BRICK keep the single hexahedron of eight points.
  if (source != element || id == COIL_ARC) {
    const auto *arc = static_cast<ARC_ELEMENT *>(source);
    n_hexa = arc_mesh_segments(arc->phi2 - arc->phi1);
    n_points = 4 * (n_hexa + 1);
  }
  points.assign(n_points, MY_POINT{0.0, 0.0, 0.0});
  hexa.assign(n_hexa, std::array<int, 8>{});
  int next_point = 0, next_hexa = 0;
  source->GetMeshData(points.data(), reinterpret_cast<int(*)[8]>(hexa.data()), &next_point, &next_hexa);
  // Trimmed to the number GetMeshData reports, so the caller can take the size of hexa as the
  // element count.
  hexa.resize(next_hexa);
  return true;
}

}  // namespace

void free_coil_mesh() {
  FREE(&coil_mesh.nodes, "input_nodes");
  FREE(&coil_mesh.v_elements, "input_v_elements");
  FREE(&coil_mesh.node_numbers, "input_v_elements");
  // The coils hold their own copies of the corners and can still be evaluated afterwards.
  // output_meshed_COILs_current sizes its output by this mesh and has to run earlier.
  coil_mesh = SIMPLE_MESHED_MODEL{};
  coil_mesh_read = 0;
}

void set_Meshed_COILs_of_source(_EXTERNAL_FIELD *ext) {
  for (int k = 0; k < ext->no_elements; ++k) {
    if (ext->field_ids[k] != COIL_MESH) continue;
    read_coil_mesh();
    set_up_mesh_element(static_cast<MESHED_COIL *>(ext->field[k].type));
  }
}

void convert_source_into_Meshed_COILs(_EXTERNAL_FIELD *ext) {
  std::vector<MY_POINT> points;
  std::vector<std::array<int, 8>> hexa;
  for (int k = 0; k < ext->no_elements; ++k) {
    _FIELD_PARAMETER *param = &ext->field[k];
    double current = 0.0;
    // Kinds that are not converted, MESH included, keep their object and settings.
    if (!hexahedra_of(param->type, ext->field_ids[k], points, hexa, &current)) continue;
    auto *coil = new MESHED_COIL();
    coil->current = current;
    coil->no_elems = static_cast<int>(hexa.size());
    coil->elems = coil->no_elems > 0 ? CALLOC_T<MESHED_COIL_ELEMENT>(coil->no_elems, "meshed_coil->elems") : nullptr;
    for (int h = 0; h < coil->no_elems; ++h) {
      MESHED_COIL_ELEMENT &e = coil->elems[h];
      for (int c = 0; c < 8; ++c) {
        const MY_POINT &p = points[hexa[h][c]];
        const double local[3] = {p.x, p.y, p.z};
        // The corners are moved to global axes with the element's own coordinate system, so this
        // must happen before that system is replaced by GLOBAL_COORD below; otherwise the
        // placement would be lost or applied twice.
        global_position(param->coordinate, local, e.xyz[c]);
      }
      set_meshed_coil_element(&e, current, "COIL element", k + 1);
    }
    // The old element is deleted only now, when its current and corners have been copied. type and
    // field_ids must change together, because the id decides which class type is cast to.
    delete param->type;
    param->type = coil;
    param->coordinate = &GLOBAL_COORD;
    ext->field_ids[k] = COIL_MESH;
    // A zero ndiv stays zero; any other value becomes 1, since the mesh itself now provides the
    // subdivision.
    if (param->ndiv != 0) param->ndiv = 1;
  }
}

void set_Meshed_COILs(_FIELD_SOURCES *sources) {
  for (int i = 0; i < sources->no_field_sources; ++i)
    if (sources->data[i]->type == SOURCE_COIL) set_Meshed_COILs_of_source(sources->data[i]->field.external);
}

void convert_COILs_into_Meshed_COILs(_FIELD_SOURCES *sources) {
  for (int i = 0; i < sources->no_field_sources; ++i) {
    _FIELD_SOURCE *s = sources->data[i];
    if (s->type == SOURCE_COIL && s->field.external->into_meshed_coil != 0)
      convert_source_into_Meshed_COILs(s->field.external);
  }
}

void output_meshed_COILs_current() {
  if (field_sources.has_meshed_coil == 0) return;
  _FILE_TYPE &w = output_file_type;
  FILE *file = ffile_open(ffile_post_coil_current, "w");
  if (post_data_file != 6 && w.write_file_header != nullptr) w.write_file_header(file, postfile_coil_current);
  w.set_stored_area(coil_mesh.no_v_elements, 4, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, 1, 1, 0.0);
  char label[] = "ELEMENT - JX, JY, JZ, |J|, Q";
  w.write_eval_header(file, 1, 1, 0.0, label, 4);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    _EXTERNAL_FIELD *ext = s->field.external;
    for (int k = 0; k < ext->no_elements; ++k) {
      // Coils of the coil mesh only: a converted coil has no mesh id.
      if (ext->field_ids[k] != COIL_MESH || ext->field[k].ndiv != 0) continue;
      const auto *coil = static_cast<const MESHED_COIL *>(ext->field[k].type);
      // convert_source_into_Meshed_COILs leaves mesh_id at 0, and such coils have no elements in
      // the coil mesh to attach values to.
      if (coil->mesh_id == 0) continue;
      for (int e = 0; e < coil->no_elems; ++e) {
        const double *J = coil->elems[e].J[0];
        double values[4] = {J[0], J[1], J[2], std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2])};
        w.write_eval_data(file, coil->elems[e].number, 4, values, post_data_file == 4 ? 308 : 8);
      }
    }
  }
  w.write_terminator2(file);
  if (post_data_file == 4) {
    // DUDIV writes its data set from the stored rows and ends the file.
    DUDIV_end_step(file, 0.0, {{true, data_J_E, 95, 0}});
    DUDIV_file_terminator(ffile_post_coil_current);
  } else {
    char tag[] = "CURR";
    w.post_data_output(file, 1, tag, 10, 2, 0.0);
  }
  ffile_close(ffile_post_coil_current);
}
