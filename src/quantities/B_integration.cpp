// B by volume-element integration: the input of points and symmetry, the
// image matrices, the magnetization and current kernels and the table.
#include "quantities/B_integration.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "boundary/boundary_conditions_reader.h"  // symmetry
#include "boundary/thin_conductors.h"
#include "coils/coil_integration.h"
#include "coils/external_field.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/motions.h"
#include "input/output_controls.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/element_geometry.h"
#include "mesh/meshed_model.h"
#include "mesh/s_elements.h"
#include "mesh_io/mesh_file_type.h"
#include "mesh_io/read_VUZAV_geom_data.h"
#include "motion/motion_kinematics.h"
#include "quantities/point_current.h"
#include "json/tarn_json.h"
#include "quantities/B_in_a_v_element.h"
#include "sources/field_sources.h"

// Zero-initialised, so the counts are 0 and the pointers null until the input is read. An empty id
// list selects nothing, because int_included returns 0 for n = 0.
_B_INTEGRATION_POINTS B_integration_points = {};
// Stays without images until set_symmetry_matrix runs. The element kernels loop over no_images, so
// at zero they add no field at all, not even that of the model itself.
SYMMETRY_IMAGES symmetry_images = {};

namespace {

// In SI units. The current kernels below write mu0 / (4 pi) and mu0 / (2 pi) directly as 1e-7 and
// 2e-7.
constexpr double kMu0 = 1.2566370614359173e-6;
constexpr double kFourPi = 12.566370614359172;
constexpr double kTwoPi = 6.283185307179586;

// A plane model (GEOMETRY 1): one layer of thickness DELTA_Z standing for a
// device infinitely long in z.
bool plane_model() { return geometry_2D.GEOMETRY == 1 && geometry_2D.DELTA_Z > 0.0; }
// Blocks of the magnetization sum.
constexpr int kBlocks = 64;

// 0 means no mirror plane. For 1 and -1 the plane exists, and the sign chooses how B and J are
// reflected in set_symmetry_matrix.
bool mirror_value(int v) { return v >= -1 && v <= 1; }

// M is row-major. out must not be the same array as v, since out[0] is written before the later
// rows read v[0].
void mat3_vec(const double *M, const double *v, double *out) {
  for (int r = 0; r < 3; ++r) out[r] = M[3 * r] * v[0] + M[3 * r + 1] * v[1] + M[3 * r + 2] * v[2];
}

// Biot-Savart: the field at n points of the current element weight x J at x
// (weight holding mu0 / (4 pi) and the measure), over the symmetry images.
void add_field_of_current(int n, const MY_POINT *points, const double *J, const double *x, double weight,
                          double *B) {
  // Accumulates into B, three values a point, so the caller sets the starting values.
  const SYMMETRY_IMAGES &im = symmetry_images;
  for (int h = 0; h < im.no_images; ++h) {
    double Jh[3], Ph[3];
    // The current and its position use different matrices: the position is only mirrored and
    // turned, while J may also change sign with the type of symmetry.
    mat3_vec(im.J_symmetry + 9 * h, J, Jh);
    mat3_vec(im.Position_symmetry + 9 * h, x, Ph);
    for (int p = 0; p < n; ++p) {
      // d runs from the source image to the field point, which fixes the order of the cross
      // product J x d. With J = (0, 0, 1) and d = (1, 0, 0) the sum gives B along +y, as the
      // right-hand rule asks. The point must not coincide with the source, because R3 divides.
      const double d[3] = {points[p].x - Ph[0], points[p].y - Ph[1], points[p].z - Ph[2]};
      const double R2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], R3 = R2 * std::sqrt(R2);
      B[3 * p + 0] += weight * (Jh[1] * d[2] - Jh[2] * d[1]) / R3;
      B[3 * p + 1] += weight * (Jh[2] * d[0] - Jh[0] * d[2]) / R3;
      B[3 * p + 2] += weight * (Jh[0] * d[1] - Jh[1] * d[0]) / R3;
    }
  }
}

// Zero or a negative setting means one thread, so num_threads gets a positive count.
int threads() { return no_parallel_calculation > 0 ? no_parallel_calculation : 1; }

// The mat_ids test is made here and not in the magnetization kernel, which checks the material
// flag alone. The null test comes first because the flags are read through the material.
bool magnetized(const _V_ELEMENT *e) {
  return e->material != nullptr && (e->material->flags & MAT_FLAG_MAGNETIC) != 0 &&
         int_included(B_integration_points.NO_MAT_IDS, B_integration_points.mat_ids, e->material_id);
}

// Quadrature point q of the element's current rule: local coordinates and weight.
struct RulePoint {
  double u, v, w, weight;
};
// The rule is fetched through a pointer to a pointer at each call, so whatever rule is installed
// at that moment is used. B_integration_values relies on this for INTEG_OPT 1. Rules of fewer than
// three dimensions have no third coordinate, and w is then 0.
RulePoint rule_point(const _V_ELEMENT *e, int q) {
  const GAUSSN *g = *e->type->gauss;
  return RulePoint{g->p[0][q], g->p[1][q], g->dimension > 2 ? g->p[2][q] : 0.0, g->w[q]};
}

