#include "assembly/linear_assembly.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "assembly/element_matrix_streams.h"
#include "dofs/element_scatter.h"
#include "assembly/gap_assembly.h"
#include "assembly/matrix_profile.h"
#include "assembly/stored_matrix_blocks.h"
#include "dofs/potential.h"
#include "dofs/regular_mesh_grid.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "elements/element_matrices.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "motion/motion.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_vector.h"
#include "sources/field_sources.h"

namespace {

enum Block { EDGE_EDGE, NODE_EDGE, NODE_NODE };

// The potentials of an element's local unknowns: edges, then nodes.
// off_faces: the edges on a sliding face are left out (their values are
// the face grid's, whose couplings the sliding block takes).
struct LocalUnknowns {
  _POTENTIAL *edge[54];
  _POTENTIAL *node[27];
  bool off_faces = false;
};

void local_unknowns(const _V_ELEMENT &e, LocalUnknowns &u) {
  const int ne = e.type->no_edges, nn = e.type->no_nodes;
  for (int k = 0; k < ne; k++)
    u.edge[k] = e.edges == nullptr || (u.off_faces && e.edges[k]->sliding_face != 0) ? nullptr : e.edges[k]->potential;
  for (int k = 0; k < nn; k++) u.node[k] = e.nodes[k]->potential;
}

void foreign_record(_FFILE *file, int number, int m, int expected) {
  error_message("*** Error: record of element %d in %s has %d values, its element type %d. Job stops.\n", number,
                file->name, m, expected);
  EXIT(1);
}

// Walks the packed matrix of an element over ns edges and nu nodes; visit
// gets (block, row potential, column potential, diagonal, row var type wanted,
// column var type wanted is up to the visitor) through visit(block, i, j, K, si*sj).
template <class Visit>
void walk_packed(const double *K, int ns, int nu, const LocalUnknowns &u, const unsigned int *bits, Visit visit) {
  long pos = 0;
  for (int i = 0; i < ns + nu; i++) {
    const bool edge_row = i < ns;
    const _POTENTIAL *row = edge_row ? u.edge[i] : u.node[i - ns];
    if (potential_count(row) == 0) {
      pos += i + 1;
      continue;
    }
    const double si = edge_row ? edge_sign(bits, i) : 1.0;
    for (int j = 0; j <= i; j++, pos++) {
      const bool edge_col = j < ns;
      const _POTENTIAL *col = edge_col ? u.edge[j] : u.node[j - ns];
      if (potential_count(col) == 0) continue;
      const double sj = edge_col ? edge_sign(bits, j) : 1.0;
      const Block b = edge_row ? EDGE_EDGE : (edge_col ? NODE_EDGE : NODE_NODE);
      visit(b, row, col, i == j, K[pos] * si * sj);
    }
  }
}

// Every pair (a of row with type ta, b of column with type tb); on a diagonal
// entry only b at or before a.
template <class Add>
inline void pairs(const _POTENTIAL *row, const _POTENTIAL *col, bool diagonal, _VARIABLE_TYPE ta, _VARIABLE_TYPE tb,
                  Add add) {
  for (int a = 0; a < row->count; a++) {
    const _VARIABLE &va = row->variables[a];
    if (va.type != ta) continue;
    const int last = diagonal ? a + 1 : col->count;
    for (int b = 0; b < last; b++) {
      const _VARIABLE &vb = col->variables[b];
      if (vb.type != tb) continue;
      add(va, vb, doubling_factor(va.no, vb.no, diagonal && a == b));
    }
  }
}

int element_record_capacity() { return ELEMENT_C_VALUES; }

// Conductivity terms of AC runs are scaled by the slip factor of the motion
// of the element's mesh (1 without motion).
double motion_factor(const _V_ELEMENT &e) { return element_slip_factor(e); }

void scale_record(double *K, int m, double factor) {
  if (factor == 1.0) return;
  for (int k = 0; k < m; k++) K[k] *= factor;
}

}  // namespace

namespace {

// The most values of a volume record of "element_h_matrices" in this mesh.
int largest_h_record() {
  int most = 1;
  for (int k = 0; k < no_v_elements; k++) {
    const int ne = v_elements[k].type->no_edges, nn = v_elements[k].type->no_nodes;
    most = std::max(most, std::max(ne * (ne + 1) / 2, nn * (nn + 1) / 2));
  }
  return most;
}

// The most variables one potential of an edge or node holds.
int max_variables_per_potential() {
  int most = 1;
  for (int k = 0; k < no_edges; k++) most = std::max(most, potential_count(edges[k].potential));
  for (int k = 0; k < no_nodes; k++) most = std::max(most, potential_count(nodes[k].potential));
  return most;
}

// The volume records of "element_h_matrices" in chunks: read in file order
// on one thread, turned into (target, value) terms on the run's threads into
// each record's own slot, and added by the threads, each target in record
// order, so the sums are those of one thread whatever the thread count. A target below the profile count is a
// position of h; above it, (given number - 1) * n + row of the coupling rows.
class HChunk {
 public:
  // largest: the most values of one record; variables: the most variables
  // of one potential.
  HChunk(_FFILE *file, int largest, int variables)
      : file_(file),
        reader_(file),
        per_record_(static_cast<long>(largest) * variables * variables),
        records_(static_cast<int>(std::clamp<long>(TERM_BYTES / (16 * per_record_), 64, 8192))),
        values_(static_cast<size_t>(records_) * static_cast<size_t>(largest)),
        offset_(static_cast<size_t>(records_) + 1),
        number_(static_cast<size_t>(records_)),
        target_(new long[static_cast<size_t>(records_) * static_cast<size_t>(per_record_)]),
        term_(new double[static_cast<size_t>(records_) * static_cast<size_t>(per_record_)]),
        terms_(static_cast<size_t>(records_)) {}

  // Reads up to a chunk of records (their counts checked against the
  // elements' types); false when the stream had none left.
  bool read(int capacity) {
    count_ = 0;
    if (done_) return false;
    offset_[0] = 0;
    int number, m;
    while (count_ < records_) {
      if (values_.size() - offset_[static_cast<size_t>(count_)] < static_cast<size_t>(capacity))
        values_.resize(values_.size() + static_cast<size_t>(capacity));
      double *K = values_.data() + offset_[static_cast<size_t>(count_)];
      if (!reader_.next(&number, &m, K, capacity, no_v_elements)) {
        done_ = true;
        break;
      }
      const _V_ELEMENT &e = v_elements[number - 1];
      const int ne = e.type->no_edges, nn = e.type->no_nodes;
      if (reduced(e)) {
        if (m != nn * (nn + 1) / 2) foreign_record(file_, number, m, nn * (nn + 1) / 2);
      } else if (m != 0 && (m != ne * (ne + 1) / 2 || e.edges == nullptr)) {
        foreign_record(file_, number, m, ne * (ne + 1) / 2);
      }
      number_[static_cast<size_t>(count_)] = number;
      offset_[static_cast<size_t>(count_) + 1] = offset_[static_cast<size_t>(count_)] + static_cast<size_t>(m);
      count_++;
    }
    return count_ > 0 || !done_;
  }

