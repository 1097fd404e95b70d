/*
 * Makes a waveguide port act as a field source: the card and its mode line become a record whose
 * function pointers, chosen by guide type, supply the field pattern, the wave impedance and the
 * load vector. For the load vector the pattern is sampled at the Gauss points of the port's
 * surface elements, and the element integrals are then scattered onto the edge and node unknowns.
 * The impedance is evaluated per frequency and stored as a resistance or an inductance according
 * to the evanescent flag, which the impedance function writes on the way. The record must
 * therefore be read before anything else here is called.
 */
#include "sources/wave_guide_mode.h"

#include <cmath>
#include <cstdio>

#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "dofs/potential.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "sources/field_sources.h"
#include "sources/source_settings.h"

namespace {

constexpr double kLightSpeed = 299792458.0;
constexpr double kMu0 = 1.2566370614359173e-6;
constexpr double kEps0 = 8.854187817e-12;
constexpr double kFreeSpaceImpedance = 376.7303134749689;
constexpr double kModePi = 3.14159265358979323846;
// Sizes of the stack arrays of the element integration; a larger element stops the run before
// anything is written to them.
constexpr int kMaxSurfaceEdges = 16, kMaxSurfaceNodes = 16;

double mode_dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Port coordinates (u, v) of a global point.
void port_coordinates(const _COORDINATE *c, const double p[3], double *u, double *v) {
  const double d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
  *u = mode_dot(c->EX, d);
  *v = mode_dot(c->EY, d);
}

void to_global(const _COORDINATE *c, double hu, double hv, double h[3]) {
  for (int i = 0; i < 3; i++) h[i] = hu * c->EX[i] + hv * c->EY[i];
}

// beta^2 of the mode at omega, and the evanescent flag it implies.
double beta_squared(_WAVE_GUIDE_MODE *mode, const _WG_MODE_PARAMETERS &p, double omega) {
  // The wave number k is in 1/m, so A and B must be in metres. For A = 0.1, M = 1, N = 0, kx is
  // 31.416 and the mode propagates above omega = 31.416 c, about 9.42e9 rad/s (1.5 GHz).
  const double k = omega / kLightSpeed, kx = kModePi * p.M / p.A, ky = kModePi * p.N / p.B;
  const double b2 = k * k - kx * kx - ky * ky;
  if (b2 > 0.0) mode->evanescent = 0;
  if (b2 < 0.0) mode->evanescent = 1;
  return b2;
}

_WG_MODE_PARAMETERS *read_mode_line(const char *header, bool coaxial) {
  _WG_MODE_PARAMETERS *p =
      CALLOC_T<_WG_MODE_PARAMETERS>(1, coaxial ? "mode->mode.coaxis" : "mode->mode.rect");
  KavIO::readInputFile(
      ffile_control_input, header, "%d %lf %lf %d %d",
      [coaxial] {
        // The conditions protect later divisions: B > A > 0 keeps log(B / A) positive in the
        // coaxial normalisation, and a rectangular mode with M = N = 0 would divide by zero in its
        // amplitude.
        if (i2 < 0 || i3 < 0) return false;
        if (coaxial) return (i1 == 0 || i1 == 1 || i1 == 2) && r1 > 0.0 && r2 > r1 && std::isfinite(r2);
        return (i1 == 0 || i1 == 1) && r1 > 0.0 && r2 > 0.0 && std::isfinite(r1) && std::isfinite(r2) &&
               (i2 != 0 || i3 != 0);
      },
      &i1, &r1, &r2, &i2, &i3);
  // The scanned values sit in shared variables that the next mode line overwrites, so they are
  // copied into the record at once.
  p->kind = i1;
  p->A = r1;
  p->B = r2;
  p->M = i2;
  p->N = i3;
  return p;
}

}  // namespace

