#include "assembly/element_matrix_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "assembly/node_potential_elements.h"
#include "boundary/gap_processing.h"
#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "mesh/element_geometry.h"
#include "mesh/element_temperature.h"
#include "mesh/gap_element.h"
#include "mesh/meshed_model.h"

namespace {

constexpr int STREAM_MAX_EDGES = 54, STREAM_MAX_NODES = 27;

void write_record(_FFILE *file, int number, int m, const double *values) {
  int32_t head[2] = {number, m};
  blocked_write(head, sizeof(int32_t), 2, file);
  if (m > 0) blocked_write(values, sizeof(double), (unsigned long)m, file);
}

void write_end(_FFILE *file) {
  int32_t end = -1;
  blocked_write(&end, sizeof(int32_t), 1, file);
}

void check_count(int m, int capacity, const char *what, int number) {
  if (m < 0 || m > capacity) {
    error_message("*** Error: %s matrix of element %d has %d values, more than its buffer of %d. Job stops.\n", what,
                  number, m, capacity);
    EXIT(1);
  }
}

// Room of one element's matrices in a block: h (or the reduced-region
// matrix), c, e, hi and q one after another, sized by the largest type.
struct _ELEMENT_SLOTS {
  int h, c, hi, q, stride;
};

_ELEMENT_SLOTS element_slots(int edges, int nodes) {
  _ELEMENT_SLOTS s;
  s.h = std::max(edges * (edges + 1) / 2, nodes * (nodes + 1) / 2);
  s.c = (edges + nodes) * (edges + nodes + 1) / 2;
  s.hi = edges * (edges + 1) / 2;
  s.q = nodes * (nodes + 1) / 2;
  s.stride = std::max(1, s.h + 2 * s.c + s.hi + s.q);
  return s;
}

// What one element gave: its counts, whether it is of the reduced region,
// and 0 in ok for a bad volume.
struct _ELEMENT_COUNTS {
  int ok, reduced, h, c, e, hi, q;
};

constexpr int kBlockValues = 1 << 22, kMaxBlock = 4096;

// The matrices of one element into its slot, its volume into the element.
// Reentrant: the element's own slot and record, scratch on the stack. quiet
// keeps a bad volume silent (the caller repeats the element to report it).
_ELEMENT_COUNTS element_matrices_of(_V_ELEMENT *el, double *slot, const _ELEMENT_SLOTS &slots, bool quiet) {
  _V_ELEMENT_TYPE *type = el->type;
  // Positions for the matrices; node numbers and centre for the messages.
  double xyz[STREAM_MAX_NODES][3];
  int numbers[STREAM_MAX_NODES];
  _ELEMENT_MATERIAL material;
  element_material_of(el->material, &material);
  // AC runs: a temperature-dependent conductivity or permittivity at the
  // element's temperature (copies of the element's own: the elements run in
  // parallel). Time-domain runs add these conductors at every step.
  _LinearProperty sigma_at_temperature, eps_at_temperature;
  if (material.temperature_dependence != 0 && calculation.TEMP_DEPEND != 0 && calculation.AC != 0) {
    material.sigma = element_conductivity(el, &sigma_at_temperature);
    material.eps = element_permittivity(el, &eps_at_temperature);
  }
  _V_ELEMENT_GEOMETRY geometry{el->number, type, xyz, numbers, {0, 0, 0}, 0.0, &material, quiet};
  v_element_geometry_of(el, &geometry, xyz, numbers);
  geometry.volume = 0.0;
  _ELEMENT_COUNTS n{1, 0, 0, 0, 0, 0, 0};
  if (Potential_in_reduced_region == 1 && (el->flags & 0x30) != 0) {
    n.reduced = 1;
    n.ok = type->Omega_region_matrix(&geometry, slot, &n.h);
  } else {
    double *c = slot + slots.h, *e = c + slots.c, *hi = e + slots.c, *q = hi + slots.hi;
    n.ok = type->element_matrix(&geometry, slot, c, e, hi, q, &n.h, &n.c, &n.e, &n.hi, &n.q);
  }
  el->volume = geometry.volume;
  return n;
}

// The gap sub-stream of "element_h_matrices": one reluctance matrix per gap
// element of every model, numbered over all models in model order.
int write_gap_records(_MESHED_MODEL *first, double *values) {
  int number = 0, failures = 0;
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next)
    for (int k = 0; k < model->no_gap_elements; k++) {
      _GAP_ELEMENT *gap = &model->gap_elements[k];
      number++;
      if (gap->surface->type->no_edges * (gap->surface->type->no_edges + 1) / 2 > ELEMENT_H_VALUES ||
          gap->surface->property == nullptr || gap->surface->property->type != SMAT_GAP) {
        error_message("*** Error: gap element %d has no gap material or too many edges. Job stops.\n",
                      gap->surface->number);
        EXIT(1);
      }
      int m = 0;
      if (gap_element_h_matrix(gap, values, &m) == 0) {
        error_message("*** Error: gap element %d has a degenerate surface.\n", gap->surface->number);
        failures++;
        continue;
      }
      write_record(ffile_element_h_matrices, number, m, values);
    }
  write_end(ffile_element_h_matrices);
  return failures;
}

}  // namespace

