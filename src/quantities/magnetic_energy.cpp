/*
 * Integrates magnetic and electric field energy over the volume elements, sums it by material and
 * prints the sums as tables with matching JSON rows. Two templates do the integration outside AC
 * and take the field as a callable, so solved values, coil fields and nodal potentials share one
 * quadrature. The totals zero their output arrays, loop over the elements and add each result at
 * the material's position in mat_properties, the index the tables read back. Non-AC printing keeps
 * its arrays in globals that must be prepared before use and closed afterwards, while AC printing
 * allocates a temporary array per call. The AC electric total evaluates quadratic forms of element
 * matrices read from a file instead of integrating a field.
 */
#include "quantities/magnetic_energy.h"

#include <vector>

#include "coils/coil_point_fields.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "input/output_controls.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "dofs/solution_values.h"
#include "json/tarn_json.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "quantities/node_potential_fields.h"
#include "quantities/play_model_iron_loss.h"

namespace {

double energy_dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The energy density that goes with the co-energy density e1.
double energy_density(const _MAT_PROPERTY *m, const double *B, const double *H, double e1, double e2) {
  const _MagneticProperty *law = m->magnetic;
  // Here energy and co-energy are made to add up to B.B/mu instead of B.H. With B = (0, 0, 2), mu
  // = 4 and e1 = 0.25 the result is 4/4 - 0.25 = 0.75. The cast below relies on MAGNETIC_LINEAR
  // laws keeping a _LinearProperty in data, so the type test has to come first.
  if (m->source_type == 2 && law->type == MAGNETIC_LINEAR) {
    const _LinearProperty *mu = static_cast<const _LinearProperty *>(law->data);
    return energy_dot(B, B) / mu->value() - e1;
  }
  // Hysteresis laws and nonlinear magnets give their energy density beside
  // the co-energy density.
  if (law->type == MAGNETIC_JILES_ATHERTON || law->type == MAGNETIC_PLAY_MODEL ||
      law->type == MAGNETIC_MAGNET_NONLINEAR || law->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET)
    return e2;
  // Energy and co-energy densities are complementary areas under the B-H curve and add up to B.H.
  // A straight line through the origin with B.H = 2 and e1 = 1 gives 1, while a saturating curve
  // gives less energy than co-energy.
  return energy_dot(B, H) - e1;
}

void geometry(const _V_ELEMENT *e, _V_ELEMENT_GEOMETRY *g, double (*xyz)[3], int *numbers) {
  v_element_geometry_of(e, g, xyz, numbers);
}

}  // namespace

namespace {

// Energy and co-energy of the element from the flux density field(u, v, w,
// rot) gives at a local point (rot: the edge curls there); at the centre
// with MAT_POINTS 0 unless pointwise (a field that is no element constant).
template <class Field>
void magnetic_energy_of_field(const _V_ELEMENT *element, Field field, double *energy, double *co_energy,
                              bool pointwise = false) {
  *energy = *co_energy = 0.0;
  // The material is dereferenced without a test, so callers must pass an element that has one; the
  // totals skip elements whose material is null before they get here.
  const _MAT_PROPERTY *m = element->material;
  const _V_ELEMENT_TYPE *t = element->type;
  double B[3], H[3], e1 = 0.0, e2 = 0.0;
  // One evaluation at the centre times the element volume is exact for a constant density. A
  // caller whose field varies inside the element sets pointwise to get the Gauss rule even when
  // the material option is off.
  if (use_mat_property_at_gauss_points == 0 && !pointwise) {
    double rot[54][3];
    _V_ELEMENT_GEOMETRY g;
    double xyz[27][3];
    int numbers[27];
    geometry(element, &g, xyz, numbers);
    // The Jacobian this returns is dropped because element->volume already carries the weight; the
    // call is made for the edge curls in rot, which field may need.
    Jacobian_and_rotations_openmp(&g, t->center[0], t->center[1], t->center[2], rot);
    field(t->center[0], t->center[1], t->center[2], rot, B);
    m->magnetic->H_and_energy(m, B, element, t->center[0], t->center[1], t->center[2], H, &e1, &e2);
    *co_energy = element->volume * e1;
    *energy = element->volume * energy_density(m, B, H, e1, e2);
    return;
  }
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  geometry(element, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double rot[54][3];
    // dj times the Gauss weight is the volume share of this point, so the element volume is not
    // used as a factor on this path.
    const double dj = Jacobian_and_rotations_openmp(&g, u, v, w, rot);
    field(u, v, w, rot, B);
    // Cleared at each point so that a law which sets just one of the two densities cannot leave
    // the previous point's value in the other.
    e1 = e2 = 0.0;
    m->magnetic->H_and_energy(m, B, element, u, v, w, H, &e1, &e2);
    *co_energy += dj * rule->w[p] * e1;
    *energy += dj * rule->w[p] * energy_density(m, B, H, e1, e2);
  }
}

}  // namespace