void read_wave_guide_mode(_FIELD_SOURCE *source, int SURFACE_MAT_ID, int COORD_ID, WG_MODE_TYPE TYPE,
                          WG_IN_OUT MATCHING) {
  auto *mode = CALLOC_T<_WAVE_GUIDE_MODE>(1, "mode");
  source->field.mode = mode;
  mode->coordinate = coordinate_pointer(COORD_ID);
  mode->surface_mat_id = SURFACE_MAT_ID;
  mode->type = TYPE;
  mode->in_out = MATCHING;
  // Both guides use the same load vector routine, because it reaches the pattern through
  // mode_distribution; only the pattern and the impedance differ.
  if (TYPE == WG_RECTANGULAR) {
    mode->mode.rect = read_mode_line("* TE(0), TM(1)*    A    *    B   *     M    *     N   *\n", false);
    mode->mode_distribution = rectangular_mode_distribution;
    mode->mode_field_impedance = rectangular_mode_field_impedance;
    mode->load_vector_by_mode = load_vector_by_wave_guide_mode;
  } else if (TYPE == WG_COAXIAL) {
    mode->mode.coaxis =
        read_mode_line("* TE(0), TM(1), TEM(2) *    A    *    B   *     M    *     N   *\n", true);
    mode->mode_distribution = coaxial_mode_distribution;
    mode->mode_field_impedance = coaxial_mode_field_impedance;
    mode->load_vector_by_mode = load_vector_by_wave_guide_mode;
  }
}

void rectangular_mode_distribution(_WAVE_GUIDE_MODE *mode, const double point[3], double h[3]) {
  const _WG_MODE_PARAMETERS &p = *mode->mode.rect;
  double u, v;
  port_coordinates(mode->coordinate, point, &u, &v);
  // Moves the origin from the centre of the rectangle to its corner, so that sin(X) vanishes on
  // the walls u = 0 and u = A, and sin(Y) on v = 0 and v = B.
  u += 0.5 * p.A;
  v += 0.5 * p.B;
  double o;
  // Amplitude that makes the square of h integrate to 1. A zero index needs its own case because
  // one cosine is then constant and its square averages 1 instead of 1/2. With A = 2, B = 1, M =
  // 1, N = 0, o is 2 and the TE field is hu = sin(pi u / 2), whose square integrates to 1 over the
  // 2 by 1 section.
  if (p.M != 0 && p.N != 0)
    o = 2.0 / std::sqrt(double(p.M) * p.M * p.B / p.A + double(p.N) * p.N * p.A / p.B);
  else if (p.M == 0)
    o = std::sqrt(2.0 * p.B / p.A) / p.N;
  else
    o = std::sqrt(2.0 * p.A / p.B) / p.M;
  const double X = kModePi * p.M * u / p.A, Y = kModePi * p.N * v / p.B;
  double hu, hv;
  // TE is proportional to the gradient of cos(X) cos(Y), TM to the rotated gradient of sin(X)
  // sin(Y); in both the component normal to each wall is zero there.
  if (p.kind == WG_TE) {
    hu = (p.M * o / p.A) * std::sin(X) * std::cos(Y);
    hv = (p.N * o / p.B) * std::cos(X) * std::sin(Y);
  } else {
    hu = (p.N * o / p.B) * std::sin(X) * std::cos(Y);
    hv = -(p.M * o / p.A) * std::cos(X) * std::sin(Y);
  }
  to_global(mode->coordinate, hu, hv, h);
}

void coaxial_mode_distribution(_WAVE_GUIDE_MODE *mode, const double point[3], double h[3]) {
  const _WG_MODE_PARAMETERS &p = *mode->mode.coaxis;
  double u, v;
  port_coordinates(mode->coordinate, point, &u, &v);
  const double rho = std::sqrt(u * u + v * v);
  // TE and TM modes of the coaxial guide carry no field here; the axis itself
  // lies outside every port (the annulus A <= rho <= B).
  if (p.kind != WG_TEM || rho == 0.0) {
    h[0] = h[1] = h[2] = 0.0;
    return;
  }
  // The field falls as F / rho, so its square integrates to 2 pi F^2 log(B / A), which this F
  // makes 1. The direction is the unit circumferential vector: at u = rho, v = 0 it points along
  // -EY.
  const double F = 1.0 / std::sqrt(6.283185307179586 * std::log(p.B / p.A));
  to_global(mode->coordinate, (F / rho) * (v / rho), -(F / rho) * (u / rho), h);
}

