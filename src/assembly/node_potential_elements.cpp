/*
 * Integrates the stiffness matrix of a volume element by Gauss quadrature and writes the matrices
 * of a whole run as binary records. The main pass fills a block of matrices in parallel, then
 * checks the volumes and writes the records serially in element order. The global calculation
 * settings decide which material coefficient goes into h and whether a second, conductivity matrix
 * is formed. Heat-conduction runs append heat-transfer matrices of surface elements to the h
 * stream.
 */
#include "assembly/node_potential_elements.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/blocked_read_write.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/mat_property.h"
#include "materials/tensor.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "mesh/s_element_geometry.h"
#include "sources/node_potential_sources.h"

namespace {

// Needs j <= i: row i follows the 1 + 2 + ... + i values of the rows above it, so (3, 1) lands at
// 6 + 1 = 7.
inline int packed(int i, int j) { return i * (i + 1) / 2 + j; }

void report_volume(const _V_ELEMENT *e, double V) {
  const int mat_id = e->material != nullptr ? e->material->id : e->material_id;
  const double *c = e->centre;
  const double x = c != nullptr ? c[0] : 0.0, y = c != nullptr ? c[1] : 0.0, z = c != nullptr ? c[2] : 0.0;
  if (V < 0.0) {
    error_message("**** Volume of the element No. %d:(%lf, %lf, %lf) is negative in Material ID = %d. ****\n",
                  e->number, x, y, z, mat_id);
    error_message(" Node IDs =");
    for (int i = 0; i < e->type->no_nodes; i++) error_message("   %d", e->nodes[i]->number);
    error_message("\n");
  } else {
    error_message("**** Volume of the element No. %d:(%lf, %lf, %lf) is zero in Material ID = %d. ****\n", e->number,
                  x, y, z, mat_id);
  }
}

// The stiffness matrix of coefficient k (null: zeros, volume only); returns
// the volume. Reentrant: all scratch on the call's own stack.
double stiffness_matrix(const _V_ELEMENT *e, const _LinearProperty *k, double *h, int *m) {
  const _V_ELEMENT_TYPE *type = e->type;
  const int n = type->no_nodes;
  *m = n * (n + 1) / 2;
  for (int i = 0; i < *m; i++) h[i] = 0.0;
  _V_ELEMENT_GEOMETRY g;
  double xyz[NODE_POTENTIAL_MAX_NODES][3];
  int numbers[NODE_POTENTIAL_MAX_NODES];
  v_element_geometry_of(e, &g, xyz, numbers);
  const bool at_point = k != nullptr && k->cylindrical();
  double lg[NODE_POTENTIAL_MAX_NODES][3], grad[NODE_POTENTIAL_MAX_NODES][3], q[3], inv[9], pos[3] = {0, 0, 0};
  V_ELEMENT_SHAPE_FUNCTION sf;
  const GAUSSN *rule = *type->gauss;
  double V = 0.0;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p], w = rule->p[2][p];
    type->gradient_functions(u, v, w, lg);
    // Jacobian times weight: the sum over the points is the volume, and its sign is kept so that
    // the caller can detect an inverted element.
    const double Jw = v_jacobian_openmp(&g, u, v, w, lg, inv) * rule->w[p];
    V += Jw;
    if (k == nullptr) continue;
    gradient_func_of_v_element(n, lg, inv, grad);
    if (at_point) global_position_in_v_element_struct(&g, u, v, w, pos, &sf);
    for (int i = 0; i < n; i++) {
      // q = k grad N_i is formed once per row and then dotted with grad N_j. Filling j <= i alone
      // relies on a symmetric k.
      tensor_vector(k, grad[i], pos, q);
      for (int j = 0; j <= i; j++) h[packed(i, j)] += (grad[j][0] * q[0] + grad[j][1] * q[1] + grad[j][2] * q[2]) * Jw;
    }
  }
  return V;
}

// AC electric runs keep the permittivity in the h stream and the
// conductivity in the c stream; static runs one coefficient in h.
bool ac_electric() { return calculation.AC != 0 && calculation.electro_static != 0; }

