// What a step of a sliding-surface run needs besides the matrix block: the
// loads of the sources in the elements along the faces on the grid
// unknowns, and the moving side's edge potentials stored after each
// solution record, so that the replay evaluates the rotor-side edges with
// the potentials of the step that produced the solution.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "dofs/solution_files.h"
#include "dofs/unknowns.h"
#include "input/element_controls.h"
#include "interfaces/sliding_face.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh_io/binary_check.h"
#include "input/calculation.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"
#include "dofs/element_scatter.h"

namespace {

// The sources whose element loads in the elements along the faces reach
// the grid unknowns: magnets and the conductor sources (ELMCUR, SDEFCOIL,
// PHICOIL, DCCURR) outside a circuit. Their element loads do not depend on
// where the rotor stands; the edges on a face take them through the
// potentials of the present position.
bool loads_the_faces(const _FIELD_SOURCE *s) {
  if (s->in_circuit != 0) return false;
  return s->type == SOURCE_MAGNET || s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL ||
         s->type == SOURCE_PHICOIL || s->type == SOURCE_DCCURR;
}

// Visits every such load on a grid unknown (number above N): add(source,
// unknown, value) with the element load of unit amplitude.
template <class Add>
void for_each_sliding_face_load(int N, Add add) {
  double local[54];
  // The scan stops at the first source that qualifies. Without one, the function returns before
  // sigma is built and before the elements are walked.
  bool any = false;
  for (int k = 0; k < field_sources.no_field_sources && !any; ++k) any = loads_the_faces(field_sources.data[k]);
  if (!any) return;
  // The DCCURR parts' current density is their conductivity times their field.
  const DCCurrentSigmaLoan sigma;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (!loads_the_faces(s)) continue;
    for (int e = 0; e < no_v_elements; ++e) {
      _V_ELEMENT *v = &v_elements[e];
      if ((v->flags & V_ELEMENT_FLAG_SLIDING) == 0 || v->edges == nullptr) continue;
      if (!unit_element_load_of_source(s, v, local)) continue;
      for (int j = 0; j < v_element_type_no_edges(v->type); ++j) {
        // The load of an edge is shared out over the unknowns of its potential by their
        // coefficients; unknowns numbered N or below are passed over. With sign -1, a local load
        // of 2.0 and coefficients 0.25 and 0.75 on two grid unknowns, add receives -0.5 and -1.5.
        const _POTENTIAL *p = v->edges[j]->potential;
        const double sign = edge_sign(v->edge_directions, j);
        for (int q = 0; q < potential_count(p); ++q) {
          const _VARIABLE &x = p->variables[q];
          if (x.type == A_EDGE && x.no > N) add(s, x.no, sign * local[j] * x.coefficient);
        }
      }
    }
  }
}

// The amplitude of a source's unit load in a time-domain step, as the
// stored load vectors take it: a magnet's time function; a conductor
// source outside a circuit holds its own CURRENT in its load.
double step_amplitude(const _FIELD_SOURCE *s, double t) {
  // Only a magnet follows its time function here. The other sources count in full, or not at all
  // when Direct_Current is set without coil motion.
  if (s->type == SOURCE_MAGNET) return time_function(t, s->time_evolution, 0);
  return Direct_Current && !calculation.coil_motion ? 0.0 : 1.0;
}

}  // namespace

// Adds to what rhs already holds, so it must be called after rhs is given its starting values. The
// edge potentials have to be those of the present position, since they decide which rows are hit.
void add_sliding_face_loads(double t, double weight, int N, double *rhs) {
  for_each_sliding_face_load(N, [&](const _FIELD_SOURCE *s, int no, double value) {
    rhs[no - 1] += weight * step_amplitude(s, t) * region_multi * value;
  });
}

// Each unknown takes two doubles, the cosine part first: unknown 5 adds to rhs[8] and rhs[9]. A
// phase of 0 puts the whole load into the first. A source without a time evolution adds nothing.
void add_sliding_face_loads_in_AC(int N, double *rhs) {
  for_each_sliding_face_load(N, [&](const _FIELD_SOURCE *s, int no, double value) {
    const _TIME_EVOLUTION *e = s->time_evolution;
    if (e == nullptr) return;
    const double f = e->amplitude * region_multi * value;
    rhs[2 * (no - 1)] += f * std::cos(e->phase);
    rhs[2 * (no - 1) + 1] += f * std::sin(e->phase);
  });
}

// Zeroes the rows of the grid unknowns that sliding_variable_held reports. first is the zero-based
// row where a face's block begins: with N = 100 and 40 unknowns added by the first face, the
// second begins at row 140, and with two values per unknown its row j = 3 is rhs[286] and
// rhs[287].
void clear_sliding_disconnect_loads(int N, double *rhs, int values_per_unknown) {
  int first = N;
  for (int i = 0; i < sliding_faces.no_faces; i++) {
    const _SLIDING_FACE &f = sliding_faces.faces[i];
    // The smaller of the two counts keeps j within the face's own block of rows; a longer run
    // would clear rows of the next face.
    const int rows = f.no_unknowns_on_slide < f.no_added_unknowns ? f.no_unknowns_on_slide : f.no_added_unknowns;
    for (int j = 0; j < rows; j++)
      if (sliding_variable_held(f, j))
        for (int k = 0; k < values_per_unknown; k++) rhs[values_per_unknown * (first + j) + k] = 0.0;
    first += f.no_added_unknowns;
  }
}