// Source position of a quadrature point: moved with its mesh's motion.
double point_of(const _V_ELEMENT *e, const RulePoint &q, double *x) {
  // Returns the Jacobian determinant and writes the position to x. The geometry record is given
  // local storage for up to 27 nodes, so concurrent calls from the parallel loops do not share
  // these buffers.
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  v_element_geometry_of(e, &g, xyz, numbers);
  V_ELEMENT_SHAPE_FUNCTION sf;
  // Has to precede metric_position, which takes the shape functions filled in here.
  const double detJ = Jacobian_and_rotations_struct(&g, q.u, q.v, q.w, &sf);
  // Under the cylindrical metric of turned models the point lies on the arc
  // its Jacobian follows.
  metric_position(&g, q.u, q.v, q.w, x, &sf);
  // The motion is applied to the finished position, after the determinant was taken on the element
  // as meshed. Vectors at the point need the matching turn, which the callers make with
  // vector_rotation_at_element.
  if (global_model != nullptr) move_point_global(x, get_motion_of_element(const_cast<_V_ELEMENT *>(e)));
  return detJ;
}

}  // namespace

// Linear search; an empty list gives 0, so list is not read when n is 0.
int int_included(int n, const int *list, int key) {
  for (int i = 0; i < n; ++i)
    if (list[i] == key) return 1;
  return 0;
}

// Reads the cards in a fixed order: symmetry, counts and options, points, material ids, coil
// series. The counts of the second card size the arrays and the reads that follow.
void read_for_B_by_v_element_integration() {
  _FFILE *f = ffile_control_input;
  KavIO::readInputFile(
      f, "* XSYMMETRY * YSYMMETRY * ZSYMMETRY * ROTATION *\n", "%d %d %d %d",
      [] { return mirror_value(i1) && mirror_value(i2) && mirror_value(i3); }, &i1, &i2, &i3, &i4);
  // i1 to i4 are shared input slots that the next card overwrites, so they are copied out before
  // it is read.
  symmetry.XSYMMETRY = i1;
  symmetry.YSYMMETRY = i2;
  symmetry.ZSYMMETRY = i3;
  // 0 is taken as one sector, which keeps the image count in set_symmetry_matrix above zero. A
  // negative value is accepted too: its magnitude is the number of sectors and its sign makes the
  // sources alternate from sector to sector.
  symmetry.ROTATION = i4 == 0 ? 1 : i4;
  symmetry.alternate_z = 0;
  // At least one material or one coil series must be listed, since otherwise there would be no
  // source to integrate. Zero points are accepted.
  KavIO::readInputFile(
      f, "* NO_POINTS * NO_MAT_IDS * NO_COIL_SERIES *   INTEG_OPT *  MESH_INPUT *\n", "%d %d %d %d %d",
      [] {
        return i1 >= 0 && i2 >= 0 && i3 >= 0 && i2 + i3 > 0 && (i4 == 0 || i4 == 1) && (i5 == 0 || i5 == 1);
      },
      &i1, &i2, &i3, &i4, &i5);
  _B_INTEGRATION_POINTS &b = B_integration_points;
  b.NO_MAT_IDS = i2;
  b.NO_COIL_SERIES = i3;
  b.INTEG_OPT = i4;
  b.MESH_INPUT = i5;
  // The points of a points mesh are its nodes, read when post-processing
  // starts; B on them goes to the result file "B_integ" through the writers
  // of the result format.
  if (b.MESH_INPUT == 1 && print_out.B_INTEG != 0 && !B_integ_mesh_format()) {
    error_message("**** MESH_INPUT 1 of the B-integration section with POST_DATA_FILE %d: B on the nodes of the "
                  "points mesh \"B_integ_mesh\" is written to the result file \"B_integ\", which needs a result "
                  "format with node data (POST_DATA_FILE 1, 2, 4 to 7, 9, 11, 12 or 15). Job stops. ****\n",
                  post_data_file);
    EXIT(1);
  }
  // With MESH_INPUT 1 the number on the card is ignored and the count stays 0 until
  // read_nodes_for_B_integration replaces it. One slot is still allocated, so points never rests
  // on a zero-sized allocation.
  b.NO_POINTS = b.MESH_INPUT == 1 ? 0 : i1;
  b.points = static_cast<MY_POINT *>(CALLOC(b.NO_POINTS > 0 ? b.NO_POINTS : 1, sizeof(MY_POINT),
                                            "B_integration_points.points"));
  // The column heading goes with the first point, and the rows after it follow directly. No point
  // rows are read with MESH_INPUT 1.
  for (int p = 0; p < (b.MESH_INPUT == 1 ? 0 : b.NO_POINTS); ++p)
    KavIO::readInputFile(f, p == 0 ? "*   XP(m) *    YP(m)  *      ZP(m)  *\n" : "", "%lf %lf %lf",
                         [] { return true; }, &b.points[p].x, &b.points[p].y, &b.points[p].z);
  b.mat_ids = int_allocate(b.NO_MAT_IDS > 0 ? b.NO_MAT_IDS : 1, "B_integration_points.mat_ids");
  b.coil_series = int_allocate(b.NO_COIL_SERIES > 0 ? b.NO_COIL_SERIES : 1, "B_integration_points.coil_series");
  const int nm = b.NO_MAT_IDS, nc = b.NO_COIL_SERIES;
  int *mats = b.mat_ids, *series = b.coil_series;
  // Ids must be 1 or above. An empty list passes, because all_of is true for an empty range.
  auto positive = [](const int *ids, int count) { return std::all_of(ids, ids + count, [](int id) { return id > 0; }); };
  KavIO::readNInputsFile(f, "* MAT_IDS *\n", "%d", [&] { return positive(mats, nm); }, nm, mats, 0);
  KavIO::readNInputsFile(f, "* COIL_SERIES *\n", "%d", [&] { return positive(series, nc); }, nc, series, 0);
  // Later releases do not build the images at this place. Whichever path is taken,
  // set_symmetry_matrix must have run before the element kernels are used.
  if (get_release(nullptr) < 8.2) set_symmetry_matrix();
}