// The values in a are one per edge in the element's local edge order, with the edge signs already
// applied. They need not come from the current solution, so a caller can pass any set of edge
// values.
void magnetic_energy_of_values(const _V_ELEMENT *element, const double *a, double *energy, double *co_energy) {
  const int ne = element->type->no_edges;
  // B is the curl of the edge-interpolated vector potential, the sum of a[j] times the curl of
  // edge function j. The local coordinates go unused because rot has already been evaluated at
  // that point.
  magnetic_energy_of_field(
      element,
      [&](double, double, double, const double (*rot)[3], double *B) {
        B[0] = B[1] = B[2] = 0.0;
        for (int j = 0; j < ne; j++)
          for (int k = 0; k < 3; k++) B[k] += a[j] * rot[j][k];
      },
      energy, co_energy);
}

// Takes interleaved pairs, values[2j] real and values[2j+1] imaginary, with edge signs applied. It
// integrates by the Gauss rule whatever use_mat_property_at_gauss_points says, so it can differ
// slightly from a centre evaluation on distorted elements.
double magnetic_energy_in_AC_of_values(const _V_ELEMENT *element, const double *values) {
  const _MAT_PROPERTY *m = element->material;
  const _V_ELEMENT_TYPE *t = element->type;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  geometry(element, &g, xyz, numbers);
  const GAUSSN *rule = *t->gauss;
  double W = 0.0;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    double rot[54][3];
    const double dj = Jacobian_and_rotations_openmp(&g, u, v, w, rot);
    double Br[3] = {0, 0, 0}, Bi[3] = {0, 0, 0}, Hr[3], Hi[3], e1, e2;
    for (int j = 0; j < t->no_edges; j++)
      for (int k = 0; k < 3; k++) {
        Br[k] += values[2 * j] * rot[j][k];
        Bi[k] += values[2 * j + 1] * rot[j][k];
      }
    // The law is asked separately for the real and the imaginary part, each at its own flux
    // density. Only the two fields are used; the densities e1 and e2 are discarded.
    m->magnetic->H_and_energy(m, Br, element, u, v, w, Hr, &e1, &e2);
    m->magnetic->H_and_energy(m, Bi, element, u, v, w, Hi, &e1, &e2);
    // With peak amplitudes the time mean of B.H/2 is a quarter of the sum over both parts: one
    // half from the energy and one half from the mean of cos squared. Br.Hr = 2 with a zero
    // imaginary part gives 0.5.
    W += 0.25 * (energy_dot(Br, Hr) + energy_dot(Bi, Hi)) * dj * rule->w[p];
  }
  return W;
}