void element_material_of(const _MAT_PROPERTY *material, _ELEMENT_MATERIAL *out) {
  *out = _ELEMENT_MATERIAL{};
  if (material == nullptr) return;
  out->id = material->id;
  out->sigma = material->sigma;
  out->eps = material->eps;
  out->magnetic_type = material->magnetic != nullptr ? material->magnetic->type : MAGNETIC_LINEAR;
  if (material->magnetic != nullptr && material->magnetic->type == MAGNETIC_LINEAR)
    out->permeability = static_cast<_LinearProperty *>(material->magnetic->data);
  out->flags = material->flags;
  out->temperature_dependence = (material->flags2 & MAT_FLAG2_T_DEPEND_MASK) >> MAT_FLAG2_T_DEPEND_SHIFT;
}

void s_element_matrix(const _S_ELEMENT *s, double *matrix, int *count, int capacity) {
  const _S_ELEMENT_TYPE *type = s->type;
  const int nn = type->no_nodes, ne = type->no_edges;
  if (nn > STREAM_MAX_NODES || ne > STREAM_MAX_EDGES || ne * nn > capacity) {
    error_message("*** Error: surface element %d (%s) does not fit the surface-matrix buffer. Job stops.\n",
                  s->number, type->name);
    EXIT(1);
  }
  *count = ne * nn;
  for (int k = 0; k < ne * nn; k++) matrix[k] = 0.0;
  const GAUSSN *g = *type->gauss;
  double G[STREAM_MAX_NODES][2], E[STREAM_MAX_EDGES][2];
  for (int p = 0; p < g->no_points; p++) {
    const double xi = g->p[0][p], eta = g->p[1][p], w = g->w[p];
    type->gradient_functions(xi, eta, G);
    type->edge_functions(xi, eta, E);
    for (int j = 0; j < ne; j++)
      for (int k = 0; k < nn; k++) matrix[j * nn + k] += w * (E[j][0] * G[k][1] - E[j][1] * G[k][0]);
  }
  for (int k = 0; k < ne * nn; k++) matrix[k] /= MU0;
}