  // Turns the chunk's records into terms, then hands each term to
  // add(target, value): every thread takes the targets of its own share of
  // [0, targets), so each target gets its terms in record order, as on one
  // thread, and no two threads write the same target.
  template <class Add>
  void gather_and_apply(const _MATRIX_PROFILE *profile, long n, const int *rhp, const int *index, long targets,
                        Add add) {
    const int T = numthreads > 1 ? numthreads : 1;
#pragma omp parallel num_threads(T) if (T > 1)
    {
#pragma omp for schedule(dynamic, 64)
      for (int r = 0; r < count_; r++) {
        long *target = target_.get() + static_cast<long>(r) * per_record_;
        double *term = term_.get() + static_cast<long>(r) * per_record_;
        terms_[static_cast<size_t>(r)] = record_terms(r, profile->count, n, rhp, index, target, term);
      }
      const long t = omp_get_thread_num(), team = omp_get_num_threads();
      const long first = targets * t / team, end = targets * (t + 1) / team;
      for (int r = 0; r < count_; r++) {
        const long *target = target_.get() + static_cast<long>(r) * per_record_;
        const double *term = term_.get() + static_cast<long>(r) * per_record_;
        for (long q = 0; q < terms_[static_cast<size_t>(r)]; q++)
          if (target[q] >= first && target[q] < end) add(target[q], term[q]);
      }
    }
  }

 private:
  static constexpr long TERM_BYTES = 32L << 20;

  static bool reduced(const _V_ELEMENT &e) { return Potential_in_reduced_region != 0 && (e.flags & 0x30) != 0; }

  // The terms of record r, in the order one thread adds them.
  long record_terms(int r, long count, long n, const int *rhp, const int *index, long *target, double *term) const {
    const _V_ELEMENT &e = v_elements[number_[static_cast<size_t>(r)] - 1];
    const double *K = values_.data() + offset_[static_cast<size_t>(r)];
    const long m = static_cast<long>(offset_[static_cast<size_t>(r) + 1] - offset_[static_cast<size_t>(r)]);
    const int ne = e.type->no_edges, nn = e.type->no_nodes;
    LocalUnknowns u;
    local_unknowns(e, u);
    const unsigned int *bits = e.edge_directions;
    long q = 0;
    if (reduced(e)) {
      walk_packed(K, 0, nn, u, bits, [&](Block, const _POTENTIAL *rp, const _POTENTIAL *cp, bool d, double k) {
        pairs(rp, cp, d, OMEGA_NODE, OMEGA_NODE, [&](const _VARIABLE &a, const _VARIABLE &b, double f) {
          target[q] = location_in_symmetric_matrix(a.no, b.no, rhp, index);
          term[q++] = k * a.coefficient * b.coefficient * f;
        });
      });
      return q;
    }
    if (m == 0) return 0;
    walk_packed(K, ne, 0, u, bits, [&](Block, const _POTENTIAL *rp, const _POTENTIAL *cp, bool d, double k) {
      for (int a = 0; a < rp->count; a++) {
        const _VARIABLE &va = rp->variables[a];
        const int last = d ? a + 1 : cp->count;
        for (int b = 0; b < last; b++) {
          const _VARIABLE &vb = cp->variables[b];
          if (va.type == A_EDGE && vb.type == A_EDGE) {
            target[q] = location_in_symmetric_matrix(va.no, vb.no, rhp, index);
            term[q++] = k * va.coefficient * vb.coefficient * doubling_factor(va.no, vb.no, d && a == b);
          } else if (va.type == A_EDGE_GIVEN && vb.type == A_EDGE) {
            target[q] = count + (va.no - 1) * n + (vb.no - 1);
            term[q++] = -(k * va.coefficient * vb.coefficient);
          } else if (va.type == A_EDGE && vb.type == A_EDGE_GIVEN) {
            target[q] = count + (vb.no - 1) * n + (va.no - 1);
            term[q++] = -(k * va.coefficient * vb.coefficient);
          }
        }
      }
    });
    return q;
  }

  _FFILE *file_;
  ElementMatrixRecordReader reader_;
  long per_record_;  // most terms of one record
  int records_;      // records of a chunk
  std::vector<double> values_;
  std::vector<size_t> offset_;
  std::vector<int> number_;
  std::unique_ptr<long[]> target_;  // per_record_ places per record, filled as far as its terms reach
  std::unique_ptr<double[]> term_;
  std::vector<long> terms_;
  int count_ = 0;
  bool done_ = false;
};

}  // namespace