namespace {

// Electric energy (= co-energy, linear permittivity) of one element, D.E/2
// over its volume, with E at a local point given by field(u, v, w, E): at the
// centre times the volume, or by the element's Gauss rule.
template <typename Field>
void electric_energy_with(const _V_ELEMENT *element, Field field, double *energy, double *co_energy) {
  *energy = *co_energy = 0.0;
  // Storage handed to element_permittivity for a value worked out for this element. It must stay
  // in scope as long as eps is used, including inside the density lambda.
  _LinearProperty local;
  const _LinearProperty *eps = element_permittivity(element, &local);  // at the element's temperature
  // Without a permittivity the element contributes nothing; both results were zeroed above, so the
  // caller can add them unconditionally.
  if (eps == nullptr) return;
  const _V_ELEMENT_TYPE *t = element->type;
  _V_ELEMENT_GEOMETRY g;
  double xyz[27][3];
  int numbers[27];
  geometry(element, &g, xyz, numbers);
  auto density = [&](double u, double v, double w) {
    double E[3], D[3], point[3];
    field(u, v, w, E);
    const double *p = nullptr;
    // A cylindrical tensor has axes that turn with position, so the global point is needed to
    // apply it. Otherwise p stays null and the shape function work is saved.
    if (eps->cylindrical()) {
      V_ELEMENT_SHAPE_FUNCTION sf;
      global_position_in_v_element_struct(&g, u, v, w, point, &sf);
      p = point;
    }
    tensor_vector(eps, E, p, D);
    // For a linear law D.E/2 is both energy and co-energy. E = 3 along one axis with permittivity
    // 2 gives D = 6 and a density of 9.
    return 0.5 * energy_dot(D, E);
  };
  // The same switch as for the magnetic energy selects between one centre value and the Gauss
  // rule, but there is no pointwise override here.
  if (use_mat_property_at_gauss_points == 0) {
    *energy = *co_energy = density(t->center[0], t->center[1], t->center[2]) * element->volume;
    return;
  }
  const GAUSSN *rule = *t->gauss;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    // lg receives the shape function gradients in local coordinates, from which v_jacobian_openmp
    // forms the determinant used as the volume factor; its inverse matrix inv is not needed here.
    double lg[27][3], inv[9];
    t->gradient_functions(u, v, w, lg);
    const double d = density(u, v, w) * v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p];
    *energy += d;
    *co_energy += d;
  }
}

}  // namespace

// Works from the given edge rates and node values rather than the stored solution. The current
// density and loss that E_J_Q_of_values also returns are ignored.
void electric_energy_of_values(const _V_ELEMENT *element, const double *edge_rates, const double *node_values,
                               double *energy, double *co_energy) {
  auto field = [&](double u, double v, double w, double *E) {
    double J[3], Q;
    E_J_Q_of_values(element, u, v, w, edge_rates, node_values, E, J, &Q);
  };
  electric_energy_with(element, field, energy, co_energy);
}

namespace {
// True when no region bit is set in flags2. The tables use this to drop a row from the printout,
// the JSON output and the total line alike, so the total is the sum of the rows shown.
bool listed(const _MAT_PROPERTY &m) { return (m.flags2 & MAT_FLAG2_REGION_MASK) == 0; }
// The direct-current form holds the coils' whole field in every edge: a
// material of a reduced-potential region is listed with the others.
bool listed_magnetic(const _MAT_PROPERTY &m) { return Direct_Current != 0 || listed(m); }

// The vector is taken by value because the JSON call wants a pointer to one, which also lets
// callers pass a braced list. The tables use id 0 for their total row.
void json_row(const char *tag, int id, std::vector<double> v) { _addTarnJson_TagTag2IDVec(tag, "ENERGY", id, &v); }
}  // namespace

void print_magnetic_energy_table(FILE *f, const double *energy, const double *co_energy, int wide) {
  fprintf(f, "*** Total magnetic energy in regions  **********************\n");
  fprintf(f, "        MAT No.       energy (J)        co_energy (J)     BH/2 (J)\n");
  double te = 0.0, tc = 0.0, th = 0.0;
  for (int i = 0; i < no_mat_properties; i++) {
    if (!listed_magnetic(mat_properties[i])) continue;
    // Energy and co-energy add up to B.H wherever energy_density uses that relation, so their mean
    // is BH/2: 3 J and 5 J give 4 J.
    const double h = (energy[i] + co_energy[i]) * 0.5;
    fprintf(f,
            wide ? "         %4d      %16.8e      %16.8e      %16.8e\n" : "         %4d      %11.4e      %11.4e      %11.4e\n",
            mat_properties[i].id, energy[i], co_energy[i], h);
    json_row("MAGNETIC_ENERGY", mat_properties[i].id, {energy[i], co_energy[i], h});
    te += energy[i];
    tc += co_energy[i];
    th += h;
  }
  fprintf(f, wide ? "        Total     %16.8e      %16.8e      %16.8e\n\n" : "        Total     %11.4e      %11.4e      %11.4e\n\n",
          te, tc, th);
  json_row("MAGNETIC_ENERGY", 0, {te, tc, th});
}