// The formats refused here and those named in the message of read_for_B_by_v_element_integration
// describe the same split, so a change to one needs the other changed as well.
bool B_integ_mesh_format() {
  switch (post_data_file) {
    case 0: case 3: case 8: case 10: case 13: case 14: return false;  // 3: mesh and heat loads only
    default: return true;
  }
}

// Replaces the placeholder point array made at input with one entry for each mesh node. It must
// run before B arrays are sized from NO_POINTS.
void read_nodes_for_B_integration() {
  _B_INTEGRATION_POINTS &b = B_integration_points;
  if (pre_mesh_file != 2) mesh_file_convertor("B_integ_mesh");
  _FFILE *file = ffile_create("B_integ_mesh", FFILE_TEXT);
  SIMPLE_MESHED_MODEL mesh = {};
  read_VUZAV_geom_data_simple(file, &mesh);
  FREE(&file->name, "ffile->name");
  FREE(&file, "ffile");
  // Checked before the old arrays are released and before a count of zero can reach the
  // allocations below.
  if (mesh.no_nodes < 1) {
    error_message("**** The points mesh \"B_integ_mesh\" of the B-integration section (MESH_INPUT 1) holds no node. "
                  "Job stops. ****\n");
    EXIT(1);
  }
  FREE(&b.points, "B_integration_points.points");
  FREE(&b.point_nos, "B_integration.point_nos");
  b.NO_POINTS = mesh.no_nodes;
  b.points = static_cast<MY_POINT *>(CALLOC(b.NO_POINTS, sizeof(MY_POINT), "B_integration.points"));
  b.point_nos = int_allocate(static_cast<unsigned long>(b.NO_POINTS), "B_integration.point_nos");
  // Coordinates and numbers are copied, so the arrays of the temporary mesh can be freed
  // afterwards. points and point_nos share the index i, and output_B_integration_on_mesh depends
  // on that pairing.
  for (int i = 0; i < b.NO_POINTS; ++i) {
    b.points[i] = MY_POINT{mesh.nodes[i].x, mesh.nodes[i].y, mesh.nodes[i].z};
    b.point_nos[i] = mesh.nodes[i].number;
  }
  FREE(&mesh.nodes, "input_nodes");
  FREE(&mesh.v_elements, "input_v_elements");
  FREE(&mesh.node_numbers, "input_v_elements");
  if (ffile_check != nullptr && ffile_check->fp != nullptr)
    fprintf(ffile_check->fp, "B integration at the %d nodes of B_integ_mesh\n", b.NO_POINTS);
}

// Writes one data set for the step in the order header, node rows, terminator. Steps a format does
// not need are null pointers and are skipped, but write_nval_data is called untested, so the
// format must have a node writer; the check at input sees to that for the B_INTEG print.
void output_B_integration_on_mesh(FILE *file, int step, double time, double *B) {
  const _FILE_TYPE &w = output_file_type;
  const _B_INTEGRATION_POINTS &b = B_integration_points;
  if (w.set_stored_area) w.set_stored_area(0, 0, b.NO_POINTS, 4, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  // Format 6 brackets the step with its own header and end record, so this call and the one to
  // CADAS_write_step_end belong together.
  if (post_data_file == 6) CADAS_write_step_header(file, step, time);
  if (w.write_step) w.write_step(file, step, data_B_N, time);
  char label[] = "NODE - BX, BY, BZ, |B|, FLUX";
  if (w.write_nval_header) w.write_nval_header(file, step, data_B_N, time, label, 4);
  for (int i = 0; i < b.NO_POINTS; ++i) {
    const double *v = B + 3 * i;
    // The magnitude is formed here, as B holds three components a node: (3, 4, 0) is written as 3,
    // 4, 0, 5.
    double values[4] = {v[0], v[1], v[2], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])};
    w.write_nval_data(file, b.point_nos[i], 4, values);
  }
  if (w.write_terminator2) w.write_terminator2(file);
  char tag[] = "BMAG";
  if (w.post_data_output) w.post_data_output(file, step, tag, 30, 2, time);
  if (post_data_file == 6) CADAS_write_step_end(file);
  // Pushes the finished step out of the stream's buffer, so it can be read while the run goes on.
  fflush(file);
}