double rectangular_mode_field_impedance(_WAVE_GUIDE_MODE *mode, double omega) {
  const _WG_MODE_PARAMETERS &p = *mode->mode.rect;
  const double b2 = beta_squared(mode, p, omega);
  if (b2 == 0.0) {
    // At cut-off the TE impedance is unbounded and the TM one zero: neither
    // is a usable series impedance.
    error_message("*** Error: the run frequency is the cut-off frequency of a waveguide port (WGMODE of surface %d); "
                  "its wave impedance is undefined. Job stops.\n",
                  mode->surface_mat_id);
    EXIT(1);
  }
  const double beta = std::sqrt(std::fabs(b2));
  // With beta = 0.8 k a TE port gives 376.7 / 0.8 = 471 ohm, a TM port 376.7 * 0.8 = 301 ohm.
  if (p.kind == WG_TE) return kMu0 * omega / beta;
  const double Z = beta / (kEps0 * omega);
  // Below cut-off a TM mode is capacitive. The negative sign carries this into
  // set_field_impedance, which stores a negative inductance; a TE mode is inductive and stays
  // positive.
  return mode->evanescent == 1 ? -Z : Z;
}

double coaxial_mode_field_impedance(_WAVE_GUIDE_MODE *mode, double omega) {
  const _WG_MODE_PARAMETERS &p = *mode->mode.coaxis;
  // Called only for the evanescent flag it writes. A TEM wave has no cut-off, so the flag is
  // cleared again for it.
  beta_squared(mode, p, omega);
  if (p.kind == WG_TEM) {
    mode->evanescent = 0;
    return kFreeSpaceImpedance;
  }
  return 0.0;
}

void surface_integration_of_wave_guide_field(_WAVE_GUIDE_MODE *mode, _S_ELEMENT *element, double *values,
                                             int with_nodes) {
  const _S_ELEMENT_TYPE *type = element->type;
  const int ne = type->no_edges, nn = type->no_nodes;
  if (ne > kMaxSurfaceEdges || nn > kMaxSurfaceNodes) {
    error_message("*** Error: surface element %d has more edges or nodes than a port element can have. Job stops.\n",
                  element->number);
    EXIT(1);
  }
  for (int j = 0; j < ne + (with_nodes ? nn : 0); j++) values[j] = 0.0;
  double N[kMaxSurfaceNodes], dN[kMaxSurfaceNodes][2], E[kMaxSurfaceEdges][2];
  const GAUSSN *rule = *type->gauss;
  for (int g = 0; g < rule->no_points; g++) {
    // These u and v are reference coordinates of the element, not port coordinates.
    const double u = rule->p[0][g], v = rule->p[1][g], w = rule->w[g];
    type->shape_functions(u, v, N);
    type->gradient_functions(u, v, dN);
    type->edge_functions(u, v, E);
    double p[3] = {0, 0, 0}, tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
    for (int k = 0; k < nn; k++) {
      const _NODE *node = element->nodes[k];
      const double x[3] = {node->x, node->y, node->z};
      for (int i = 0; i < 3; i++) {
        p[i] += N[k] * x[i];
        tu[i] += dN[k][0] * x[i];
        tv[i] += dN[k][1] * x[i];
      }
    }
    double h[3];
    mode->mode_distribution(mode, p, h);
    const double htu = mode_dot(h, tu), htv = mode_dot(h, tv);
    // With n dS = (tu x tv) du dv, (n x h) . w becomes (h . tu)(w . tv) - (h . tv)(w . tu), and
    // the products of w with the tangents are its reference components E[j][1] and E[j][0]. Hence
    // no Jacobian factor appears; adding one would count the area twice.
    for (int j = 0; j < ne; j++) values[j] += w * (E[j][1] * htu - E[j][0] * htv);
    if (with_nodes)
      for (int k = 0; k < nn; k++) values[ne + k] += w * (dN[k][1] * htu - dN[k][0] * htv);
  }
}