void print_electric_energy_table(FILE *f, const double *energy, const double *co_energy, int wide) {
  fprintf(f, "*** Total electric energy in regions  **********************\n");
  fprintf(f, "        MAT No.       energy (J)        co_energy (J)\n");
  double te = 0.0, tc = 0.0;
  for (int i = 0; i < no_mat_properties; i++) {
    // Uses listed rather than listed_magnetic, so reduced-region materials stay out even in
    // direct-current runs. This matches total_electric_energy, which skips flagged elements
    // without looking at Direct_Current.
    if (!listed(mat_properties[i])) continue;
    fprintf(f, wide ? "         %4d      %16.8e      %16.8e\n" : "         %4d      %11.4e      %11.4e\n",
            mat_properties[i].id, energy[i], co_energy[i]);
    json_row("ELECTRIC_ENERGY", mat_properties[i].id, {energy[i], co_energy[i]});
    te += energy[i];
    tc += co_energy[i];
  }
  fprintf(f, wide ? "        Total     %16.8e      %16.8e\n\n" : "        Total     %11.4e      %11.4e\n\n", te, tc);
  json_row("ELECTRIC_ENERGY", 0, {te, tc});
}

namespace {
// Unlike the two tables above, this one prints a row for each material with no region filter, and
// its total covers them all.
void print_AC_table(FILE *f, const char *title, const char *tag, const double *energy) {
  fprintf(f, "%s", title);
  fprintf(f, "        MAT No.       energy (J) \n");
  double t = 0.0;
  for (int i = 0; i < no_mat_properties; i++) {
    fprintf(f, "         %4d      %11.4e\n", mat_properties[i].id, energy[i]);
    json_row(tag, mat_properties[i].id, {energy[i]});
    t += energy[i];
  }
  fprintf(f, "         Total     %11.4e\n\n", t);
  json_row(tag, 0, {t});
}
}  // namespace

void print_magnetic_energy_in_AC_table(FILE *f, const double *energy) {
  print_AC_table(f, "*** Average magnetic energy in regions  **********************\n", "MAGNETIC_ENERGY", energy);
}

void print_electric_energy_in_AC_table(FILE *f, const double *energy) {
  print_AC_table(f, "*** Average electric energy in regions  **********************\n", "ELECTRIC_ENERGY", energy);
}

// gather fills the signed local edge values of one element and receives context untouched, so the
// same loop can total different sets of values. Both output arrays need no_mat_properties entries
// and are cleared here first.
void total_magnetic_energy_of(ELEMENT_VALUES_GATHER gather, void *context, double *energy, double *co_energy) {
  for (int i = 0; i < no_mat_properties; i++) energy[i] = co_energy[i] = 0.0;
  double a[54];
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    // A reduced region's edges hold the reduced field alone, save in the
    // direct-current form, where every edge holds the coils' whole field.
    if (((el->flags & 0x30) != 0 && Direct_Current == 0) || el->material == nullptr) continue;
    gather(el, context, a);
    double W, Wc;
    magnetic_energy_of_values(el, a, &W, &Wc);
    // The distance from the start of mat_properties is the array index, so the third material
    // gives 2. It holds only for a material pointer into that array, which is why null materials
    // are skipped before this line.
    const int m = static_cast<int>(el->material - mat_properties);
    energy[m] += W;
    co_energy[m] += Wc;
  }
}