// Does nothing unless the table or the coil forces were requested, and nothing when no materials
// are listed: the fields of COIL sources alone need no element currents or magnetization.
void refuse_unbuilt_B_integration() {
  if (print_out.B_INTEG == 0 && post_file_out.COIL_FORCE == 0) return;
  const _B_INTEGRATION_POINTS &b = B_integration_points;
  if (b.NO_MAT_IDS == 0) return;
  // When both switches are set, the messages name COIL_FORCE.
  const char *asker = post_file_out.COIL_FORCE != 0 ? "COIL_FORCE" : "The B-integration section";
  // The node-potential analyses form no magnetic field to integrate.
  if (calculation.electro_static != 0) {
    error_message("**** %s: the B integration of listed materials in electrostatic and current-flow runs is not "
                  "defined: these runs solve for the electric potential and form no magnetic field. Ask for the "
                  "electric field or the current density (the CURRENT column) or the Joule heat (HEAT) instead. "
                  "Job stops. ****\n",
                  asker);
    EXIT(1);
  }
  // The motion input gives every mesh that moves a motion its vectors
  // follow: a mesh left over is an internal error.
  if (const char *what = B_integration_current_missing()) {
    error_message("*** Internal error: %s: the B integration of listed materials meets %s, but no motion of the run "
                  "places them. Job stops.\n",
                  asker, what);
    EXIT(1);
  }
}

// Builds one image for each combination of rotation sector and mirror state. XSYMMETRY 1,
// YSYMMETRY 0, ZSYMMETRY -1 and ROTATION 4 give 2 x 1 x 4 x 2 = 16 images.
void set_symmetry_matrix() {
  const OUTPUT_SYMMETRY &s = symmetry;
  const int nx = std::abs(s.XSYMMETRY), ny = std::abs(s.YSYMMETRY), nz = std::abs(s.ZSYMMETRY);
  const int n = std::abs(s.ROTATION);
  const int count = (nx + 1) * (ny + 1) * n * (nz + 1);
  if (count <= 0) {
    error_message("*** symmetry matrices in symmetry  cannot be allocated ****\n");
    EXIT(1);
  }
  SYMMETRY_IMAGES &im = symmetry_images;
  // Earlier matrices are released first, so the function can be called again after the symmetry
  // record has changed.
  FREE(&im.Position_symmetry, "symmetry.Position_symmetry");
  FREE(&im.B_symmetry, "symmetry.B_symmetry");
  FREE(&im.J_symmetry, "symmetry.J_symmetry");
  im.no_images = count;
  im.Position_symmetry = real_allocate(9ul * count, "symmetry.Position_symmetry");
  im.B_symmetry = real_allocate(9ul * count, "symmetry.B_symmetry");
  im.J_symmetry = real_allocate(9ul * count, "symmetry.J_symmetry");
  for (int k = 0; k < n; ++k)
    for (int jz = 0; jz <= nz; ++jz)
      for (int jy = 0; jy <= ny; ++jy)
        for (int jx = 0; jx <= nx; ++jx) {
          // jx runs fastest and the sector k slowest. With X and Z mirrors and no Y mirror, k = 1,
          // jz = 1, jy = 0, jx = 1 gives ((1 x 2 + 1) x 1 + 0) x 2 + 1 = 7. Index 0 has no mirror
          // and no turn, so it is the model itself.
          const int index = ((k * (nz + 1) + jz) * (ny + 1) + jy) * (nx + 1) + jx;
          const double theta = 2.0 * M_PI * k / n, c = std::cos(theta), sn = std::sin(theta);
          const double sx = jx ? -1.0 : 1.0, sy = jy ? -1.0 : 1.0, sz = jz ? -1.0 : 1.0;
          // The factor is the negated symmetry value and applies to mirrored images alone. For the
          // x mirror with XSYMMETRY 1 it is -1: J is multiplied by (1, -1, -1) and B by (-1, 1,
          // 1), so the normal component of B changes sign. With -1 both sets of signs are
          // reversed.
          const double fx = jx ? -s.XSYMMETRY : 1.0, fy = jy ? -s.YSYMMETRY : 1.0, fz = jz ? -s.ZSYMMETRY : 1.0;
          // A negative ROTATION reverses the sources in every odd sector; positions are untouched
          // by it.
          const double v = (s.ROTATION < 0 && k % 2 == 1) ? -1.0 : 1.0;
          // With alternate_z equal to 1 the odd sectors are also flipped in z. The reader above
          // sets it to 0, which leaves the factor at 1.
          const double a = (s.alternate_z == 1 && k % 2 == 1) ? -1.0 : 1.0;
          const double f = fx * fy * fz, szp = sz * a;
          const double R[3][3] = {{c, -sn, 0.0}, {sn, c, 0.0}, {0.0, 0.0, 1.0}};
          // Positions and currents mirror as ordinary vectors, whereas B and M are axial, so each
          // of their components takes the product of the other two signs. An x mirror gives dp =
          // (-1, 1, 1) and db = (1, -1, -1).
          const double dp[3] = {sx, sy, szp}, db[3] = {sy * szp, sx * szp, sx * sy};
          double *P = im.Position_symmetry + 9 * index, *J = im.J_symmetry + 9 * index, *B = im.B_symmetry + 9 * index;
          for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
              // The signs scale the columns of R, which means the vector is mirrored first and
              // turned into its sector afterwards. Swapping the order would give other images.
              P[3 * r + col] = R[r][col] * dp[col];
              J[3 * r + col] = v * f * P[3 * r + col];
              B[3 * r + col] = v * f * R[r][col] * db[col];
            }
        }
}