int calculate_element_matrices(_MESHED_MODEL *first) {
  if (calculation.electro_static != 0 || calculation.thermal_static != 0)
    return calculate_node_potential_element_matrices(first);
  element_matrix_settings.AC = calculation.AC;
  element_matrix_settings.dielectric = calculation.dielectric;
  element_matrix_settings.ac_type4 = calculation.ac_type4;
  element_matrix_settings.Direct_Current = Direct_Current;
  element_matrix_settings.Phi_gauge = Phi_gauge;

  const bool want_hi = calculation.AC == 2, want_e = calculation.dielectric != 0 || calculation.ac_type4 != 0,
             want_q = calculation.dielectric == 6;
  ffile_open(ffile_element_h_matrices, "w");
  ffile_open(ffile_element_c_matrices, "w");
  if (want_hi) ffile_open(ffile_element_hi_matrices, "w");
  if (want_e) ffile_open(ffile_element_e_matrices, "w");
  if (want_q) ffile_open(ffile_element_q_matrices, "w");
  double *h = real_allocate(ELEMENT_H_VALUES, "element_h_matrix");
  // Blocks of elements: the matrices on the threads into the block's slots,
  // then the checks, messages and records in element order, so every stream
  // and message is the same for any number of threads.
  int max_edges = 0, max_nodes = 0;
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next)
    for (int k = 0; k < model->no_v_elements; k++) {
      const _V_ELEMENT &el = model->v_elements[k];
      if (el.type->no_nodes > STREAM_MAX_NODES || el.type->no_edges > STREAM_MAX_EDGES) {
        error_message("*** Error: element %d of type %s has more nodes or edges than the buffers hold. Job stops.\n",
                      el.number, el.type->name);
        EXIT(1);
      }
      max_edges = std::max(max_edges, el.type->no_edges);
      max_nodes = std::max(max_nodes, el.type->no_nodes);
    }
  const _ELEMENT_SLOTS slots = element_slots(max_edges, max_nodes);
  const int block = std::clamp(kBlockValues / slots.stride, 1, kMaxBlock);
  std::vector<double> values(static_cast<size_t>(block) * slots.stride);
  std::vector<_ELEMENT_COUNTS> counts(block);
  const int T = numthreads > 0 ? numthreads : 1;
  int failures = 0, number = 0;
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next) {
    for (int start = 0; start < model->no_v_elements; start += block) {
      const int size = std::min(block, model->no_v_elements - start);
      _V_ELEMENT *elements = model->v_elements + start;
#pragma omp parallel for num_threads(T) schedule(static)
      for (int b = 0; b < size; b++)
        counts[b] = element_matrices_of(&elements[b], &values[static_cast<size_t>(b) * slots.stride], slots, true);
      for (int b = 0; b < size; b++) {
        _V_ELEMENT &el = elements[b];
        number++;
        _ELEMENT_COUNTS n = counts[b];
        double *slot = &values[static_cast<size_t>(b) * slots.stride];
        // A bad element is computed again alone, to print its message here.
        if (n.ok == 0) n = element_matrices_of(&el, slot, slots, false);
        if (n.ok == 0) failures++;
        if (n.reduced) {
          check_count(n.h, slots.h, "reduced-region", el.number);
          if (failures == 0) write_record(ffile_element_h_matrices, number, n.h, slot);
          continue;
        }
        if (failures != 0) continue;
        check_count(n.h, slots.h, "h", el.number);
        check_count(n.c, slots.c, "c", el.number);
        check_count(n.e, slots.c, "e", el.number);
        check_count(n.hi, slots.hi, "hi", el.number);
        check_count(n.q, slots.q, "q", el.number);
        _ELEMENT_MATERIAL material;
        element_material_of(el.material, &material);
        const bool nonlinear = calculation.NON_LINEAR != 0 && material.magnetic_type != MAGNETIC_LINEAR;
        const bool deforming = (material.flags & 0xc0) == 0x80;
        if (!nonlinear && !deforming) write_record(ffile_element_h_matrices, number, n.h, slot);
        if (n.c != 0) write_record(ffile_element_c_matrices, number, n.c, slot + slots.h);
        if (want_hi && n.hi != 0) write_record(ffile_element_hi_matrices, number, n.hi, slot + slots.h + 2 * slots.c);
        if (want_e && n.e != 0) write_record(ffile_element_e_matrices, number, n.e, slot + slots.h + slots.c);
        if (want_q && n.q != 0)
          write_record(ffile_element_q_matrices, number, n.q, slot + slots.h + 2 * slots.c + slots.hi);
      }
    }
  }
  if (failures == 0) {
    write_end(ffile_element_c_matrices);
    write_end(ffile_element_h_matrices);
    if (want_hi) write_end(ffile_element_hi_matrices);
    if (want_e) write_end(ffile_element_e_matrices);
    if (want_q) write_end(ffile_element_q_matrices);
    if (use_gap_element != 0) failures += write_gap_records(first, h);
    if (Potential_in_reduced_region == 1) {
      int s_number = 0;
      for (_MESHED_MODEL *model = first; model != nullptr; model = model->next) {
        // In the order of the list, which is the order "mesh_data" keeps them in.
        _S_ELEMENT *s = model->s_elements;
        for (int k = 0; k < model->no_s_elements; k++, s = next_record(s)) {
          int m = 0;
          s_element_matrix(s, h, &m, ELEMENT_H_VALUES);
          write_record(ffile_element_h_matrices, ++s_number, m, h);
        }
      }
      write_end(ffile_element_h_matrices);
    }
  }
  ffile_close(ffile_element_h_matrices);
  ffile_close(ffile_element_c_matrices);
  if (want_hi) ffile_close(ffile_element_hi_matrices);
  if (want_e) ffile_close(ffile_element_e_matrices);
  if (want_q) ffile_close(ffile_element_q_matrices);
  FREE(&h, "element_h_matrix");
  return failures == 0 ? 1 : 0;
}