SPARSE_VECTOR *load_vector_by_wave_guide_mode(_S_ELEMENT *elements, int count, int n, _WAVE_GUIDE_MODE *mode,
                                              double *work) {
  // Neighbouring elements add into the same unknowns, so the work array has to start at zero.
  for (int i = 0; i < n; i++) work[i] = 0.0;
  const bool nodes = Phi_gauge == 0;
  double e[kMaxSurfaceEdges + kMaxSurfaceNodes];
  for (int s = 0; s < count; s++) {
    _S_ELEMENT *element = &elements[s];
    if (element->property_id != mode->surface_mat_id) continue;
    surface_integration_of_wave_guide_field(mode, element, e, nodes ? 1 : 0);
    const int ne = element->type->no_edges, nn = element->type->no_nodes;
    for (int j = 0; j < ne; j++) {
      // The element integral follows the local edge direction; a clear bit flips it to the
      // direction of the shared edge unknown.
      const double sign = get_bit(&element->edge_directions, j) ? 1.0 : -1.0;
      const _POTENTIAL *list = element->edges[j]->potential;
      for (int q = 0; q < potential_count(list); q++) {
        const _VARIABLE &var = list->variables[q];
        // An edge potential may combine several variables, each taking its share by coefficient.
        // Numbers are 1-based, and those outside 1..n are skipped: sign -1, coefficient 1 and e[j]
        // = 0.2 for variable 5 add -0.2 to work[4].
        if (var.type == A_EDGE && var.no >= 1 && var.no <= n) work[var.no - 1] += sign * var.coefficient * e[j];
      }
    }
    for (int k = 0; nodes && k < nn; k++) {
      const _POTENTIAL *list = element->nodes[k]->potential;
      for (int q = 0; q < potential_count(list); q++) {
        const _VARIABLE &var = list->variables[q];
        if (var.type == PHI_NODE && var.no >= 1 && var.no <= n) work[var.no - 1] += var.coefficient * e[ne + k];
      }
    }
  }
  for (int i = 0; i < n; i++) work[i] *= region_multi;
  return shrink_vector_to_sparse(n, work);
}

void set_field_impedance(_FIELD_SOURCES *sources, double omega) {
  const int n = sources->no_field_sources;
  for (int i = 0; i < n; i++) {
    const _FIELD_SOURCE *s = sources->data[i];
    if (s->type != SOURCE_WGMODE) continue;
    _WAVE_GUIDE_MODE *mode = s->field.mode;
    // Must come before the test of evanescent below, since this call sets the flag for the present
    // omega.
    double Z = mode->mode_field_impedance(mode, omega);
    if (ffile_print_out != nullptr && ffile_print_out->fp != nullptr)
      fprintf(ffile_print_out->fp, "\n**** Field impedance  of source series ID %d is %12.5e ******\n", s->SERIES_NO,
              Z);
    // Done after the print, so the output shows the mode's own impedance even when the circuit
    // gets zero.
    if (mode->in_out == 0) Z = 0.0;
    // An evanescent mode goes to the diagonal of the n by n inductance matrix (n = 3, i = 1: entry
    // 4); dividing by omega makes omega L give back Z.
    if (mode->evanescent == 0)
      sources->resistances[i] = Z;
    else
      sources->inductance[static_cast<long>(i) * n + i] = Z / omega;
  }
}