// The coefficient of the h matrix at the element's temperature (a copy in
// *local when it depends on it).
const _LinearProperty *run_coefficient(const _V_ELEMENT *e, _LinearProperty *local) {
  // The order of the tests matters: a thermal run takes the eps slot of the material directly,
  // with no temperature step, and an AC electric run takes the permittivity even when
  // electro_static is 2, because its conductivity goes into c.
  if (calculation.thermal_static != 0) return e->material != nullptr ? e->material->eps : nullptr;
  if (ac_electric() || calculation.electro_static != 2) return element_permittivity(e, local);
  return element_conductivity(e, local);
}

const _LinearProperty *conductivity_of(const _V_ELEMENT *e, _LinearProperty *local) {
  return element_conductivity(e, local);
}

// Stores the volume; a zero or negative one is reported and gives 0.
int checked_volume(_V_ELEMENT *e, double V) {
  // The volume is stored before the test, so a rejected element keeps its zero or negative value.
  e->volume = V;
  if (V > 0.0) return 1;
  report_volume(e, V);
  return 0;
}

// Record layout: two 32-bit integers, number and m, then m doubles. A 4-node element has m = 10
// and so 8 + 80 = 88 bytes of data.
void np_write_record(_FFILE *file, int number, int m, const double *values) {
  const int32_t head[2] = {number, m};
  blocked_write(head, sizeof(int32_t), 2, file);
  if (m > 0) blocked_write(values, sizeof(double), static_cast<unsigned long>(m), file);
}

// The -1 stands where the next record's number would be and has no count after it, so a reader
// must test the number before reading m.
void np_write_end(_FFILE *file) {
  const int32_t end = -1;
  blocked_write(&end, sizeof(int32_t), 1, file);
}

}  // namespace

const _LinearProperty *node_potential_coefficient(const _V_ELEMENT *e) {
  const _MAT_PROPERTY *mat = e->material;
  if (mat == nullptr) return nullptr;
  return calculation.electro_static == 2 ? mat->sigma : mat->eps;
}

// The volume comes from the first integration; the second repeats the same quadrature with the
// conductivity. local can be reused because h is finished by then, and it lives on this call's
// stack, so threads do not share it.
double node_potential_matrices(const _V_ELEMENT *e, double *h, double *c, int *m) {
  _LinearProperty local;
  const double V = stiffness_matrix(e, run_coefficient(e, &local), h, m);
  if (c != nullptr && ac_electric()) stiffness_matrix(e, conductivity_of(e, &local), c, m);
  return V;
}

int v_element_matrix_electro_static(_V_ELEMENT *e, double *h, double *c, int *m) {
  return checked_volume(e, node_potential_matrices(e, h, c, m));
}

int store_checked_volume(_V_ELEMENT *e, double V) { return checked_volume(e, V); }

double node_potential_h_matrix(const _V_ELEMENT *e, double *h, int *m) { return node_potential_matrices(e, h, nullptr, m); }

// The conduction coefficient is the run's coefficient of a thermal run.
int v_element_matrix_thermal_static(_V_ELEMENT *e, double *h, double *, int *m) {
  return checked_volume(e, node_potential_matrices(e, h, nullptr, m));
}

void boundary_element_matrix_thermal_static(_S_ELEMENT *s, double *h, int *m) {
  *m = 0;
  const _HEAT_TRANSFER *t = heat_transfer_of_surface(s->property_id);
  // m is already 0 here, which tells the caller that there is no record to write; h and the stored
  // area are left untouched.
  if (t == nullptr) return;
  const _S_ELEMENT_TYPE *type = s->type;
  const int n = type->no_nodes;
  *m = n * (n + 1) / 2;
  for (int i = 0; i < *m; i++) h[i] = 0.0;
  const GAUSSN *rule = *type->gauss;
  double G[NODE_POTENTIAL_MAX_NODES][2], N[NODE_POTENTIAL_MAX_NODES];
  double A = 0.0;
  for (int p = 0; p < rule->no_points; p++) {
    const double u = rule->p[0][p], v = rule->p[1][p];
    type->gradient_functions(u, v, G);
    type->shape_functions(u, v, N);
    const double Jw = s_jacobian(s, u, v, G) * rule->w[p];
    A += Jw;
    for (int i = 0; i < n; i++)
      for (int j = 0; j <= i; j++) h[packed(i, j)] += N[i] * N[j] * t->transfer_coeff * Jw;
  }
  s->area = A;
}