// Writes per face the edge count and the total of entries, then for each edge its own count and
// its entries of 16 bytes (type, number, coefficient). Two edges with 2 and 3 entries make 4 + 4 +
// 2 * 4 + 5 * 16 = 96 bytes of data. Both readers below depend on this order.
void output_sliding_edge_potentials(const _SLIDING_FACES &faces, _FFILE *file) {
  for (int i = 0; i < faces.no_faces; i++) {
    const _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    const int32_t n = R != nullptr ? R->no_edges : 0;
    // The zero of a face without moving edges is written too, because the readers take one count
    // for each face.
    blocked_write(&n, sizeof(int32_t), 1, file);
    if (n == 0) continue;
    int32_t total = 0;
    for (int k = 0; k < n; k++) total += potential_count(R->edges[k].edge->potential);
    blocked_write(&total, sizeof(int32_t), 1, file);
    for (int k = 0; k < n; k++) {
      const _POTENTIAL *p = R->edges[k].edge->potential;
      const int32_t count = potential_count(p);
      blocked_write(&count, sizeof(int32_t), 1, file);
      for (int j = 0; j < count; j++) {
        const int32_t head[2] = {static_cast<int32_t>(p->variables[j].type), p->variables[j].no};
        blocked_write(head, sizeof(int32_t), 2, file);
        blocked_write(&p->variables[j].coefficient, sizeof(double), 1, file);
      }
    }
  }
}

void skip_read_sliding_edge_potentials(const _SLIDING_FACES &faces, _FFILE *file) {
  for (int i = 0; i < faces.no_faces; i++) {
    const int n = bin_check_count(file, bin_int(file), 4, -1, "sliding-edge count");
    if (n == 0) continue;
    bin_check_count(file, bin_int(file), 16, -1, "sliding-edge entry count");
    for (int k = 0; k < n; k++) bin_skip(file, 16L * bin_check_count(file, bin_int(file), 16, -1, "sliding-edge potential length"));
  }
}

// Replaces the potentials of the moving edges by the stored ones. Edges are matched by position
// alone, so their order has to be the one in force when the record was written.
void input_sliding_edge_potentials(_SLIDING_FACES &faces, _FFILE *file, int values_in_record,
                                   int values_per_unknown) {
  const int no_unknowns_in_record = values_in_record / (values_per_unknown > 1 ? values_per_unknown : 1);
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    const int n = bin_int(file);
    if (n == 0) continue;
    if (R == nullptr || n != R->no_edges)
      bin_mismatch(file, "its sliding-edge record gives %d edges to face %d, whose moving side has %d", n, i + 1,
                   R != nullptr ? R->no_edges : 0);
    const int total = bin_check_count(file, bin_int(file), 16, -1, "sliding-edge entry count");
    // The edges may still point into the arrays freed here until the loop below gives each its new
    // record, so nothing may read their potentials in between.
    FREE(&R->potentials, "sliding_edges->potentials");
    FREE(&R->variables, "sliding_edges->variables");
    R->potentials = CALLOC_T<_POTENTIAL>(static_cast<unsigned long>(n), "sliding_edges->potentials");
    R->variables = CALLOC_T<_VARIABLE>(static_cast<unsigned long>(total > 0 ? total : 1), "sliding_edges->variables");
    R->no_variables = total;
    int next = 0;
    for (int k = 0; k < n; k++) {
      const int count = bin_check_count(file, bin_int(file), 16, total - next, "sliding-edge potential length");
      _POTENTIAL &p = R->potentials[k];
      p.count = count;
      p.variables = &R->variables[next];
      for (int j = 0; j < count; j++) {
        const int type = bin_int(file), no = bin_int(file);
        const double coefficient = bin_double(file);
        // Evaluation reads the solution at no - 1, so a number outside 1 to no_unknowns_in_record
        // would reach beyond the record.
        if (type != A_EDGE || no < 1 || no > no_unknowns_in_record)
          bin_mismatch(file, "a sliding-edge entry names unknown %d of type %d (the records hold %d unknowns)", no,
                       type, no_unknowns_in_record);
        p.variables[j] = _VARIABLE{coefficient, no, A_EDGE};
      }
      next += count;
      R->edges[k].edge->potential = &p;
    }
  }
}

int sliding_edge_fft_count(const _SLIDING_FACES &faces) {
  int count = 0;
  for (int i = 0; i < faces.no_faces; i++)
    if (faces.faces[i].moving_edges != nullptr) count += faces.faces[i].moving_edges->no_edges;
  return count;
}