// Treats each quadrature point as a point dipole and adds its field, image by image, to B. The
// element is assumed to be selected already; the material list is not consulted.
void B_by_a_v_element_integration_of_magnetization(int n, const MY_POINT *points, _V_ELEMENT *e, double *B) {
  if (e->material == nullptr || (e->material->flags & MAT_FLAG_MAGNETIC) == 0) return;
  const GAUSSN *g = *e->type->gauss;
  const SYMMETRY_IMAGES &im = symmetry_images;
  for (int q = 0; q < g->no_points; ++q) {
    const RulePoint r = rule_point(e, q);
    double x[3];
    const double detJ = point_of(e, r, x);
    double Bq[3], H[3] = {0.0, 0.0, 0.0}, e1 = 0.0, e2 = 0.0;
    B_in_a_v_element(e, r.u, r.v, r.w, Bq);
    // Cleared before the material law is evaluated, so that H and the magnetization follow from
    // the in-plane field.
    if (plane_model()) Bq[2] = 0.0;
    e->material->magnetic->H_and_energy(e->material, Bq, e, r.u, r.v, r.w, H, &e1, &e2);
    // This is mu0 times the magnetization, in tesla. That is why the weights below hold 1 / (4 pi)
    // or 1 / (2 pi) without a further mu0.
    double M[3] = {Bq[0] - kMu0 * H[0], Bq[1] - kMu0 * H[1], Bq[2] - kMu0 * H[2]};
    // point_of has moved the source position with the mesh, so the vector must be turned to the
    // same axes before the image matrices are applied.
    vector_rotation_at_element(M, e);
    if (plane_model()) {
      // A plane model stands for an infinitely long device: each point is a
      // line dipole of moment M times its share of the section.
      const double weight = r.weight * detJ / (kTwoPi * geometry_2D.DELTA_Z);
      // Dividing detJ by DELTA_Z turned the volume into a section area. The kernel is 2 (M.d) d /
      // r^4 - M / r^2: for M = (1, 0) it gives 0.25 along x at d = (2, 0) and -0.25 at d = (0, 2).
      // B_z is left as it was.
      for (int h = 0; h < im.no_images; ++h) {
        const double *P = im.Position_symmetry + 9 * h, *Bs = im.B_symmetry + 9 * h;
        const double Mh[2] = {Bs[0] * M[0] + Bs[1] * M[1], Bs[3] * M[0] + Bs[4] * M[1]};
        const double Ph[2] = {P[0] * x[0] + P[1] * x[1], P[3] * x[0] + P[4] * x[1]};
        for (int p = 0; p < n; ++p) {
          const double d[2] = {points[p].x - Ph[0], points[p].y - Ph[1]};
          const double r2 = d[0] * d[0] + d[1] * d[1], md = Mh[0] * d[0] + Mh[1] * d[1];
          for (int k = 0; k < 2; ++k) B[3 * p + k] += weight * (2.0 * md * d[k] / (r2 * r2) - Mh[k] / r2);
        }
      }
      continue;
    }
    // The weight is the volume share of the point over 4 pi.
    const double weight = r.weight * detJ / kFourPi;
    for (int h = 0; h < im.no_images; ++h) {
      double Mh[3], Ph[3];
      mat3_vec(im.B_symmetry + 9 * h, M, Mh);
      mat3_vec(im.Position_symmetry + 9 * h, x, Ph);
      for (int p = 0; p < n; ++p) {
        const double d[3] = {points[p].x - Ph[0], points[p].y - Ph[1], points[p].z - Ph[2]};
        const double R2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], R = std::sqrt(R2);
        const double R3 = R2 * R, R5 = R3 * R2;
        const double md = Mh[0] * d[0] + Mh[1] * d[1] + Mh[2] * d[2];
        // For Mh = (0, 0, 1), a point at d = (0, 0, 2) gets 12/32 - 1/8 = 0.25 along z, and one
        // beside the dipole at d = (2, 0, 0) gets -1/8, before the weight.
        for (int k = 0; k < 3; ++k) B[3 * p + k] += weight * (3.0 * md * d[k] / R5 - Mh[k] / R3);
      }
    }
  }
}