void magnetic_energy_in_a_element(const _V_ELEMENT *element, double *energy, double *co_energy) {
  // The direct-current form: the coils' own field at every point.
  if (Direct_Current != 0) {
    // The final true forces the Gauss rule: the coil field varies within the element, and a single
    // centre value would miss that. The edge curls passed to the lambda are ignored because this
    // field does not come from edge values.
    magnetic_energy_of_field(
        element,
        [&](double u, double v, double w, const double (*)[3], double *B) { coil_field_in_a_v_element(element, u, v, w, B); },
        energy, co_energy, true);
    return;
  }
  // In a COIL's reduced region the whole field: the reduced one and the
  // coils' own.
  if (((element->flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3) != 0) {
    // B_with_coils_in_a_v_element takes a non-const element pointer, hence the cast. This path
    // leaves pointwise at false, so with the material option off the field is taken at the centre
    // alone.
    _V_ELEMENT *e = const_cast<_V_ELEMENT *>(element);
    magnetic_energy_of_field(
        element,
        [&](double u, double v, double w, const double (*)[3], double *B) { B_with_coils_in_a_v_element(e, u, v, w, B); },
        energy, co_energy);
    return;
  }
  double a[54];
  const int with_source = Direct_Current != 0 ? 1 : 0;
  // Edge values are stored once per edge in its own direction; the sign turns each into the
  // element's local direction, without which the contributions to the curl would add up wrongly.
  for (int j = 0; j < element->type->no_edges; j++)
    a[j] = edge_sign(element, j) * A_on_an_edge(with_source, element->edges[j]);
  magnetic_energy_of_values(element, a, energy, co_energy);
}

// One entry per material, in the order of mat_properties. Null means not yet allocated, which the
// prepare functions test so that repeated calls keep the existing arrays.
double *energy_in_regions = nullptr;
double *co_energy_in_regions = nullptr;
double *electric_energy_in_regions = nullptr;
double *co_electric_energy_in_regions = nullptr;

// Sizes the arrays by no_mat_properties at the first call, so the materials must have been read by
// then; later calls do not resize.
void magnetic_energy_output_prepare() {
  if (energy_in_regions == nullptr) energy_in_regions = real_allocate(no_mat_properties, "energy_in_regions");
  if (co_energy_in_regions == nullptr)
    co_energy_in_regions = real_allocate(no_mat_properties, "co_energy_in_regions");
}

// Makes the energy arrays ready in any case, and the play-model loss output only when that mode is
// on.
void prepare_PlayModel_iron_loss_files() {
  magnetic_energy_output_prepare();
  if (play_model_iron_loss_mode()) play_model_iron_loss_prepare();
}

// The play-model output is closed here whether or not its mode was on, so
// play_model_iron_loss_close is also reached in runs that never prepared it.
void magnetic_energy_output_close() {
  FREE(&energy_in_regions, "energy_in_regions");
  FREE(&co_energy_in_regions, "co_energy_in_regions");
  play_model_iron_loss_close();
}

void electric_energy_output_prepare() {
  if (electric_energy_in_regions == nullptr)
    electric_energy_in_regions = real_allocate(no_mat_properties, "energy_in_regions");
  if (co_electric_energy_in_regions == nullptr)
    co_electric_energy_in_regions = real_allocate(no_mat_properties, "co_energy_in_regions");
}

void electric_energy_output_close() {
  FREE(&electric_energy_in_regions, "energy_in_regions");
  FREE(&co_electric_energy_in_regions, "co_energy_in_regions");
}

namespace {
// The edge values of the element's field: in direct-current runs every edge
// adds the coils' potential.
void gather_solution(const _V_ELEMENT *e, void *, double *a) {
  const int with_source = Direct_Current != 0 ? 1 : 0;
  for (int j = 0; j < e->type->no_edges; j++) a[j] = edge_sign(e, j) * A_on_an_edge(with_source, e->edges[j]);
}

// Writes two doubles per edge, so a must hold twice the edge count. Real and imaginary parts take
// the same sign because reversing an edge negates the whole complex value.
void energy_gather_complex(double omega, double *x, const _V_ELEMENT *e, double *a) {
  for (int j = 0; j < e->type->no_edges; j++) {
    double re, im;
    A_on_an_edge_complex(omega, x, e->edges[j], &re, &im);
    const double s = edge_sign(e, j);
    a[2 * j] = s * re;
    a[2 * j + 1] = s * im;
  }
}
}  // namespace

void total_magnetic_energy(double *energy, double *co_energy) {
  if (Direct_Current == 0) {
    total_magnetic_energy_of(gather_solution, nullptr, energy, co_energy);
    return;
  }
  // The direct-current form: every element, the coils' own field (a coil
  // that stands as it stood at the last record gives the field it gave).
  const CoilPointFieldScope kept;
  for (int i = 0; i < no_mat_properties; i++) energy[i] = co_energy[i] = 0.0;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    // Elements without a material have no entry to add to. There is no region test here, so
    // reduced regions count too, in line with listed_magnetic.
    if (el->material == nullptr) continue;
    double W, Wc;
    magnetic_energy_in_a_element(el, &W, &Wc);
    const int m = static_cast<int>(el->material - mat_properties);
    energy[m] += W;
    co_energy[m] += Wc;
  }
}