namespace {

// The first element (numbered over the chain as the streams number them) of
// each material, in element order.
struct FirstOfMaterial {
  int number;
  _V_ELEMENT *element;
};

std::vector<FirstOfMaterial> first_element_of_each_material(_MESHED_MODEL *first) {
  std::vector<FirstOfMaterial> picks;
  std::vector<const _MAT_PROPERTY *> seen;
  int number = 0;
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next)
    for (int k = 0; k < model->no_v_elements; k++) {
      _V_ELEMENT *el = &model->v_elements[k];
      number++;
      if (el->material == nullptr || std::find(seen.begin(), seen.end(), el->material) != seen.end()) continue;
      seen.push_back(el->material);
      // An AC conductivity or permittivity that follows the element
      // temperature comes from the temperature data, which a run on a stored
      // mesh reads later: such a material is left out.
      _ELEMENT_MATERIAL material;
      element_material_of(el->material, &material);
      if (material.temperature_dependence != 0 && calculation.TEMP_DEPEND != 0 && calculation.AC != 0) continue;
      picks.push_back({number, el});
    }
  return picks;
}

// Largest difference between a stored record and a computed one, relative to
// the largest stored value; -1 for counts that differ.
double record_difference(const double *stored, int stored_m, const double *present, int present_m) {
  if (stored_m != present_m) return -1.0;
  double scale = 0.0, worst = 0.0;
  for (int k = 0; k < stored_m; k++) {
    scale = std::max(scale, std::fabs(stored[k]));
    worst = std::max(worst, std::fabs(stored[k] - present[k]));
  }
  return scale > 0.0 ? worst / scale : worst;
}

}  // namespace