// Makes no test of the material or of whether current flows; B_integration_by_v_elements makes
// both before calling. The heat value Q is not used here.
void B_by_a_v_element_integration_of_current(int n, const MY_POINT *points, _V_ELEMENT *e, double *B) {
  const GAUSSN *g = *e->type->gauss;
  for (int q = 0; q < g->no_points; ++q) {
    const RulePoint r = rule_point(e, q);
    double x[3];
    const double detJ = point_of(e, r, x);
    double J[3] = {0.0, 0.0, 0.0}, Q = 0.0;
    current_density_of_distributed_type(e, r.u, r.v, r.w, r.weight, J, &Q);
    vector_rotation_at_element(J, e);
    if (plane_model()) {
      // The currents of a plane model flow along z: each point is an
      // infinite line current of J_z times its share of the section.
      const double area = r.weight * detJ / geometry_2D.DELTA_Z;
      const SYMMETRY_IMAGES &im = symmetry_images;
      for (int h = 0; h < im.no_images; ++h) {
        const double *P = im.Position_symmetry + 9 * h, *Js = im.J_symmetry + 9 * h;
        const double Ph[2] = {P[0] * x[0] + P[1] * x[1] + P[2] * x[2], P[3] * x[0] + P[4] * x[1] + P[5] * x[2]};
        // c is mu0 / (2 pi) times the current of the point. J_z = 1e6 A/m2 on 1e-4 m2 is 100 A, so
        // c = 2e-5, and at d = (0.1, 0) the field is 2e-4 T along +y. The third row of the matrix
        // is used because J_z is what is needed.
        const double c = 2e-7 * area * (Js[6] * J[0] + Js[7] * J[1] + Js[8] * J[2]);
        for (int p = 0; p < n; ++p) {
          const double d[2] = {points[p].x - Ph[0], points[p].y - Ph[1]};
          const double r2 = d[0] * d[0] + d[1] * d[1];
          B[3 * p + 0] -= c * d[1] / r2;
          B[3 * p + 1] += c * d[0] / r2;
        }
      }
      continue;
    }
    // 1e-7 is mu0 / (4 pi), and the quadrature weight times detJ is the volume share of the point.
    add_field_of_current(n, points, J, x, 1e-7 * r.weight * detJ, B);
  }
}

void B_by_a_thin_conductor_element_integration_of_current(int n, const MY_POINT *points, _S_ELEMENT *s,
                                                          double *B) {
  const GAUSSN *g = *s->type->gauss;
  const double thick = s->property->prop.thin_conductor->thick;
  for (int q = 0; q < g->no_points; ++q) {
    double uv[2] = {g->p[0][q], g->p[1][q]}, J[3], Q, x[3];
    // Must come before the next line and before s_djacob is read: the shape functions and the
    // surface measure are shared variables, and this is the call that receives the local
    // coordinates.
    J_and_Q_in_a_thin_conductor_element(s, uv, J, &Q);
    position_in_s_element(s, s_nodal_shape_function, x);
    // A sheet rides with its mesh (the one mesh a global motion carries):
    // the source point and its current are placed and turned with it.
    if (global_model != nullptr) {
      // The first node stands for the whole element, for both the position and the current
      // direction.
      move_point_global(x, get_motion_of_node(s->nodes[0]));
      vector_rotation_at_node(J, s->nodes[0]);
    }
    // K = thick J, integrated over the sheet's surface.
    add_field_of_current(n, points, J, x, 1e-7 * g->w[q] * s_djacob * thick, B);
  }
}

// Runs in two passes: the first counts points to give each element its range in the output, the
// second fills the ranges in parallel. The material list of the B-integration section plays no
// part, so every magnetic element contributes.
void magnetization_dipoles_of_solution(const double *x, const double *source, std::vector<double> &dipoles) {
  std::vector<int> first(static_cast<size_t>(no_v_elements) + 1, 0);
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT *e = &v_elements[i];
    const bool magnetic = e->material != nullptr && (e->material->flags & MAT_FLAG_MAGNETIC) != 0;
    // Running sum of the quadrature points: magnetic elements of 8 points on either side of a
    // non-magnetic one give 0, 8, 8, 16. The last entry is the total number of dipoles.
    first[static_cast<size_t>(i) + 1] = first[static_cast<size_t>(i)] + (magnetic ? (*e->type->gauss)->no_points : 0);
  }
  dipoles.assign(6ul * static_cast<size_t>(first.back()), 0.0);
  const int T = threads();
#pragma omp parallel for schedule(static) num_threads(T)
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    // An empty range marks an element without magnetic material, so the material pointer is not
    // touched below.
    if (first[static_cast<size_t>(i) + 1] == first[static_cast<size_t>(i)]) continue;
    // The source potentials are added when Direct_Current is set or when the element carries a
    // nonzero source flag; otherwise a null pointer is handed on.
    const bool with_source = Direct_Current != 0 || ((e->flags >> V_ELEMENT_FLAG_SOURCE_SHIFT) & 3) != 0;
    double a[54];
    // edge_sign brings the value stored for the shared edge to the element's own edge direction.
    for (int j = 0; j < e->type->no_edges; ++j)
      a[j] = edge_sign(e, j) * A_on_an_edge_of(e->edges[j], x, with_source ? source : nullptr);
    const GAUSSN *g = *e->type->gauss;
    for (int q = 0; q < g->no_points; ++q) {
      const RulePoint r = rule_point(e, q);
      double *d = dipoles.data() + 6ul * static_cast<size_t>(first[static_cast<size_t>(i)] + q);
      // The position goes straight into the first three values of the dipole. Elements write to
      // disjoint ranges, so the threads need no lock.
      const double detJ = point_of(e, r, d);
      double Bq[3], H[3] = {0.0, 0.0, 0.0}, e1 = 0.0, e2 = 0.0;
      B_in_a_v_element_of_values(e, r.u, r.v, r.w, a, Bq);
      e->material->magnetic->H_and_energy(e->material, Bq, e, r.u, r.v, r.w, H, &e1, &e2);
      double M[3] = {Bq[0] - kMu0 * H[0], Bq[1] - kMu0 * H[1], Bq[2] - kMu0 * H[2]};
      vector_rotation_at_element(M, e);
      // The factor 1 / (4 pi) is stored with the dipole, so add_field_of_dipoles applies the plain
      // kernel. There is no plane-model branch here: the dipoles are meant for the
      // three-dimensional kernel.
      const double weight = r.weight * detJ / kFourPi;
      for (int k = 0; k < 3; ++k) d[3 + k] = weight * M[k];
    }
  }
}