// The order matters: the arrays must exist before the total writes into them, and the table reads
// what the total left there. The values remain in the globals until the next total or the close.
void print_magnetic_energy() {
  magnetic_energy_output_prepare();
  total_magnetic_energy(energy_in_regions, co_energy_in_regions);
  print_magnetic_energy_table(ffile_print_out->fp, energy_in_regions, co_energy_in_regions, post_file_out.WIDE);
}

void magnetic_energy_in_AC_in_a_element(double omega, double *x, const _V_ELEMENT *element, double *energy) {
  // Room for 54 edges with a real and an imaginary value each, the layout
  // magnetic_energy_in_AC_of_values expects.
  double a[108];
  energy_gather_complex(omega, x, element, a);
  *energy = magnetic_energy_in_AC_of_values(element, a);
}

void total_magnetic_energy_in_AC(double omega, double *x, double *energy) {
  for (int i = 0; i < no_mat_properties; i++) energy[i] = 0.0;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    // Only a missing material excludes an element. Reduced regions are not skipped, which fits the
    // AC table printing a row for each material.
    if (el->material == nullptr) continue;
    double W;
    magnetic_energy_in_AC_in_a_element(omega, x, el, &W);
    energy[el->material - mat_properties] += W;
  }
}

void print_magnetic_energy_in_AC(double omega, double *x) {
  double *energy = real_allocate(no_mat_properties, "energy_in_regions");
  total_magnetic_energy_in_AC(omega, x, energy);
  print_magnetic_energy_in_AC_table(ffile_print_out->fp, energy);
  FREE(&energy, "energy_in_regions");
}

void electric_energy_in_a_element(const _V_ELEMENT *element, double *energy, double *co_energy) {
  _V_ELEMENT *e = const_cast<_V_ELEMENT *>(element);
  // Electrostatic runs solve the node potential alone: E = -grad phi.
  if (calculation.electro_static == 1) {
    auto field = [&](double u, double v, double w, double *E) { node_potential_field(e, u, v, w, E); };
    electric_energy_with(element, field, energy, co_energy);
    return;
  }
  auto field = [&](double u, double v, double w, double *E) { E_in_a_v_element(e, u, v, w, E); };
  electric_energy_with(element, field, energy, co_energy);
}

void total_electric_energy(double *energy, double *co_energy) {
  for (int i = 0; i < no_mat_properties; i++) energy[i] = co_energy[i] = 0.0;
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT *el = &v_elements[e];
    // Elements with either region bit set are left out whatever Direct_Current is, unlike in the
    // magnetic total.
    if ((el->flags & 0x30) != 0 || el->material == nullptr) continue;
    double W, Wc;
    electric_energy_in_a_element(el, &W, &Wc);
    const int m = static_cast<int>(el->material - mat_properties);
    energy[m] += W;
    co_energy[m] += Wc;
  }
}

void print_electric_energy() {
  electric_energy_output_prepare();
  total_electric_energy(electric_energy_in_regions, co_electric_energy_in_regions);
  print_electric_energy_table(ffile_print_out->fp, electric_energy_in_regions, co_electric_energy_in_regions,
                              post_file_out.WIDE);
}