bool stored_element_matrices_changed(_MESHED_MODEL *first, StoredElementMatrixChange *change) {
  const std::vector<FirstOfMaterial> picks = first_element_of_each_material(first);
  if (picks.empty()) return false;
  int max_edges = 0, max_nodes = 0, total = 0;
  for (_MESHED_MODEL *model = first; model != nullptr; model = model->next) {
    total += model->no_v_elements;
    for (int k = 0; k < model->no_v_elements; k++) {
      max_edges = std::max(max_edges, model->v_elements[k].type->no_edges);
      max_nodes = std::max(max_nodes, model->v_elements[k].type->no_nodes);
    }
  }
  if (max_edges > STREAM_MAX_EDGES || max_nodes > STREAM_MAX_NODES) return false;
  const _ELEMENT_SLOTS slots = element_slots(max_edges, max_nodes);
  std::vector<double> present(static_cast<size_t>(picks.size()) * slots.stride);
  std::vector<_ELEMENT_COUNTS> counts(picks.size());
  element_matrix_settings.AC = calculation.AC;
  element_matrix_settings.dielectric = calculation.dielectric;
  element_matrix_settings.ac_type4 = calculation.ac_type4;
  element_matrix_settings.Direct_Current = Direct_Current;
  element_matrix_settings.Phi_gauge = Phi_gauge;
  for (size_t i = 0; i < picks.size(); i++) {
    _V_ELEMENT *el = picks[i].element;
    const double volume = el->volume;
    counts[i] = element_matrices_of(el, &present[i * slots.stride], slots, true);
    el->volume = volume;
  }
  // Stream, offset of its values in a slot, and the count each element gave.
  struct Stream {
    _FFILE *file;
    int offset;
    int _ELEMENT_COUNTS::*count;
  };
  const Stream streams[] = {{ffile_element_h_matrices, 0, &_ELEMENT_COUNTS::h},
                            {ffile_element_c_matrices, slots.h, &_ELEMENT_COUNTS::c},
                            {ffile_element_e_matrices, slots.h + slots.c, &_ELEMENT_COUNTS::e}};
  // The values this run writes for a pick into a stream (count 0: no record).
  auto mine = [&](const Stream &s, size_t i, int *m) -> const double * {
    const _ELEMENT_COUNTS &n = counts[i];
    *m = 0;
    if (n.reduced) {
      if (s.offset == 0) *m = n.h;
      return &present[i * slots.stride];
    }
    _ELEMENT_MATERIAL material;
    element_material_of(picks[i].element->material, &material);
    const bool nonlinear = calculation.NON_LINEAR != 0 && material.magnetic_type != MAGNETIC_LINEAR;
    const bool deforming = (material.flags & 0xc0) == 0x80;
    if (s.offset != 0 || (!nonlinear && !deforming)) *m = n.*s.count;
    return &present[i * slots.stride] + s.offset;
  };
  auto differs = [&](const Stream &s, size_t i, double d) {
    if (!counts[i].ok || (d >= 0.0 && d <= 1.0e-9)) return false;
    change->material = picks[i].element->material->id;
    change->element = picks[i].element->number;
    change->stream = s.file->name;
    change->difference = d;
    return true;
  };
  std::vector<double> stored(static_cast<size_t>(slots.stride));
  for (const Stream &s : streams) {
    if (s.file == nullptr || s.file->name == nullptr) continue;
    // A run without permittivities neither reads nor writes the third stream.
    if (s.file == ffile_element_e_matrices && calculation.dielectric == 0 && calculation.ac_type4 == 0) continue;
    FILE *probe = fopen_dir(s.file->name, "rb");
    if (probe == nullptr) continue;
    fclose(probe);
    ffile_open(s.file, "r");
    size_t next = 0;
    int number = 0, m = 0;
    bool changed = false;
    while (!changed && next < picks.size()) {
      const bool record = read_element_matrix_record(s.file, &number, &m, stored.data(), slots.stride, total) == 1;
      // Picks passed over had no record: a change where this run writes one.
      for (; !changed && next < picks.size() && (!record || picks[next].number < number); next++) {
        int own = 0;
        mine(s, next, &own);
        changed = own != 0 && differs(s, next, -1.0);
      }
      if (!record) break;
      if (changed || next == picks.size() || picks[next].number != number) continue;
      int own = 0;
      const double *values = mine(s, next, &own);
      changed = differs(s, next, record_difference(stored.data(), m, values, own));
      next++;
    }
    ffile_close(s.file);
    if (changed) return true;
  }
  return false;
}