// Adds to B without clearing it, so the caller provides the starting value. Cost grows with
// dipoles times images for every point asked.
void add_field_of_dipoles(const std::vector<double> &dipoles, const double *point, double *B) {
  // The images of the B_INTEG section's symmetry where it gives them, the
  // mesh as it stands otherwise.
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const SYMMETRY_IMAGES &im = symmetry_images;
  const bool imaged = im.no_images > 0 && im.B_symmetry != nullptr && im.Position_symmetry != nullptr;
  const int images = imaged ? im.no_images : 1;
  const size_t n = dipoles.size() / 6;
  for (int h = 0; h < images; ++h)
    for (size_t i = 0; i < n; ++i) {
      const double *d = dipoles.data() + 6 * i;
      double Mh[3], Ph[3];
      mat3_vec(imaged ? im.B_symmetry + 9 * h : identity, d + 3, Mh);
      mat3_vec(imaged ? im.Position_symmetry + 9 * h : identity, d, Ph);
      const double r[3] = {point[0] - Ph[0], point[1] - Ph[1], point[2] - Ph[2]};
      const double R2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2], R = std::sqrt(R2);
      const double R3 = R2 * R, R5 = R3 * R2;
      const double md = Mh[0] * r[0] + Mh[1] * r[1] + Mh[2] * r[2];
      for (int k = 0; k < 3; ++k) B[k] += 3.0 * md * r[k] / R5 - Mh[k] / R3;
    }
}

// Sets B to the magnetization sum and then adds the volume and sheet currents. What B held before
// is lost, so other contributions must be added after this call.
void B_integration_by_v_elements(int n, MY_POINT *points, double *B) {
  const int T = threads();
  fprintf(ffile_check->fp, "openmp start\n");
  fprintf(ffile_check->fp, "no_parallel=%d\n", T);
  // Filtered in advance so that the blocks share out elements that do real work, across every mesh
  // in the chain.
  std::vector<_V_ELEMENT *> list;
  for (_MESHED_MODEL *m = global_model; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; ++i)
      if (magnetized(&m->v_elements[i])) list.push_back(&m->v_elements[i]);
  // Consecutive blocks of magnetized elements, each summed into its own
  // slice; the block bounds depend on the element count only and the slices
  // are added in block order, so any thread count gives the same bits.
  const long c = static_cast<long>(list.size());
  // No more blocks than elements: 10 elements make 10 blocks, larger lists make 64. At least one
  // slice is allocated even for an empty list, in which case the loop below writes zeros to B.
  const int blocks = static_cast<int>(std::min<long>(c, kBlocks));
  std::vector<double> slices(3ul * n * std::max(blocks, 1), 0.0);
#pragma omp parallel for schedule(static) num_threads(T)
  for (int k = 0; k < blocks; ++k) {
    // Integer bounds cover the list without gap or overlap. For 100 elements the first blocks are
    // 0 to 1 and 1 to 3, upper end excluded.
    const long lo = c * k / blocks, hi = c * (k + 1) / blocks;
    for (long i = lo; i < hi; ++i)
      B_by_a_v_element_integration_of_magnetization(n, points, list[i], slices.data() + 3ul * n * k);
  }
#pragma omp parallel for schedule(static) num_threads(T)
  for (int p = 0; p < n; ++p)
    for (int k = 0; k < 3; ++k) {
      double s = 0.0;
      for (int t = 0; t < blocks; ++t) s += slices[3ul * n * t + 3ul * p + k];
      // An assignment, not a sum, which is why the current terms have to come after this loop.
      B[3 * p + k] = s;
    }
  // Runs serially, since each call adds to the whole of B. An element that is both magnetic and
  // current-carrying contributes here as well as above.
  for (_MESHED_MODEL *m = global_model; m != nullptr; m = m->next)
    for (int i = 0; i < m->no_v_elements; ++i) {
      _V_ELEMENT *e = &m->v_elements[i];
      if (int_included(B_integration_points.NO_MAT_IDS, B_integration_points.mat_ids, e->material_id) &&
          in_current_flow_region(e))
        B_by_a_v_element_integration_of_current(n, points, e, B);
    }
  // The sheet currents of the listed thin-conductor materials.
  if (calculation.STATIC != 0 || no_thin_conductor_elements == 0) return;
  for (int k = 0; k < no_input_s_elements; ++k) {
    _S_ELEMENT *s = &input_s_elements[k];
    // The type test comes first, so the property id is compared for thin conductors alone.
    if (is_thin_conductor(*s) &&
        int_included(B_integration_points.NO_MAT_IDS, B_integration_points.mat_ids, s->property->id))
      B_by_a_thin_conductor_element_integration_of_current(n, points, s, B);
  }
}