// Evaluates each moving edge as the sum of coefficient times solution value over its potential; a
// potential without entries gives 0. slot runs on across the faces, so with a stride of 4 the
// third edge goes to values[8].
void calculate_sliding_edge_potentials_fft(const _SLIDING_FACES &faces, const double *solution, double *values,
                                           long stride) {
  long slot = 0;
  for (int i = 0; i < faces.no_faces; i++) {
    const _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    for (int k = 0; R != nullptr && k < R->no_edges; k++, slot++) {
      const _POTENTIAL *p = R->edges[k].edge->potential;
      double value = 0.0;
      for (int j = 0; j < potential_count(p); j++)
        value += p->variables[j].coefficient * solution[p->variables[j].no - 1];
      values[slot * stride] = value;
    }
  }
}

// Gives each moving edge a single unknown of its own with coefficient 1, numbered on from
// first_unknown: with 100, the first three edges get 101, 102 and 103. The walk matches that of
// calculate_sliding_edge_potentials_fft, so slot s there belongs to unknown first_unknown + s + 1
// here.
void set_sliding_edge_potentials_fft(_SLIDING_FACES &faces, int first_unknown) {
  int next = first_unknown;
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    if (R == nullptr || R->no_edges == 0) continue;
    const unsigned long n = static_cast<unsigned long>(R->no_edges);
    FREE(&R->potentials, "sliding_edges->potentials");
    FREE(&R->variables, "sliding_edges->variables");
    R->potentials = CALLOC_T<_POTENTIAL>(n, "sliding_edges->potentials");
    R->variables = CALLOC_T<_VARIABLE>(n, "sliding_edges->variables");
    R->no_variables = R->no_edges;
    for (int k = 0; k < R->no_edges; k++) {
      R->variables[k] = _VARIABLE{1.0, ++next, A_EDGE};
      R->potentials[k].count = 1;
      R->potentials[k].variables = &R->variables[k];
      R->edges[k].edge->potential = &R->potentials[k];
    }
  }
}

// Copies the potentials into two flat lists that run through all faces: one count per edge, and
// the entries end to end. The lists hold their own entries, so they outlast the side's arrays when
// those are freed.
void keep_sliding_edge_lists(const _SLIDING_FACES &faces, SLIDING_EDGE_LISTS *into) {
  into->counts.clear();
  into->entries.clear();
  for (int i = 0; i < faces.no_faces; i++) {
    const _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    if (R == nullptr) continue;
    for (int k = 0; k < R->no_edges; k++) {
      const _POTENTIAL *p = R->edges[k].edge->potential;
      const int count = potential_count(p);
      into->counts.push_back(count);
      for (int j = 0; j < count; j++) into->entries.push_back(p->variables[j]);
    }
  }
}

void install_sliding_edge_levels(_SLIDING_FACES &faces, const SLIDING_EDGE_LISTS *const *lists, const int *offsets,
                                 const double *weights, int count) {
  // The edge index and the entry cursor of each level run on across the faces, as the lists do;
  // restarting them per face would repeat the first face's entries.
  size_t edge = 0;
  std::vector<size_t> next_entry(static_cast<size_t>(count), 0);
  for (int i = 0; i < faces.no_faces; i++) {
    _SLIDING_EDGES *R = faces.faces[i].moving_edges;
    if (R == nullptr) continue;
    int total = 0;
    for (int l = 0; l < count; l++) {
      if (edge + static_cast<size_t>(R->no_edges) > lists[l]->counts.size()) {
        error_message("*** Error: the kept sliding-edge lists do not cover face %d. Job stops.\n", i + 1);
        EXIT(1);
      }
      for (int k = 0; k < R->no_edges; k++) total += lists[l]->counts[edge + k];
    }
    FREE(&R->potentials, "sliding_edges->potentials");
    FREE(&R->variables, "sliding_edges->variables");
    R->potentials = CALLOC_T<_POTENTIAL>(static_cast<unsigned long>(R->no_edges > 0 ? R->no_edges : 1),
                                         "sliding_edges->potentials");
    R->variables = CALLOC_T<_VARIABLE>(static_cast<unsigned long>(total > 0 ? total : 1), "sliding_edges->variables");
    R->no_variables = total;
    int next = 0;
    for (int k = 0; k < R->no_edges; k++, edge++) {
      _POTENTIAL &p = R->potentials[k];
      p.variables = &R->variables[next];
      int j = 0;
      for (int l = 0; l < count; l++)
        for (int m = 0; m < lists[l]->counts[edge]; m++, j++) {
          const _VARIABLE &v = lists[l]->entries[next_entry[static_cast<size_t>(l)]++];
          p.variables[j] = _VARIABLE{weights[l] * v.coefficient, v.no + offsets[l], v.type};
        }
      p.count = j;
      next += j;
      R->edges[k].edge->potential = &p;
    }
  }
}

// The average of two levels: a solution vector that holds both, each at its offset, then gives the
// mean of the two edge potentials.
void install_sliding_edge_midpoint(_SLIDING_FACES &faces, const SLIDING_EDGE_LISTS &older, int older_offset,
                                   const SLIDING_EDGE_LISTS &newer, int newer_offset) {
  const SLIDING_EDGE_LISTS *lists[2] = {&older, &newer};
  const int offsets[2] = {older_offset, newer_offset};
  const double weights[2] = {0.5, 0.5};
  install_sliding_edge_levels(faces, lists, offsets, weights, 2);
}