int calculate_node_potential_element_matrices(_MESHED_MODEL *first) {
  const bool thermal = calculation.thermal_static != 0;
  _FFILE *file = ffile_element_h_matrices;
  ffile_open(file, "w");
  // AC electric runs: the conductivity matrices in the c stream, every
  // element, then -1 as in the h stream.
  const bool second = ac_electric();
  if (second) ffile_open(ffile_element_c_matrices, "w");
  // Blocks of elements: the matrices in parallel into the block's buffer,
  // then the checks, messages and records in element order.
  constexpr int kBlock = 2048;
  // One slot of 378 doubles per element, whatever its node count: 2048 * 378 = 774144 doubles,
  // about 6.2 MB, and the same again for c in AC electric runs.
  std::vector<double> block(static_cast<size_t>(kBlock) * NODE_POTENTIAL_MATRIX_VALUES);
  std::vector<double> c_block(second ? block.size() : 0);
  std::vector<double> volume(kBlock);
  std::vector<int> count(kBlock);
  const int T = numthreads > 0 ? numthreads : 1;
  int failures = 0, number = 0;
  // Checked for all models before any matrix is formed: a larger element would write past its slot
  // and past the fixed arrays of stiffness_matrix.
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next)
    for (int k = 0; k < model->no_v_elements; k++)
      if (model->v_elements[k].type->no_nodes > NODE_POTENTIAL_MAX_NODES) {
        error_message("*** Error: element %d of type %s has more nodes than the element buffers hold. Job stops.\n",
                      model->v_elements[k].number, model->v_elements[k].type->name);
        EXIT(1);
      }
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next)
    for (int start = 0; start < model->no_v_elements; start += kBlock) {
      const int size = std::min(kBlock, model->no_v_elements - start);
      _V_ELEMENT *elements = model->v_elements + start;
#pragma omp parallel for num_threads(T) schedule(static)
      // Iteration b writes just volume[b], count[b] and its own matrix slots, so the threads need
      // no locking.
      for (int b = 0; b < size; b++) {
        const size_t at = static_cast<size_t>(b) * NODE_POTENTIAL_MATRIX_VALUES;
        volume[b] = node_potential_matrices(&elements[b], &block[at], second ? &c_block[at] : nullptr, &count[b]);
      }
      for (int b = 0; b < size; b++) {
        // Records are numbered from 1 through all models in order, independently of the element's
        // own number used in the messages.
        number++;
        if (checked_volume(&elements[b], volume[b]) == 0) failures++;
        const size_t at = static_cast<size_t>(b) * NODE_POTENTIAL_MATRIX_VALUES;
        // After the first failure no more records are written, but the loop goes on so that the
        // remaining bad elements are reported too.
        if (failures == 0) np_write_record(file, number, count[b], &block[at]);
        if (failures == 0 && second) np_write_record(ffile_element_c_matrices, number, count[b], &c_block[at]);
      }
    }
  // The blocks are written out by now, so the first slot serves as scratch for the surface
  // matrices.
  double *h = block.data();
  if (failures == 0) {
    np_write_end(file);
    if (second) np_write_end(ffile_element_c_matrices);
    if (thermal) {
      int s_number = 0;
      for (_MESHED_MODEL *model = first; model != nullptr; model = model->next)
        for (int k = 0; k < model->no_input_s_elements; k++) {
          _S_ELEMENT *s = &model->input_s_elements[k];
          // Counts surfaces without a record too, so the number in a record is the element's
          // position among the input surfaces of all models.
          s_number++;
          int m = 0;
          if (s->type->no_nodes <= NODE_POTENTIAL_MAX_NODES) boundary_element_matrix_thermal_static(s, h, &m);
          if (m != 0) np_write_record(file, s_number, m, h);
        }
      np_write_end(file);
    }
  }
  end_blocked_write(file);
  ffile_close(file);
  if (second) {
    end_blocked_write(ffile_element_c_matrices);
    ffile_close(ffile_element_c_matrices);
  }
  return failures == 0 ? 1 : 0;
}