// Overwrites B with the field for unit amplitude; callers scale it themselves.
void B_of_COIL_at_a_global_point(_FIELD_SOURCE *s, const double *point, double *B) {
  const _MOTION *rotor =
      calculation.sliding_motion == 1 && s->IN_ROTOR != 0 ? motion_of_mesh_number(s->IN_ROTOR) : nullptr;
  // Coil-motion runs give the source field at a place of the mesh at rest,
  // in the mesh's axes: a present global point is taken back with the
  // global motion, and the field turned out of the mesh's axes with it.
  const _MOTION *carrier = calculation.coil_motion == 1 ? global_motion : nullptr;
  // The global motion takes precedence over a rotor found through IN_ROTOR.
  if (carrier != nullptr) rotor = carrier;
  double at[3];
  // The point is taken back and the field is turned forward with the same motion; using different
  // ones would mix two sets of axes.
  translated_position_by_motion(point, at, rotor);
  B_source_field_at_a_point(s->field.external, at, B);
  vector_rotation(B, rotor);
}

// Overwrites B. Its signature fits the mesh_field callback of coil_force_from_other_coils.
void B_integration_by_v_elements_at_a_point(double *point, double *B) {
  MY_POINT p{point[0], point[1], point[2]};
  B_integration_by_v_elements(1, &p, B);
}

// The table is for points given in the input. For a points mesh the values are left in B for
// output_B_integration_on_mesh.
void B_by_v_element_integration(double *B) {
  B_integration_values(B);
  if (B_integration_points.MESH_INPUT == 0) print_B_by_v_element_integration(B);
}

// With a mesh the element terms overwrite B; without one the coil fields are added to what B
// already holds, so the caller must pass zeros. The element terms must come first for the same
// reason.
void B_integration_values(double *B) {
  _B_INTEGRATION_POINTS &b = B_integration_points;
  if (without_mesh == 0) {
    GAUSS *one = nullptr;
    if (b.INTEG_OPT == 1) {
      // The one-point rule is installed for the element terms alone and trades accuracy near the
      // sources for speed.
      one = create_gauss(1, 1, 1);
      set_gauss(one);
    }
    B_integration_by_v_elements(b.NO_POINTS, b.points, B);
    if (one != nullptr) {
      // The regular rules are put back before the temporary one is freed, so that the element
      // types are not left pointing to released memory.
      set_gauss(global_gauss);
      free_gauss(one);
    }
  }
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    // Sources of other types, and coils whose series is not listed, are left out.
    if (s->type != SOURCE_COIL || !int_included(b.NO_COIL_SERIES, b.coil_series, s->SERIES_NO)) continue;
    const double amplitude = s->amplitude;
#pragma omp parallel for schedule(static) num_threads(threads())
    // Each thread writes the three values of its own points, so the additions do not collide.
    for (int p = 0; p < b.NO_POINTS; ++p) {
      const double x[3] = {b.points[p].x, b.points[p].y, b.points[p].z};
      double Bs[3];
      B_of_COIL_at_a_global_point(s, x, Bs);
      for (int k = 0; k < 3; ++k) B[3 * p + k] += amplitude * Bs[k];
    }
  }
}

void print_B_by_v_element_integration(double *B) {
  FILE *f = ffile_print_out->fp;
  const char *bar = "*************************************************************************************************\n";
  const char *blank =
      "*                                                                                               *\n";
  fputs(bar, f);
  fputs(blank, f);
  fputs("*   B by v_element integration (T)                                                              *\n", f);
  fputs(blank, f);
  fputs("*************************************************************************************************\n\n", f);
  static const char *headers[3] = {
      "  No.        x           y           z            Bx            By            Bz            |B| \n",
      "  No.        x           y           z            Bx               By               Bz               |B| \n",
      "  No.        x           y           z            Bx                      By                       Bz                      |B| \n"};
  static const char *rows[3] = {"%5d  %11.3e %11.3e %11.3e %13.5e %13.5e %13.5e %13.5e\n",
                                "%5d  %11.3e %11.3e %11.3e %16.8e %16.8e %16.8e %16.8e\n",
                                "%5d  %11.3e %11.3e %11.3e %23.15e %23.15e %23.15e %23.15e\n"};
  // Limits the setting to the valid indices of headers and rows: 0, 1 and 2 print B with 5, 8 and
  // 15 decimals, and a value of 7 is treated as 2. The two arrays must keep matching column
  // widths.
  const int precision = std::clamp(print_out.b_integ_precision, 0, 2);
  fputs(headers[precision], f);
  std::vector<std::vector<double>> json;
  const _B_INTEGRATION_POINTS &b = B_integration_points;
  for (int p = 0; p < b.NO_POINTS; ++p) {
    const double *v = B + 3 * p;
    const double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    fprintf(f, rows[precision], p + 1, b.points[p].x, b.points[p].y, b.points[p].z, v[0], v[1], v[2], m);
    // The JSON rows take the unrounded values, whatever precision the table uses: position,
    // components and magnitude, seven numbers a point.
    json.push_back({b.points[p].x, b.points[p].y, b.points[p].z, v[0], v[1], v[2], m});
  }
  _addTarnJson_TagVecVec("B_INTEG", &json);
  fputs("\n\n", f);
}