// Each record of the file is an element number, a value count m and m doubles, and the number -1
// ends the list. The file must already hold the element matrices when this is called.
void total_electric_energy_in_AC(double omega, double *x, double *energy) {
  for (int i = 0; i < no_mat_properties; i++) energy[i] = 0.0;
  _FFILE *file = ffile_element_e_matrices;
  FILE *fp = ffile_open(file, "r");
  int number = 0;
  // One buffer of the largest record size serves all records; the range test on m below keeps
  // fread within it.
  std::vector<double> K(ELEMENT_C_VALUES);
  // Complex values of up to 81 unknowns, 54 edges and 27 nodes, interleaved like the edge arrays.
  double u[2 * 81];
  // A record cut short ends the sum with what was read so far.
  while (fread(&number, sizeof number, 1, fp) == 1 && number != -1) {
    int m = 0;
    if (fread(&m, sizeof m, 1, fp) != 1) break;
    // Must come before the read into K and the use of number as an index: element numbers in the
    // file start at 1, those in v_elements at 0.
    if (number < 1 || number > no_v_elements || m < 0 || m > ELEMENT_C_VALUES) {
      error_message("**** Element %d with %d values in file %s is out of range. Job stops. ****\n", number, m,
                    file->name);
      ffile_close(file);
      EXIT(1);
    }
    if (fread(K.data(), sizeof(double), m, fp) != static_cast<size_t>(m)) break;
    _V_ELEMENT *el = &v_elements[number - 1];
    const int ne = el->type->no_edges;
    // The count tells whether the matrix has node unknowns, since a symmetric matrix of n unknowns
    // is stored as n(n+1)/2 values. With 12 edges and 8 nodes, 78 values mean edges alone and 210
    // mean all 20 unknowns.
    const int nn = m > ne * (ne + 1) / 2 ? el->type->no_nodes : 0;
    // Confirms the guess made from the count: for 12 edges and 8 nodes a record of 100 values
    // would be taken as having nodes, but 210 is not 100, so the run stops.
    if ((ne + nn) * (ne + nn + 1) / 2 != m) {
      error_message("**** Element %d has %d values in file %s, not those of its type. Job stops. ****\n", number, m,
                    file->name);
      ffile_close(file);
      EXIT(1);
    }
    double edges_v[108], nodes_v[54];
    energy_gather_complex(omega, x, el, edges_v);
    for (int i = 0; i < nn; i++) V_at_a_node_complex(omega, x, el->nodes[i], &nodes_v[2 * i], &nodes_v[2 * i + 1]);
    // AC -3: outside conductors the field's potential is V plus the gauge
    // variable (as E_in_a_v_element takes it).
    if (calculation.dielectric == 3 && (el->material == nullptr || el->material->sigma == nullptr))
      for (int i = 0; i < nn; i++) {
        double re, im;
        Gauge_variable_at_a_node_complex(x, el->nodes[i], &re, &im);
        nodes_v[2 * i] += re;
        nodes_v[2 * i + 1] += im;
      }
    // Combines the edge and node values into the local vector u, edges and nodes together, that
    // the stored matrix is applied to.
    AC_local_values(omega, Phi_option, edges_v, ne, nodes_v, nn, u);
    // The quarter is one half for the energy times one half for the time mean of peak amplitudes,
    // so a form of 8 adds 2 J. Records of elements without a material are still read in full,
    // which keeps the file position at the next record.
    if (el->material != nullptr) energy[el->material - mat_properties] += 0.25 * element_quadratic_form_complex(K.data(), u, ne + nn);
  }
  ffile_close(file);
}

void print_electric_energy_in_AC(double omega, double *x) {
  // A temporary array per call, so nothing has to be prepared or closed around AC printing; the
  // total clears it before adding.
  double *energy = real_allocate(no_mat_properties, "energy_in_regions");
  total_electric_energy_in_AC(omega, x, energy);
  print_electric_energy_in_AC_table(ffile_print_out->fp, energy);
  FREE(&energy, "energy_in_regions");
}