double *assemble_h_matrix(_MATRIX_PROFILE *profile, _FIELD_SOURCES *sources, _FFILE *file) {
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  double *h = real_allocate((unsigned long)profile->count, "h_matrix");
  // Prescribed potentials: one coupling vector per given number met.
  int no_given = 0;
  for (int k = 0; k < no_edges; k++) {
    const _POTENTIAL *p = edges[k].potential;
    for (int a = 0; a < potential_count(p); a++)
      if (p->variables[a].type == A_EDGE_GIVEN) no_given = std::max(no_given, p->variables[a].no);
  }
  std::vector<double *> coupling(no_given, nullptr);
  for (int g = 0; g < no_given; g++) coupling[g] = real_allocate((unsigned long)profile->n, "coupling[i]");

  const int capacity = element_record_capacity();
  double *K = real_allocate((unsigned long)capacity, "element_matrix in assemble_h_matrix");
  ffile_open(file, "r");
  int number, m;
  {
    // Targets: positions of h, then one row of n per prescribed number.
    const long n = profile->n;
    auto add_to = [&](long target, double value) {
      if (target < profile->count)
        h[target] += value;
      else
        coupling[(target - profile->count) / n][(target - profile->count) % n] += value;
    };
    HChunk chunk(file, largest_h_record(), max_variables_per_potential());
    const long targets = profile->count + static_cast<long>(no_given) * n;
    while (chunk.read(capacity)) chunk.gather_and_apply(profile, n, rhp, index, targets, add_to);
  }
  // The gap sub-stream follows the volume records in the real-part stream only.
  if (no_gap_elements != 0 && file == ffile_element_h_matrices) {
    assemble_gap_h_matrix(rhp, index, h, file);
    if (Potential_in_reduced_region == 1) assemble_reduced_gap_layers(rhp, index, h);
  }
  if (Potential_in_reduced_region == 1) {
    while (read_element_matrix_record(file, &number, &m, K, capacity, no_s_elements)) {
      const _S_ELEMENT &s = s_elements[number - 1];
      const int ne = s.type->no_edges, nn = s.type->no_nodes;
      if (m != ne * nn || s.edges == nullptr) foreign_record(file, number, m, ne * nn);
      const unsigned int bits = s.edge_directions;
      for (int j = 0; j < ne; j++) {
        const _POTENTIAL *r = s.edges[j]->potential;
        if (potential_count(r) == 0) continue;
        const double sj = edge_sign(&bits, j);
        for (int k = 0; k < nn; k++) {
          const _POTENTIAL *c = s.nodes[k]->potential;
          for (int a = 0; a < r->count; a++)
            for (int b = 0; b < potential_count(c); b++)
              if (r->variables[a].type == A_EDGE && c->variables[b].type == OMEGA_NODE)
                h[location_in_symmetric_matrix(r->variables[a].no, c->variables[b].no, rhp, index)] +=
                    K[j * nn + k] * sj * r->variables[a].coefficient * c->variables[b].coefficient;
        }
      }
    }
  }
  ffile_close(file);
  FREE(&K, "element_matrix in assemble_h_matrix");
  if (sources != nullptr)
    for (int k = 0; k < sources->no_field_sources; k++) {
      _FIELD_SOURCE *s = sources->data[k];
      if (s->type != SOURCE_MPOTSUF || s->field.magnetic_potential_surface == nullptr) continue;
      const _MAGNETIC_POTENTIAL_SURFACE *surface = s->field.magnetic_potential_surface;
      if (surface->given == 0 || potential_count(surface->potential) == 0) continue;
      const int g = surface->potential->variables[0].no;
      if (g < 1 || g > no_given) continue;
      // A load vector, like the matrix, holds the region factor.
      for (int r = 0; r < profile->n; r++) coupling[g - 1][r] *= region_multi;
      if (s->load_vector != nullptr) free_sparse_vector(s->load_vector);
      s->load_vector = shrink_vector_to_sparse(profile->n, coupling[g - 1]);
    }
  for (double *&c : coupling) FREE(&c, "coupling[i]");
  return h;
}

namespace {

// Reads the c stream and hands every conductor record to add(e, K, ne, nn);
// reduced: the elements without edge lists (those of a region reduced for
// the solve, whose edges hold no unknowns then) are passed over.
template <class Add>
void for_conductor_records(const char *label, Add add, bool reduced = false) {
  const int capacity = element_record_capacity();
  double *K = real_allocate((unsigned long)capacity, label);
  _FFILE *file = ffile_element_c_matrices;
  ffile_open(file, "r");
  int number, m;
  while (read_element_matrix_record(file, &number, &m, K, capacity, no_v_elements)) {
    const _V_ELEMENT &e = v_elements[number - 1];
    if (e.material == nullptr || e.material->sigma == nullptr) continue;
    const int ne = e.type->no_edges, nn = Phi_gauge != 0 ? 0 : e.type->no_nodes;
    const int expected = (ne + nn) * (ne + nn + 1) / 2;
    if (reduced && m == expected && ne > 0 && e.edges == nullptr) continue;
    if (m != expected || (ne > 0 && e.edges == nullptr)) foreign_record(file, number, m, expected);
    scale_record(K, m, motion_factor(e));
    add(e, K, ne, nn);
  }
  ffile_close(file);
  FREE(&K, label);
}

}  // namespace

void assemble_c_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags) {
  const long count = profile->count;
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  std::fill(lower, lower + count, 0.0);
  if (upper != nullptr) std::fill(upper, upper + count, 0.0);
  if (flags != nullptr) std::fill(flags, flags + count, 0);
  const bool both = matrix_asymmetry != 0 && upper != nullptr;
  LocalUnknowns u;
  for_conductor_records("element_matrix in assemble_c_matrix", [&](const _V_ELEMENT &e, const double *K, int ne,
                                                                   int nn) {
    local_unknowns(e, u);
    walk_packed(K, ne, nn, u, e.edge_directions, [&](Block blk, const _POTENTIAL *r, const _POTENTIAL *c, bool d,
                                                     double k) {
      if (Direct_Current != 0 && blk != NODE_NODE) return;
      const _VARIABLE_TYPE tr = blk == EDGE_EDGE ? A_EDGE : PHI_NODE;
      const _VARIABLE_TYPE tc = blk == NODE_NODE ? PHI_NODE : A_EDGE;
      pairs(r, c, d, tr, tc, [&](const _VARIABLE &a, const _VARIABLE &b, double f) {
        const int p = location_in_symmetric_matrix(a.no, b.no, rhp, index);
        const double v = k * a.coefficient * b.coefficient * (blk == NODE_EDGE ? 1.0 : f);
        lower[p] += v;
        if (both) upper[p] += v;
        if (flags != nullptr && blk != EDGE_EDGE) flags[p] = blk == NODE_EDGE ? 2 : 1;
      });
    });
  });
}

namespace {

// Reads the volume records of the stream of form and hands each record of an
// element that has one to add(e, K, ne, nn).
template <class Add>
void for_form_records(GivenValueForm form, Add add) {
  if (form == GIVEN_VALUES_BY_CONDUCTIVITY) {
    for_conductor_records("element_matrix in given_value_couplings", add);
    return;
  }
  const int capacity = element_record_capacity();
  double *K = real_allocate((unsigned long)capacity, "element_matrix in given_value_couplings");
  _FFILE *file = form == GIVEN_VALUES_BY_IMAGINARY_RELUCTIVITY ? ffile_element_hi_matrices : ffile_element_e_matrices;
  ffile_open(file, "r");
  int number, m;
  while (read_element_matrix_record(file, &number, &m, K, capacity, no_v_elements)) {
    const _V_ELEMENT &e = v_elements[number - 1];
    const int ne = e.type->no_edges;
    if (form == GIVEN_VALUES_BY_IMAGINARY_RELUCTIVITY) {
      // Records of the reduced region hold nodes only: no edge values.
      const int nn = e.type->no_nodes;
      if (m == 0 || (Potential_in_reduced_region != 0 && (e.flags & 0x30) != 0 && m == nn * (nn + 1) / 2)) continue;
      if (m != ne * (ne + 1) / 2 || e.edges == nullptr) foreign_record(file, number, m, ne * (ne + 1) / 2);
      add(e, K, ne, 0);
    } else {
      if (e.material == nullptr || e.material->eps == nullptr) continue;
      const int nn = Phi_gauge != 0 ? 0 : e.type->no_nodes;
      const int expected = (ne + nn) * (ne + nn + 1) / 2;
      if (m != expected || (ne > 0 && e.edges == nullptr)) foreign_record(file, number, m, expected);
      add(e, K, ne, nn);
    }
  }
  ffile_close(file);
  FREE(&K, "element_matrix in given_value_couplings");
}

}  // namespace

namespace {

// The terms of one element record that couple a free unknown (1 .. n) with a
// given edge value (1 .. no_given), each pair once in the packed triangle:
// add(free, given, value), value being minus the term, which the free side
// takes times the given value.
template <class Add>
void given_value_terms(const _V_ELEMENT &e, const double *K, int ne, int nn, int n, int no_given, LocalUnknowns &u,
                       Add add) {
  local_unknowns(e, u);
  walk_packed(K, ne, nn, u, e.edge_directions, [&](Block blk, const _POTENTIAL *r, const _POTENTIAL *c,
                                                   bool diagonal, double k) {
    if (blk == NODE_NODE) return;
    auto take = [&](const _VARIABLE &free, const _VARIABLE &given) {
      if (given.no < 1 || given.no > no_given || free.no < 1 || free.no > n) return;
      add(free.no, given.no, -k * free.coefficient * given.coefficient);
    };
    const _VARIABLE_TYPE free_row = blk == EDGE_EDGE ? A_EDGE : PHI_NODE;
    for (int a = 0; a < r->count; a++)
      for (int b = 0; b < (diagonal ? a + 1 : c->count); b++) {
        const _VARIABLE &va = r->variables[a], &vb = c->variables[b];
        if (va.type == free_row && vb.type == A_EDGE_GIVEN) take(va, vb);
        else if (blk == EDGE_EDGE && va.type == A_EDGE_GIVEN && vb.type == A_EDGE) take(vb, va);
      }
  });
}

}  // namespace

int given_value_couplings(GivenValueForm form, int n, int no_given, SPARSE_VECTOR **couplings) {
  for (int g = 0; g < no_given; g++) couplings[g] = nullptr;
  if (no_given <= 0 || (form == GIVEN_VALUES_BY_CONDUCTIVITY && Direct_Current != 0)) return 0;
  std::vector<double *> column(static_cast<size_t>(no_given), nullptr);
  for (auto &c : column) c = real_allocate((unsigned long)(n > 0 ? n : 1), "given value coupling");
  bool touched = false;
  LocalUnknowns u;
  for_form_records(form, [&](const _V_ELEMENT &e, const double *K, int ne, int nn) {
    // Like the matrix, the couplings hold the region factor.
    given_value_terms(e, K, ne, nn, n, no_given, u, [&](int free, int given, double v) {
      column[static_cast<size_t>(given - 1)][free - 1] += v * region_multi;
      touched = true;
    });
  });
  int made = 0;
  for (int g = 0; g < no_given; g++) {
    if (touched) {
      couplings[g] = shrink_vector_to_sparse(n, column[static_cast<size_t>(g)]);
      made += couplings[g]->count > 0;
    }
    FREE(&column[static_cast<size_t>(g)], "given value coupling");
  }
  return made;
}

void add_given_value_element_loads(const _V_ELEMENT &e, const double *K, int n, int no_given, const double *rates,
                                   double *rhs) {
  if (no_given <= 0 || (e.type->no_edges > 0 && e.edges == nullptr)) return;
  const int nn = Phi_gauge != 0 ? 0 : e.type->no_nodes;
  LocalUnknowns u;
  given_value_terms(e, K, e.type->no_edges, nn, n, no_given, u,
                    [&](int free, int given, double v) { rhs[free - 1] += v * rates[given - 1] * region_multi; });
}

int given_value_conductivity_couplings(int n, int no_given, SPARSE_VECTOR **couplings) {
  return given_value_couplings(GIVEN_VALUES_BY_CONDUCTIVITY, n, no_given, couplings);
}

void assemble_asymmetric_c_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper) {
  const long count = profile->count;
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  std::fill(lower, lower + count, 0.0);
  std::fill(upper, upper + count, 0.0);
  LocalUnknowns u;
  for_conductor_records("element_matrix in assemble_c_matrix", [&](const _V_ELEMENT &e, const double *K, int ne,
                                                                   int nn) {
    local_unknowns(e, u);
    walk_packed(K, ne, nn, u, e.edge_directions, [&](Block blk, const _POTENTIAL *r, const _POTENTIAL *c, bool d,
                                                     double k) {
      if (Direct_Current != 0 && blk != NODE_NODE) return;
      const _VARIABLE_TYPE tr = blk == EDGE_EDGE ? A_EDGE : PHI_NODE;
      const _VARIABLE_TYPE tc = blk == NODE_NODE ? PHI_NODE : A_EDGE;
      pairs(r, c, d, tr, tc, [&](const _VARIABLE &a, const _VARIABLE &b, double f) {
        const int p = location_in_symmetric_matrix(a.no, b.no, rhp, index);
        if (blk == EDGE_EDGE) {
          const double v = k * a.coefficient * b.coefficient * f;
          lower[p] += v;
          upper[p] += v;
        } else if (blk == NODE_EDGE) {
          addValue_in_asymmetric_matrix(a.no, b.no, k * a.coefficient * b.coefficient, lower, upper, rhp,
                                        index);
        }
      });
    });
  });
}

namespace {

// The motion terms of one conductor record K (c-stream layout) at
// A(row, column) of both arrays.
void add_up_wind_terms(const _V_ELEMENT &e, const double *K, int ne, int nn, LocalUnknowns &u, double *lower,
                       double *upper, const int *rhp, const int *index) {
  // The asymmetric formula serves the scalar potential of PHI_OPTION alone.
  const int formula = Phi_option == 0 ? 0 : asymmetric_formula;
  auto add = [&](const _VARIABLE &r, const _VARIABLE &c, double v) {
    addValue_in_asymmetric_matrix(r.no, c.no, v * r.coefficient * c.coefficient, lower, upper, rhp, index);
  };
  local_unknowns(e, u);
  const double D = get_delta_time_inverse(&e);
  const bool moving = D != 0.0;  // a NaN moves too
  const double U = std::fabs(D);
  const _VARIABLE_TYPE w = D > 0.0 ? UPWIND : DOWNWIND;
  // A conductor at rest has no motion term: its node rows keep the plain
  // conductance (J = -sigma grad V). With PHI_OPTION the scalar potential is
  // no time integral but that of the current itself, static or transient:
  // the current -sigma grad phi enters the edge rows (the field of a
  // terminal's current through a conductor at rest). Without PHI_OPTION the
  // conductivity block of a transient run gives the rows their terms, and a
  // static run leaves them uncoupled from the edges.
  // A conductor at rest in contact with a moving regular mesh (with
  // PHI_OPTION) has its node rows take the weight of the moving rows
  // they meet at the contact (1 / the largest speed term in the moving-frame
  // form), so that the rows of a shared node add the currents of both sides
  // alike; in transient runs the rate terms of those rows take the same
  // weight (add_rate_terms).
  const bool rest_contact = !moving && Phi_option != 0 && regular_mesh_rest_contact(&e);
  const bool rest_phi = !moving && Phi_option != 0;
  const double P = !moving ? (rest_phi || rest_contact ? 1.0 : 0.0) : (Phi_option != 0 ? 1.0 : D);
  const double node_node =
      !moving ? (calculation.TRANSIENT != 0 && Phi_option == 0 ? 0.0
                 : rest_contact && formula == 0 ? regular_mesh_rest_row_weight()
                                                : 1.0)
              : P * P / U;
  // The node rows of meshes of different speeds that share nodes must add
  // their currents alike: the moving-frame rows, divided by the speed term,
  // are brought to one common divisor (1 in a run of one speed).
  const double rows = moving && formula == 0 && Phi_option != 0 ? regular_mesh_node_row_weight(&e) : 1.0;
  const double node_edge = (formula != 0 ? U : P) * rows;
  const unsigned int *bits = e.edge_directions;
  const int total = ne + nn;
  for (int i = 0; i < total; i++) {
    const bool edge_row = i < ne;
    if (!edge_row && Phi_gauge != 0) break;
    const _POTENTIAL *row = edge_row ? u.edge[i] : u.node[i - ne];
    if (potential_count(row) == 0) continue;
    for (int j = 0; j < total; j++) {
      const bool edge_col = j < ne;
      if (edge_row && !edge_col) continue;  // the edge rows' node columns come with the node rows
      const _POTENTIAL *col = edge_col ? u.edge[j] : u.node[j - ne];
      if (potential_count(col) == 0) continue;
      const double k = K[i >= j ? (long)i * (i + 1) / 2 + j : (long)j * (j + 1) / 2 + i];
      for (int a = 0; a < row->count; a++) {
        const _VARIABLE &va = row->variables[a];
        for (int b = 0; b < col->count; b++) {
          const _VARIABLE &vb = col->variables[b];
          if (edge_row) {
            if (!moving || va.type != A_EDGE) continue;
            const double x = U * k * edge_sign(bits, i) * edge_sign(bits, j);
            if (vb.type == A_EDGE) add(va, vb, x);
            else if (vb.type == w) add(va, vb, -x);
          } else if (edge_col) {
            const double X = edge_sign(bits, j) * k;
            if (va.type == PHI_NODE && vb.type == A_EDGE) {
              if (moving) add(va, vb, node_edge * X);
              add(vb, va, P * X);
            } else if (moving && va.type == PHI_NODE && vb.type == w) {
              add(va, vb, -node_edge * X);
            } else if (moving && Phi_option == 0 && va.type == w && vb.type == A_EDGE) {
              add(vb, va, -P * X);
            }
          } else if (va.type == PHI_NODE) {
            if (vb.type == PHI_NODE) add(va, vb, formula != 0 && moving ? k : k * node_node * rows);
            else if (moving && Phi_option == 0 && vb.type == w) add(va, vb, -k * node_node);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// One conductor's static-current terms (see rest_conductor_static_current_terms)
// from its conductivity record K.
void rest_conductor_record_terms(const _V_ELEMENT &e, const double *K, int ne, int nn, LocalUnknowns &u,
                                 std::vector<MatrixTerm> &terms) {
  local_unknowns(e, u);
  // The static current -sigma grad V: the node rows' conductance, and the
  // current in the edge rows at A(edge, node), as the conductivity block
  // couples the potential's rate there.
  walk_packed(K, ne, nn, u, e.edge_directions, [&](Block blk, const _POTENTIAL *r, const _POTENTIAL *c, bool d,
                                                   double k) {
    if (blk == EDGE_EDGE) return;
    const _VARIABLE_TYPE tc = blk == NODE_NODE ? PHI_NODE : A_EDGE;
    pairs(r, c, d, PHI_NODE, tc, [&](const _VARIABLE &a, const _VARIABLE &b, double f) {
      const double v = k * a.coefficient * b.coefficient;
      if (blk == NODE_NODE)
        terms.push_back({a.no, b.no, v * f, true});
      else
        terms.push_back({b.no, a.no, v, false});
    });
  });
}

}  // namespace

bool rest_conductor_static_current_terms(std::vector<MatrixTerm> &terms) {
  terms.clear();
  LocalUnknowns u;
  bool contact = false;
  for_conductor_records("element_matrix in the rest conductors' static terms", [&](const _V_ELEMENT &e,
                                                                                  const double *K, int ne, int nn) {
    if (nn == 0 || get_delta_time_inverse(&e) != 0.0) return;
    if (regular_mesh_rest_contact(&e)) {
      contact = true;
      return;
    }
    rest_conductor_record_terms(e, K, ne, nn, u, terms);
  }, true);
  return !contact;
}

bool add_rest_conductor_element_static_current_terms(const _V_ELEMENT &e, const double *K,
                                                     std::vector<MatrixTerm> &terms) {
  const int ne = e.type->no_edges, nn = Phi_gauge != 0 ? 0 : e.type->no_nodes;
  if (nn == 0 || get_delta_time_inverse(&e) != 0.0) return true;
  if (regular_mesh_rest_contact(&e)) return false;
  LocalUnknowns u;
  rest_conductor_record_terms(e, K, ne, nn, u, terms);
  return true;
}

void add_matrix_terms(const std::vector<MatrixTerm> &terms, double *lower, double *upper,
                      const _MATRIX_PROFILE *profile) {
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  for (const MatrixTerm &t : terms) {
    if (t.symmetric) {
      const int p = location_in_symmetric_matrix(t.row, t.column, rhp, index);
      lower[p] += t.value;
      upper[p] += t.value;
    } else {
      addValue_in_asymmetric_matrix(t.row, t.column, t.value, lower, upper, rhp, index);
    }
  }
}

bool add_rest_conductor_static_current_terms(double *lower, double *upper, const _MATRIX_PROFILE *profile) {
  std::vector<MatrixTerm> terms;
  const bool alone = rest_conductor_static_current_terms(terms);
  add_matrix_terms(terms, lower, upper, profile);
  return alone;
}

void assemble_c_matrix_with_up_wind(double *lower, double *upper, _MATRIX_PROFILE *profile) {
  const long count = profile->count;
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  std::fill(lower, lower + count, 0.0);
  std::fill(upper, upper + count, 0.0);
  if (Phi_option == 0) asymmetric_formula = 0;
  LocalUnknowns u;
  for_conductor_records("element_matrix in assemble_c_matrix", [&](const _V_ELEMENT &e, const double *K, int ne,
                                                                   int nn) {
    add_up_wind_terms(e, K, ne, nn, u, lower, upper, rhp, index);
  });
}

namespace {

using ConductorTerms = void (*)(const _V_ELEMENT &, const double *, int, int, LocalUnknowns &, double *, double *,
                                const int *, const int *);

// One element's conductor record K, scaled by its motion factor, into both
// arrays by the given terms. Its edges on a sliding face are left out: at a
// step they take the face grid's unknowns, beyond the system's own rows,
// and the sliding block takes every coupling that involves them
// (interfaces/sliding_face_conductors), as it does for the stored records.
void add_element_record_terms(const _V_ELEMENT &e, double *K, double *lower, double *upper,
                              const _MATRIX_PROFILE *profile, ConductorTerms terms) {
  if (e.type->no_edges > 0 && e.edges == nullptr) return;
  const int ne = e.type->no_edges, nn = Phi_gauge != 0 ? 0 : e.type->no_nodes;
  scale_record(K, (ne + nn) * (ne + nn + 1) / 2, motion_factor(e));
  LocalUnknowns u;
  u.off_faces = true;
  terms(e, K, ne, nn, u, lower, upper, profile->row_head_pointers, profile->index);
}

}  // namespace

void add_up_wind_element_terms(const _V_ELEMENT &e, double *K, double *lower, double *upper,
                               const _MATRIX_PROFILE *profile) {
  add_element_record_terms(e, K, lower, upper, profile, add_up_wind_terms);
}

namespace {

// The rate terms of one conductor record K (c-stream layout) into both arrays.
void add_rate_terms(const _V_ELEMENT &e, const double *K, int ne, int nn, LocalUnknowns &u, double *lower,
                    double *upper, const int *rhp, const int *index) {
  local_unknowns(e, u);
  const double D = get_delta_time_inverse(&e);
  const bool moving = D != 0.0;
  // The motion terms' node rows hold sign(D) sigma (A + sign(D) grad V)
  // without PHI_OPTION, and sigma (A + grad phi / |D|) with it unless the
  // asymmetric formula weights them by 1.
  const double sign = D < 0.0 ? -1.0 : 1.0;
  // The node rows of a conductor at rest joined to a moving mesh take the
  // weight of the moving rows they meet (add_up_wind_terms).
  const double node_weight =
      asymmetric_formula != 0 ? 1.0
      : moving                ? 1.0 / std::fabs(D) * regular_mesh_node_row_weight(&e)
      : Phi_option != 0 && regular_mesh_rest_contact(&e) ? regular_mesh_rest_row_weight()
                                                         : 1.0;
  walk_packed(K, ne, nn, u, e.edge_directions, [&](Block blk, const _POTENTIAL *r, const _POTENTIAL *c, bool d,
                                                   double k) {
    const _VARIABLE_TYPE tr = blk == EDGE_EDGE ? A_EDGE : PHI_NODE;
    const _VARIABLE_TYPE tc = blk == NODE_NODE ? PHI_NODE : A_EDGE;
    if (Phi_option != 0 && blk == NODE_NODE) return;
    pairs(r, c, d, tr, tc, [&](const _VARIABLE &a, const _VARIABLE &b, double f) {
      const double v = k * a.coefficient * b.coefficient;
      if (blk == EDGE_EDGE || blk == NODE_NODE) {
        const int p = location_in_symmetric_matrix(a.no, b.no, rhp, index);
        lower[p] += v * f;
        upper[p] += v * f;
      } else if (Phi_option != 0) {
        addValue_in_asymmetric_matrix(a.no, b.no, node_weight * v, lower, upper, rhp, index);
      } else {
        const int p = location_in_symmetric_matrix(a.no, b.no, rhp, index);
        lower[p] += sign * v;
        upper[p] += sign * v;
      }
    });
  });
}

}  // namespace

void assemble_moving_conductor_rate_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper) {
  const long count = profile->count;
  const int *rhp = profile->row_head_pointers, *index = profile->index;
  std::fill(lower, lower + count, 0.0);
  std::fill(upper, upper + count, 0.0);
  LocalUnknowns u;
  for_conductor_records("element_matrix in assemble_c_matrix", [&](const _V_ELEMENT &e, const double *K, int ne,
                                                                   int nn) {
    add_rate_terms(e, K, ne, nn, u, lower, upper, rhp, index);
  });
}

void add_moving_conductor_rate_element_terms(const _V_ELEMENT &e, double *K, double *lower, double *upper,
                                             const _MATRIX_PROFILE *profile) {
  add_element_record_terms(e, K, lower, upper, profile, add_rate_terms);
}

double *assemble_source_h_matrix(_MATRIX_PROFILE *profile) {
  if (profile == nullptr || profile->count == 0) return nullptr;
  double *values = real_allocate((unsigned long)profile->count, "source_h_matrix");
  const int capacity = element_record_capacity();
  double *K = real_allocate((unsigned long)capacity, "element_matrix in assemble_h_matrix");
  _FFILE *file = ffile_element_h_matrices;
  ffile_open(file, "r");
  int number, m;
  for (ElementMatrixRecordReader reader(file); reader.next(&number, &m, K, capacity, no_v_elements);) {
    const _V_ELEMENT &e = v_elements[number - 1];
    if ((e.flags & 0xc0) == 0 || m == 0) continue;
    const int ne = e.type->no_edges;
    if (m != ne * (ne + 1) / 2 || e.edges == nullptr) foreign_record(file, number, m, ne * (ne + 1) / 2);
    long pos = 0;
    for (int i = 0; i < ne; i++)
      for (int j = 0; j <= i; j++, pos++) {
        const double t = K[pos] * edge_sign(e.edge_directions, i) * edge_sign(e.edge_directions, j);
        add_element_to_system_matrix(t, values, profile->row_head_pointers, profile->index, e.edges[i]->potential,
                                     e.edges[j]->potential, A_EDGE, A_EDGE_SOURCE);
        if (i != j)
          add_element_to_system_matrix(t, values, profile->row_head_pointers, profile->index, e.edges[j]->potential,
                                       e.edges[i]->potential, A_EDGE, A_EDGE_SOURCE);
      }
  }
  ffile_close(file);
  FREE(&K, "element_matrix in assemble_h_matrix");
  return values;
}

namespace {

// The arrays one form adds into.
struct Target {
  const int *rhp, *index;
  double *lower, *upper;
  int *flags;
  int lookup(int a, int b) const { return location_in_symmetric_matrix(a, b, rhp, index); }
  void flag(int p, int f) const {
    if (flags != nullptr) flags[p] = f;
  }
  // Symmetric: lower, and upper when both.
  void sym(int a, int b, double v, bool both, int f) const {
    const int p = lookup(a, b);
    lower[p] += v;
    if (both && upper != nullptr) upper[p] += v;
    if (f != 0) flag(p, f);
  }
  // A(r, c) of an asymmetric matrix; the flag by the triangle it lands in.
  void at(int r, int c, double v, int f_lower, int f_upper) const {
    const int p = lookup(r, c);
    if (r > c) {
      lower[p] += v;
      if (f_lower != 0) flag(p, f_lower);
    } else if (r < c) {
      upper[p] += v;
      if (f_upper != 0) flag(p, f_upper);
    } else {
      lower[p] += v;
      upper[p] += v;
      if (f_lower != 0) flag(p, f_lower);
    }
  }
};

// One pair of variables of a packed entry: v = K s s c c (no doubling), f the
// doubling factor; conductor: the element's material has a conductivity.
using PairRule = void (*)(const Target &, Block, const _VARIABLE &, const _VARIABLE &, double v, double f,
                          bool conductor);

void clear_target(const Target &t, long count, bool clear_flags) {
  std::fill(t.lower, t.lower + count, 0.0);
  if (t.upper != nullptr) std::fill(t.upper, t.upper + count, 0.0);
  if (clear_flags && t.flags != nullptr) std::fill(t.flags, t.flags + count, 0);
}

enum Filter { CONDUCTORS, DIELECTRICS };

// Reads a stream and applies rule to every pair of variables of every record
// of an element that passes the filter. nodal: the records hold nodes only.
template <class Skip>
void assemble_form(_FFILE *file, const char *label, const Target &t, Filter filter, bool nodal, PairRule rule,
                   Skip skip_element) {
  const int capacity = element_record_capacity();
  double *K = real_allocate((unsigned long)capacity, label);
  LocalUnknowns u;
  ffile_open(file, "r");
  int number, m;
  while (read_element_matrix_record(file, &number, &m, K, capacity, no_v_elements)) {
    const _V_ELEMENT &e = v_elements[number - 1];
    const _MAT_PROPERTY *mat = e.material;
    if (mat == nullptr || (filter == CONDUCTORS ? mat->sigma == nullptr : mat->eps == nullptr)) continue;
    const bool conductor = mat->sigma != nullptr;
    if (skip_element(conductor)) continue;
    const int ne = nodal ? 0 : e.type->no_edges, nn = !nodal && Phi_gauge != 0 ? 0 : e.type->no_nodes;
    const int expected = (ne + nn) * (ne + nn + 1) / 2;
    if (m != expected || (ne > 0 && e.edges == nullptr)) foreign_record(file, number, m, expected);
    if (file == ffile_element_c_matrices) scale_record(K, m, motion_factor(e));
    local_unknowns(e, u);
    walk_packed(K, ne, nn, u, e.edge_directions, [&](Block blk, const _POTENTIAL *r, const _POTENTIAL *c, bool d,
                                                     double k) {
      if (Direct_Current != 0 && blk != NODE_NODE && filter == CONDUCTORS) return;
      for (int a = 0; a < r->count; a++) {
        const _VARIABLE &va = r->variables[a];
        const int last = d ? a + 1 : c->count;
        for (int b = 0; b < last; b++) {
          const _VARIABLE &vb = c->variables[b];
          rule(t, blk, va, vb, k * va.coefficient * vb.coefficient, doubling_factor(va.no, vb.no, d && a == b),
               conductor);
        }
      }
    });
  }
  ffile_close(file);
  FREE(&K, label);
}

Target target_of(_MATRIX_PROFILE *p, double *lower, double *upper, int *flags) {
  return Target{p->row_head_pointers, p->index, lower, upper, flags};
}

bool is(const _VARIABLE &v, _VARIABLE_TYPE t) { return v.type == t; }

}  // namespace

void assemble_gauge_c_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags) {
  const Target t = target_of(profile, lower, upper, flags);
  clear_target(t, profile->count, true);
  assemble_form(ffile_element_c_matrices, "element_matrix in assemble_c_matrix", t, CONDUCTORS, false,
                [](const Target &t, Block blk, const _VARIABLE &a, const _VARIABLE &b, double v, double f, bool) {
                  const bool ac = calculation.AC != 0, transient = calculation.TRANSIENT != 0 && !ac;
                  if (blk == EDGE_EDGE) {
                    if (is(a, A_EDGE) && is(b, A_EDGE)) t.lookup(a.no, b.no);
                  } else if (blk == NODE_EDGE) {
                    if (!is(a, GAUGE_NODE) || !is(b, A_EDGE)) return;
                    if (ac)
                      t.at(b.no, a.no, v, 2, -2);
                    else if (transient)
                      t.at(a.no, b.no, v, 2, -2);
                    else
                      t.lookup(a.no, b.no);
                  } else if (is(a, GAUGE_NODE) && is(b, GAUGE_NODE)) {
                    t.sym(a.no, b.no, v * f, true, 1);
                  } else if ((is(a, GAUGE_NODE) && is(b, PHI_NODE)) || (is(a, PHI_NODE) && is(b, GAUGE_NODE))) {
                    // AC: the gauge rows take the potential (so the
                    // potential rows keep the charge balance alone),
                    // whichever of the two nodes comes first in the element.
                    const _VARIABLE &g = is(a, GAUGE_NODE) ? a : b, &phi = is(a, GAUGE_NODE) ? b : a;
                    if (ac)
                      t.at(g.no, phi.no, v * f, -1, -1);
                    else if (transient)
                      t.at(b.no, a.no, v * f, -1, -1);
                    else
                      t.flag(t.lookup(a.no, b.no), -1);
                  }
                },
                [](bool) { return false; });
}

void assemble_e_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags) {
  const Target t = target_of(profile, lower, upper, flags);
  clear_target(t, profile->count, calculation.dielectric != 0);
  assemble_form(ffile_element_e_matrices, "element_matrix in assemble_e_matrix", t, DIELECTRICS, false,
                [](const Target &t, Block blk, const _VARIABLE &a, const _VARIABLE &b, double v, double f, bool) {
                  const int code = calculation.dielectric;
                  const bool type4 = calculation.ac_type4 != 0, asym = matrix_asymmetry != 0;
                  if (blk == EDGE_EDGE) {
                    if (!is(a, A_EDGE) || !is(b, A_EDGE)) return;
                    if (type4) {
                      t.sym(a.no, b.no, v * f, false, 0);
                    } else if (displacement_of_A_entries()) {
                      // The displacement current of the rate of A, eps
                      // d2A/dt2 in the edge rows (-w^2 eps A in AC): with
                      // the node rows' eps d/dt (A + grad V) the block is
                      // eps times a Gram form of A + dt grad V,
                      // semidefinite. Without it the gradient pairs of a
                      // conductor's interior nodes make the step matrix
                      // indefinite, and the AC forms miss the displacement
                      // current that the induced field drives (screened
                      // sheets gave the eddy-current answer).
                      t.sym(a.no, b.no, v * f, asym, MEMBER_RATE_OF_RATE);
                    }
                  } else if (blk == NODE_EDGE) {
                    if (!is(a, PHI_NODE) || !is(b, A_EDGE)) return;
                    // The edge-node coupling of the displacement current
                    // enters the edge rows and the node rows alike: an
                    // asymmetric system holds it in both halves (the node
                    // rows without it miss the displacement current of
                    // jw A, and lossy dielectric layers then carry three
                    // times their conduction loss).
                    if (type4 || code <= 5) t.sym(a.no, b.no, v, asym, 2);
                  } else if (is(a, PHI_NODE) && is(b, PHI_NODE) && (type4 || code <= 5)) {
                    t.sym(a.no, b.no, v * f, asym, 1);
                  }
                },
                [](bool) { return false; });
}

void assemble_gauge_e_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags) {
  const Target t = target_of(profile, lower, upper, flags);
  clear_target(t, profile->count, true);
  if (Phi_gauge != 0) return;
  assemble_form(ffile_element_e_matrices, "element_matrix in assemble_e_matrix", t, DIELECTRICS, false,
                [](const Target &t, Block blk, const _VARIABLE &a, const _VARIABLE &b, double v, double f,
                   bool conductor) {
                  const int code = calculation.dielectric;
                  const bool asym = matrix_asymmetry != 0;
                  if (blk == EDGE_EDGE) {
                    if (is(a, A_EDGE) && is(b, A_EDGE)) t.lookup(a.no, b.no);
                  } else if (blk == NODE_EDGE) {
                    if (!is(a, GAUGE_NODE) || !is(b, A_EDGE) || code < 2 || code > 5) return;
                    if (!asym)
                      t.sym(a.no, b.no, v, false, 2);
                    else
                      t.at(a.no, b.no, v, 2, code == 3 || code == 5 ? -2 : 2);
                  } else if (is(a, GAUGE_NODE) && is(b, GAUGE_NODE)) {
                    if (code == 2 || code == 3 || code == 5)
                      t.sym(a.no, b.no, v * f, asym, 1);
                    else if (code == 4 && !conductor)
                      t.sym(a.no, b.no, v * f, true, 1);
                  } else if ((is(a, GAUGE_NODE) && is(b, PHI_NODE)) || (is(a, PHI_NODE) && is(b, GAUGE_NODE))) {
                    // Code 3 couples gauge and potential symmetrically: both
                    // halves hold the sum of every element's share, whichever
                    // of the two nodes comes first in the element. Code 4
                    // puts the coupling in the gauge rows alone; the
                    // potential rows keep the charge balance. Code 5 has no
                    // such coupling in either matrix: its gauge rows are
                    // eps (j w A + grad g) alone. A term - eps grad V there
                    // (on the asymmetric matrix) makes g follow V in a
                    // conductor, and the edge rows' j w eps grad (V - g)
                    // then lose the displacement current: the flux density
                    // follows the conduction current alone.
                    const _VARIABLE &g = is(a, GAUGE_NODE) ? a : b, &phi = is(a, GAUGE_NODE) ? b : a;
                    if (code == 3)
                      t.sym(a.no, b.no, v * f, true, 3);
                    else if (code == 4)
                      t.at(g.no, phi.no, v * f, -1, -1);
                  }
                },
                [](bool conductor) {
                  const int code = calculation.dielectric;
                  return (code == 2 || code == 3) && conductor;
                });
}

void assemble_charge_e_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags) {
  const Target t = target_of(profile, lower, upper, flags);
  clear_target(t, profile->count, calculation.dielectric != 0);
  assemble_form(ffile_element_e_matrices, "element_matrix in assemble_e_matrix", t, DIELECTRICS, false,
                [](const Target &t, Block blk, const _VARIABLE &a, const _VARIABLE &b, double v, double f,
                   bool conductor) {
                  // In a conductor the charge rows hold the displacement
                  // current (j w eps A and eps grad V towards the charge
                  // variable); the potential rows hold conduction and
                  // charge, and the edge rows j w eps grad V. Outside
                  // conductors the potential rows hold the displacement
                  // current in the scale of the conduction rows: j w eps
                  // towards A, eps between potentials (tags 3 and -1 read
                  // as j w and 1).
                  // The edge rows carry the displacement current of A as
                  // well (-w^2 eps A, code 4), so that they hold j w eps
                  // (j w A + grad V) in every region with permittivity.
                  if (calculation.dielectric != 6) return;
                  if (blk == EDGE_EDGE) {
                    if (!is(a, A_EDGE) || !is(b, A_EDGE)) return;
                    if (displacement_of_A_entries())
                      t.sym(a.no, b.no, v * f, true, MEMBER_RATE_OF_RATE);
                    else
                      t.lookup(a.no, b.no);
                  } else if (blk == NODE_EDGE) {
                    if (!is(b, A_EDGE)) return;
                    if (is(a, PHI_NODE)) {
                      if (conductor)
                        t.at(b.no, a.no, v, -3, -3);
                      else
                        t.sym(a.no, b.no, v, true, 3);
                    } else if (is(a, CHARGE_NODE) && conductor) {
                      t.at(a.no, b.no, v, 3, 3);
                    }
                  } else if (is(a, PHI_NODE) && is(b, PHI_NODE)) {
                    if (conductor)
                      t.lookup(a.no, b.no);
                    else
                      t.sym(a.no, b.no, v * f, true, -1);
                  } else if ((is(a, PHI_NODE) && is(b, CHARGE_NODE)) || (is(a, CHARGE_NODE) && is(b, PHI_NODE))) {
                    const _VARIABLE &q = is(a, CHARGE_NODE) ? a : b, &phi = is(a, CHARGE_NODE) ? b : a;
                    if (conductor)
                      t.at(q.no, phi.no, v * f, -1, -1);
                    else
                      t.lookup(a.no, b.no);
                  }
                },
                [](bool) { return false; });
}

void assemble_charge_matrix(_MATRIX_PROFILE *profile, double *lower, double *upper, int *flags) {
  const Target t = target_of(profile, lower, upper, flags);
  clear_target(t, profile->count, true);
  assemble_form(ffile_element_q_matrices, "element_matrix in assemble_g_matrix", t, CONDUCTORS, true,
                [](const Target &t, Block, const _VARIABLE &a, const _VARIABLE &b, double v, double f, bool) {
                  if (is(a, CHARGE_NODE) && is(b, CHARGE_NODE))
                    t.sym(a.no, b.no, v * f, true, 1);
                  else if ((is(a, CHARGE_NODE) && is(b, PHI_NODE)) || (is(a, PHI_NODE) && is(b, CHARGE_NODE)))
                    t.at(b.no, a.no, v * f, -1, -1);
                },
                [](bool) { return false; });
}
