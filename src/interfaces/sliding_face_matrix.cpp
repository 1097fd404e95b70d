// The sliding block of a system matrix: the rows of the grid unknowns of the
// sliding faces, numbered after the system's own N unknowns, on the tails of
// the system's profile and value arrays (the block hangs on `next`). Its
// couplings change whenever the rotor moves, so the profile is rebuilt from
// the elements along the faces and the values from their stored element
// h-matrices, through the present edge potentials.
#include <algorithm>
#include <cstring>
#include <vector>

#include "assembly/element_matrix_streams.h"
#include "dofs/element_scatter.h"
#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "interfaces/sliding_face.h"
#include "materials/mat_property.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "mesh/s_elements.h"
#include "boundary/thin_conductors.h"
#include "solvers/sparse_matrix.h"
#include "solvers/system_equation.h"
#include "sources/source_settings.h"

namespace {

bool matrix_on_a_face(const _V_ELEMENT &v) { return (v.flags & V_ELEMENT_FLAG_SLIDING) != 0; }

// The sorted, duplicate-free columns left of the diagonal of every block row.
std::vector<std::vector<int>> block_rows(int N, int added, int phi_gauge) {
  std::vector<std::vector<int>> rows(static_cast<size_t>(added));
  std::vector<int> unknowns;
  unknowns.reserve(56);
  // Every pair of the unknowns of one element that involves a grid unknown.
  auto couple = [&](const std::vector<int> &list) {
    for (int u : list) {
      if (u <= N || u > N + added) continue;
      std::vector<int> &row = rows[static_cast<size_t>(u - N - 1)];
      for (int w : list) {
        if (w >= u) continue;
        auto at = std::lower_bound(row.begin(), row.end(), w);
        if (at == row.end() || *at != w) row.insert(at, w);
      }
    }
  };
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (!matrix_on_a_face(v)) continue;
    unknowns.clear();
    const int ne = v_element_type_no_edges(v.type);
    for (int i = 0; i < ne; i++) {
      const _POTENTIAL *p = v.edges[i]->potential;
      for (int j = 0; p != nullptr && j < p->count; j++)
        if (p->variables[j].type == A_EDGE) unknowns.push_back(p->variables[j].no);
    }
    if (phi_gauge == 0 && v.material != nullptr && v.material->sigma != nullptr) {
      const int nn = v_element_type_no_nodes(v.type);
      for (int i = 0; i < nn; i++) {
        const _POTENTIAL *p = v.nodes[i]->potential;
        for (int j = 0; p != nullptr && j < p->count; j++)
          if (p->variables[j].type == PHI_NODE) unknowns.push_back(p->variables[j].no);
      }
    }
    couple(unknowns);
  }
  // The thin-conductor sheets along the faces: their edges and nodes
  // (nodes of air elements there, which the elements' lists leave out).
  sliding_sheet_unknowns(couple);
  // The motion terms of moving conductors along the faces couple them to
  // the edges one layer away as well.
  if (sliding_conductor_motion_present())
    sliding_conductor_motion_pairs(N, [&](int a, int b) {
      const int u = a > b ? a : b, w = a > b ? b : a;
      if (u == w || u <= N || u > N + added) return;
      std::vector<int> &row = rows[static_cast<size_t>(u - N - 1)];
      auto at = std::lower_bound(row.begin(), row.end(), w);
      if (at == row.end() || *at != w) row.insert(at, w);
    });
  // The couplings of conductor series on the faces to their supplies.
  sliding_series_columns(N, added, rows);
  return rows;
}

long entry_count(const std::vector<std::vector<int>> &rows) {
  long count = 0;
  for (const std::vector<int> &r : rows) count += static_cast<long>(r.size()) + 1;
  return count;
}

_SPARSE_MATRIX *block_of(_SPARSE_MATRIX *M) { return M != nullptr ? M->next : nullptr; }

// Values per entry: the complex matrices of AC runs hold (real, imaginary)
// pairs; the block itself is real.
long values_per_entry() { return calculation.AC != 0 ? 2 : 1; }

// The motion terms' asymmetric part of the block as assembled: per block
// entry, its lower value less its upper value (empty without such terms).
// motion_block: the block they were assembled into.
std::vector<double> motion_skew;
const _SPARSE_MATRIX *motion_block = nullptr;

// The skew of block B: that of the block assembled, or of a block that
// shares its profile (R's block takes T's).
bool skew_of(const _SPARSE_MATRIX *B) {
  return !motion_skew.empty() && motion_block != nullptr && motion_skew.size() == static_cast<size_t>(B->no_entries) &&
         (B == motion_block || B->profile == motion_block->profile ||
          std::equal(B->profile->index, B->profile->index + B->no_entries, motion_block->profile->index));
}

// The conductors' asymmetric part of the block of the present step, per
// block entry lower less upper (add_sliding_conductor_skew), and the block.
std::vector<double> conductor_skew;
const _SPARSE_MATRIX *conductor_block = nullptr;

bool conductor_skew_of(const _SPARSE_MATRIX *B) {
  return B != nullptr && B == conductor_block && conductor_skew.size() == static_cast<size_t>(B->no_entries);
}

void zero_block(const _SPARSE_MATRIX *M, _SPARSE_MATRIX *B) {
  const long count = values_per_entry() * B->no_entries;
  std::fill(B->matrix_lower, B->matrix_lower + count, 0.0);
  if (M->asymmetric) std::fill(B->matrix_upper, B->matrix_upper + count, 0.0);
}

// The motion terms of moving conductors along the faces, times factor, at
// their entries (lower or upper by the triangle), and their asymmetric part.
void add_motion_terms(_SPARSE_MATRIX *M, double factor) {
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr || M->asymmetric == 0 || !sliding_conductor_motion_present()) return;
  if (motion_block != B) motion_skew.clear();
  motion_block = B;
  motion_skew.resize(static_cast<size_t>(B->no_entries), 0.0);
  const int N = M->n;
  const int *heads = M->profile->row_head_pointers, *index = M->profile->index;
  sliding_conductor_motion_terms(N, [&](int r, int c, double value) {
    const long p = location_in_symmetric_matrix(r, c, heads, index);
    const double v = factor * value;
    if (r >= c) M->matrix_lower[p] += v;
    if (r <= c) M->matrix_upper[p] += v;
    if (r != c) motion_skew[static_cast<size_t>(p - M->no_entries)] += r > c ? v : -v;
  });
}

}  // namespace

int sliding_face_matrix_count(int N) {
  return static_cast<int>(entry_count(block_rows(N, sliding_faces.no_added_unknowns, Phi_gauge0)));
}

_SPARSE_MATRIX *sliding_face_matrix_profile(_SPARSE_MATRIX *M) {
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr) return M;
  const int N = M->n, A = sliding_faces.no_added_unknowns;
  M->reorder_pending = 1;
  const std::vector<std::vector<int>> rows = block_rows(N, A, Phi_gauge);
  const long count = entry_count(rows);
  // The block lives in the reserve of the system's arrays: a profile that
  // outgrows it stops the run rather than write beyond it.
  if (count > B->allocated_entries || A > B->n) {
    error_message("**** The sliding block needs %ld entries; the system matrix has room for %d. Job stops. ****\n",
                  count, B->allocated_entries);
    EXIT(1);
  }
  _MATRIX_PROFILE *p = B->profile;
  p->row_head_pointers[0] = M->no_entries;
  int k = 0;
  for (int r = 0; r < A; r++) {
    const std::vector<int> &row = rows[static_cast<size_t>(r)];
    p->row_head_pointers[r + 1] = p->row_head_pointers[r] + static_cast<int>(row.size()) + 1;
    for (int c : row) p->index[k++] = c;
    p->index[k++] = N + 1 + r;
    p->no_elements_in_rows[r] = static_cast<int>(row.size());
  }
  B->no_entries = static_cast<int>(count);
  p->count = B->no_entries;
  if (B == motion_block) motion_skew.clear();
  if (ffile_print_out != nullptr && ffile_print_out->fp != nullptr) {
    fprintf(ffile_print_out->fp, "       Number of added unknowns  = %d\n", A);
    fprintf(ffile_print_out->fp, "       Number of added non_zeros = %d\n", B->no_entries);
  }
  return M;
}

namespace {

// Adds the h-terms of the linear elements along the faces, through the
// present edge potentials, at their positions of M's combined profile:
// add(position, lower unknown, higher unknown, value) for every pair that
// involves a grid unknown. stream: the element h records, or those of the
// imaginary reluctivity of complex permeabilities (AC 2).
// The elements of a rotor mesh along a face that hold a face edge of a
// thin-conductor sheet of that mesh lying on the face: the sheet's face
// rows are theirs, and the correction takes them in the rotor's frame as a
// rotor conductor's own (one mark per element; listed once per mesh).
const std::vector<char> &rotor_sheet_elements() {
  static std::vector<char> marks;
  static const _V_ELEMENT *listed_for = nullptr;
  static int listed_count = -1;
  if (listed_for == v_elements && listed_count == no_v_elements) return marks;
  listed_for = v_elements;
  listed_count = no_v_elements;
  marks.assign(static_cast<size_t>(no_v_elements > 0 ? no_v_elements : 0), 0);
  std::vector<const _EDGE *> edges;
  for (int i = 0; i < no_input_s_elements; i++) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (!is_thin_conductor(s) || s.edges == nullptr || mesh_no_of_node(s.nodes[0]) == 0) continue;
    for (int k = 0; k < s_element_type_no_edges(s.type); k++)
      if (s.edges[k]->sliding_face != 0) edges.push_back(s.edges[k]);
  }
  if (edges.empty()) return marks;
  std::sort(edges.begin(), edges.end());
  for (int e = 0; e < no_v_elements; e++) {
    const _V_ELEMENT &v = v_elements[e];
    if (!matrix_on_a_face(v) || v.edges == nullptr || mesh_no_of_element(&v) == 0) continue;
    for (int k = 0; k < v_element_type_no_edges(v.type) && marks[static_cast<size_t>(e)] == 0; k++)
      if (std::binary_search(edges.begin(), edges.end(), static_cast<const _EDGE *>(v.edges[k])))
        marks[static_cast<size_t>(e)] = 1;
  }
  return marks;
}

bool rotor_conductor(const _V_ELEMENT &v) {
  if (mesh_no_of_element(&v) == 0) return false;
  return v.material->sigma != nullptr || rotor_sheet_elements()[static_cast<size_t>(&v - v_elements)] != 0;
}

template <class Add>
void add_sliding_face_h_terms(_SPARSE_MATRIX *M, Add &&add, _FFILE *stream = nullptr,
                              SlidingFaceElements which = SlidingFaceElements::all) {
  _FFILE *file = stream != nullptr ? stream : ffile_element_h_matrices;
  const int N = M->n;
  const int capacity = max_no_edges_in_v_element * (max_no_edges_in_v_element + 1) / 2;
  double *K = real_allocate(static_cast<unsigned long>(capacity > 0 ? capacity : 1), "element_matrix in assemble_h_matrix");
  if (ffile_open(file, "r") == nullptr) EXIT(1);
  const int *heads = M->profile->row_head_pointers;
  const int *index = M->profile->index;
  int number = 0, m = 0;
  while (read_element_matrix_record(file, &number, &m, K, capacity, no_v_elements) == 1) {
    const _V_ELEMENT &v = v_elements[number - 1];
    if (!matrix_on_a_face(v) || v.material == nullptr || v.material->magnetic == nullptr || v.material->magnetic->type != 0)
      continue;
    if (which != SlidingFaceElements::all && (which == SlidingFaceElements::rotor_conductors) != rotor_conductor(v))
      continue;
    const int ne = v_element_type_no_edges(v.type);
    const double *row = K;
    for (int i = 0; i < ne; i++, row += i) {
      const _POTENTIAL *pi = v.edges[i]->potential;
      if (pi == nullptr || pi->count == 0) continue;
      const double si = edge_sign(v.edge_directions, i);
      for (int k = 0; k <= i; k++) {
        const _POTENTIAL *pk = v.edges[k]->potential;
        if (pk == nullptr || pk->count == 0) continue;
        const double s = si * edge_sign(v.edge_directions, k) * row[k] * region_multi;
        for (int a = 0; a < pi->count; a++) {
          const _VARIABLE &va = pi->variables[a];
          if (va.type != A_EDGE) continue;
          const int last = i == k ? a + 1 : pk->count;
          for (int b = 0; b < last; b++) {
            const _VARIABLE &vb = pk->variables[b];
            if (vb.type != A_EDGE) continue;
            if (va.no <= N && vb.no <= N) continue;
            const double f = doubling_factor(va.no, vb.no, i == k && a == b);
            const long p = location_in_symmetric_matrix(va.no, vb.no, heads, index);
            add(p, va.no < vb.no ? va.no : vb.no, va.no < vb.no ? vb.no : va.no,
                s * va.coefficient * vb.coefficient * f);
          }
        }
      }
    }
  }
  ffile_close(file);
  FREE(&K, "element_matrix in assemble_h_matrix");
}

}  // namespace

_SPARSE_MATRIX *assemble_sliding_face_h_matrix(_SPARSE_MATRIX *M, double factor, int clear) {
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr) return M;
  const long c = values_per_entry();
  B->block_factor = 1.0;
  B->factorized = 0;
  B->scaled = 0;
  if (clear != 0) {
    zero_block(M, B);
    if (B == motion_block) motion_skew.clear();
    if (B == conductor_block) conductor_skew.clear();
  }
  add_sliding_face_h_terms(M, [&](long p, int, int, double value) {
    M->matrix_lower[c * p] += factor * value;
    if (M->asymmetric) M->matrix_upper[c * p] += factor * value;
  });
  if (c == 1) add_motion_terms(M, factor);
  // AC 2: the imaginary reluctivity of complex permeabilities enters the
  // imaginary parts (without a factor omega, as in the stored matrix).
  if (calculation.AC == 2 && c == 2)
    add_sliding_face_h_terms(
        M,
        [&](long p, int, int, double value) {
          M->matrix_lower[2 * p + 1] += factor * value;
          if (M->asymmetric) M->matrix_upper[2 * p + 1] += factor * value;
        },
        ffile_element_hi_matrices);
  return M;
}

_SPARSE_MATRIX *assemble_sliding_face_h_matrix_in_time_periodic_correction(_SPARSE_MATRIX *M, double factor,
                                                                           const signed char *marks,
                                                                           SlidingFaceElements which) {
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr) return M;
  B->block_factor = 1.0;
  B->factorized = 0;
  B->scaled = 0;
  M->factorized = 0;
  M->scaled = 0;
  add_sliding_face_h_terms(M, [&](long p, int low, int high, double value) {
    if (marks == nullptr) {
      M->matrix_lower[p] += factor * value;
      if (M->asymmetric) M->matrix_upper[p] += factor * value;
      return;
    }
    // The lower value is the entry of row `high`, column `low`; the upper
    // one that of row `low`, column `high`. A row of the rotor (periodic
    // over the period) takes the whole value, any other row the factor.
    const bool rotor_low = marks[low - 1] != 0, rotor_high = marks[high - 1] != 0;
    M->matrix_lower[p] += rotor_high ? value : factor * value;
    M->matrix_upper[p] += rotor_low ? value : factor * value;
  }, nullptr, which);
  return M;
}

_SPARSE_MATRIX *assemble_sliding_face_c_matrix(_SPARSE_MATRIX *M, double, double, int clear) {
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr) return M;
  B->block_factor = -1.0;
  B->factorized = 0;
  B->scaled = 0;
  if (clear != 0) zero_block(M, B);
  return M;
}

void set_sliding_disconnect_rows(_SPARSE_MATRIX *M) {
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr) return;
  const int *rows = B->profile->no_elements_in_rows;
  const long w = values_per_entry();
  // Unknowns over a part of a face that a side leaves open: held at zero,
  // their couplings in later rows are dropped too, so that the symmetric
  // system holds them at zero exactly.
  std::vector<char> open_columns;
  const bool skew = B == motion_block && skew_of(B);
  int first_row = 0;
  for (int i = 0; i < sliding_faces.no_faces; i++) {
    const _SLIDING_FACE &f = sliding_faces.faces[i];
    if (f.disconnect_sliding_variables != nullptr || f.uncovered_sliding_variables != nullptr) {
      long p = M->no_entries;
      for (int r = 0; r < first_row; r++) p += rows[r] + 1;
      int set = 0;
      for (int j = 0; j < f.no_added_unknowns; j++) {
        const int c = rows[first_row + j];
        const long d = p + c;
        if (sliding_variable_held(f, j)) {
          if (skew)
            std::fill(motion_skew.begin() + (p - M->no_entries), motion_skew.begin() + (d + 1 - M->no_entries), 0.0);
          if (conductor_skew_of(B))
            std::fill(conductor_skew.begin() + (p - M->no_entries), conductor_skew.begin() + (d + 1 - M->no_entries),
                      0.0);
          std::fill(M->matrix_lower + w * p, M->matrix_lower + w * (d + 1), 0.0);
          M->matrix_lower[w * d] = 1.0;
          if (M->asymmetric) {
            std::fill(M->matrix_upper + w * p, M->matrix_upper + w * (d + 1), 0.0);
            M->matrix_upper[w * d] = 1.0;
          }
          set++;
          if (f.uncovered_sliding_variables != nullptr && f.uncovered_sliding_variables[j] != 0) {
            if (open_columns.empty()) open_columns.assign(static_cast<size_t>(B->n), 0);
            open_columns[static_cast<size_t>(first_row + j)] = 1;
          }
        }
        p = d + 1;
      }
      if (ffile_check != nullptr && ffile_check->fp != nullptr)
        fprintf(ffile_check->fp, "set disconnect variables in sliding_matrix =%d\n", set);
    }
    first_row += f.no_added_unknowns;
  }
  if (open_columns.empty()) return;
  const int N = M->n;
  const int *index = B->profile->index;
  long k = 0;
  for (int r = 0; r < sliding_faces.no_added_unknowns; r++, k++) {
    for (int c = 0; c < rows[r]; c++, k++) {
      const int column = index[k];
      if (column <= N || open_columns[static_cast<size_t>(column - N - 1)] == 0) continue;
      const long at = w * (M->no_entries + k);
      if (skew) motion_skew[static_cast<size_t>(k)] = 0.0;
      if (conductor_skew_of(B)) conductor_skew[static_cast<size_t>(k)] = 0.0;
      for (long q = 0; q < w; q++) {
        M->matrix_lower[at + q] = 0.0;
        if (M->asymmetric) M->matrix_upper[at + q] = 0.0;
      }
    }
  }
}

void mirror_sliding_block(_SPARSE_MATRIX *M, double motion) {
  if (M == nullptr || M->asymmetric == 0 || M->matrix_upper == nullptr) return;
  _SPARSE_MATRIX *B = block_of(M);
  if (B == nullptr || B->matrix_upper == nullptr) return;
  const long w = values_per_entry();
  std::copy(B->matrix_lower, B->matrix_lower + w * B->no_entries, B->matrix_upper);
  if (w == 1 && conductor_skew_of(B))
    for (long k = 0; k < B->no_entries; k++) B->matrix_upper[k] -= conductor_skew[static_cast<size_t>(k)];
  if (w != 1 || motion == 0.0 || !skew_of(B)) return;
  for (long k = 0; k < B->no_entries; k++) B->matrix_upper[k] -= motion * motion_skew[static_cast<size_t>(k)];
}

void clear_sliding_conductor_skew(const _SPARSE_MATRIX *M) {
  const _SPARSE_MATRIX *B = M != nullptr ? M->next : nullptr;
  conductor_block = B;
  conductor_skew.assign(B != nullptr ? static_cast<size_t>(B->no_entries) : 0, 0.0);
}

void add_sliding_conductor_skew(const _SPARSE_MATRIX *M, long p, double lower_less_upper) {
  const long k = p - M->no_entries;
  if (!conductor_skew_of(M->next) || k < 0 || k >= M->next->no_entries) {
    error_message("**** The asymmetric part of a conductor's terms on a sliding face lies outside the sliding "
                  "block (entry %ld). Job stops. ****\n",
                  p);
    EXIT(1);
  }
  conductor_skew[static_cast<size_t>(k)] += lower_less_upper;
}

void set_sliding_matrix(_SPARSE_MATRIX *T, _SPARSE_MATRIX *R) {
  set_potentials_to_edges_on_sliding_faces(sliding_faces, 0, false);
  sliding_face_matrix_profile(T);
  assemble_sliding_face_h_matrix(T, 1.0, 1);
  _SPARSE_MATRIX *BR = block_of(R);
  if (BR == nullptr) return;
  // R's block takes T's block profile.
  const _MATRIX_PROFILE *from = T->next->profile;
  _MATRIX_PROFILE *to = BR->profile;
  const int A = sliding_faces.no_added_unknowns;
  if (to != from) {
    std::memcpy(to->row_head_pointers, from->row_head_pointers, sizeof(int) * static_cast<size_t>(A + 1));
    std::memcpy(to->no_elements_in_rows, from->no_elements_in_rows, sizeof(int) * static_cast<size_t>(A));
    if (to->index != from->index)
      std::memcpy(to->index, from->index, sizeof(int) * static_cast<size_t>(T->next->no_entries));
    to->count = from->count;
  }
  BR->no_entries = T->next->no_entries;
  assemble_sliding_face_c_matrix(R, 0.0, 0.0, 1);
}

int set_sliding_matrix_initial(int N) {
  for (int i = 0; i < sliding_faces.no_faces; i++) sliding_faces.faces[i].disconnect_sliding_variables = nullptr;
  set_variables_to_sliding_faces(N, sliding_faces);
  set_potentials_to_edges_on_sliding_faces(sliding_faces, 1, false);
  set_potentials_to_edges_on_sliding_faces(sliding_faces, 0, false);
  sliding_faces.no_added_non_zeros = sliding_face_matrix_count(N);
  return sliding_faces.no_added_unknowns;
}

void add_sliding_motion_correction_terms(_SPARSE_MATRIX *M, double factor, const signed char *marks,
                                         const signed char *left_alone, int left_alone_size) {
  if (block_of(M) == nullptr || M->asymmetric == 0 || calculation.AC != 0 || !sliding_conductor_motion_present())
    return;
  const int *heads = M->profile->row_head_pointers, *index = M->profile->index;
  auto alone = [&](int no) { return left_alone != nullptr && no <= left_alone_size && left_alone[no - 1] != 0; };
  sliding_conductor_motion_terms(M->n, [&](int r, int c, double value) {
    if (alone(r) || alone(c)) return;
    const long p = location_in_symmetric_matrix(r, c, heads, index);
    const double v = marks != nullptr && marks[r - 1] != 0 ? value : factor * value;
    if (r >= c) M->matrix_lower[p] += v;
    if (r <= c) M->matrix_upper[p] += v;
  });
  M->scaled = 0;
  M->factorized = 0;
}

namespace {

// keep_rotor_conductor_face_loads and its companions: the loads of the face
// rows at the period's start, in the order of the element records, and the
// correcting position's potentials of those rows (row k: its variables
// heads[k] .. heads[k + 1]); scratch for the end's loads.
struct RotorConductorFaceLoads {
  std::vector<double> start, end;
  std::vector<int> heads, unknowns;
  std::vector<double> weights;
} face_loads;

// visit(element, local edge, values) for every face edge of a rotor's
// conducting element on the faces, in the order of the element records;
// with x, values holds the edge's stiffness load on x (all columns).
template <class Visit> void for_each_rotor_conductor_face_row(const double *x, Visit visit) {
  _FFILE *file = ffile_element_h_matrices;
  const int capacity = max_no_edges_in_v_element * (max_no_edges_in_v_element + 1) / 2;
  std::vector<double> K(static_cast<size_t>(capacity > 0 ? capacity : 1));
  std::vector<double> y(static_cast<size_t>(max_no_edges_in_v_element > 0 ? max_no_edges_in_v_element : 1));
  std::vector<double> load(y.size());
  if (ffile_open(file, "r") == nullptr) EXIT(1);
  int number = 0, m = 0;
  while (read_element_matrix_record(file, &number, &m, K.data(), capacity, no_v_elements) == 1) {
    const _V_ELEMENT &v = v_elements[number - 1];
    if (!matrix_on_a_face(v) || v.material == nullptr || v.material->magnetic == nullptr ||
        v.material->magnetic->type != 0 || !rotor_conductor(v))
      continue;
    const int ne = v_element_type_no_edges(v.type);
    if (x != nullptr) {
      for (int i = 0; i < ne; i++) {
        const _POTENTIAL *p = v.edges[i]->potential;
        double s = 0.0;
        for (int a = 0; p != nullptr && a < p->count; a++)
          if (p->variables[a].type == A_EDGE) s += p->variables[a].coefficient * x[p->variables[a].no - 1];
        y[(size_t)i] = edge_sign(v.edge_directions, i) * s;
        load[(size_t)i] = 0.0;
      }
      const double *row = K.data();
      for (int i = 0; i < ne; i++, row += i)
        for (int k = 0; k <= i; k++) {
          const double kv = row[k] * region_multi;
          load[(size_t)i] += kv * y[(size_t)k];
          if (i != k) load[(size_t)k] += kv * y[(size_t)i];
        }
    }
    for (int i = 0; i < ne; i++)
      if (v.edges[i]->sliding_face != 0) visit(v, i, x != nullptr ? load[(size_t)i] : 0.0);
  }
  ffile_close(file);
}

// r (n rows) += w times value tested with the present potentials of edge i of v.
void test_with_present_potentials(const _V_ELEMENT &v, int i, double value, double w, int n, double *r) {
  const _POTENTIAL *p = v.edges[i]->potential;
  const double s = edge_sign(v.edge_directions, i);
  for (int a = 0; p != nullptr && a < p->count; a++)
    if (p->variables[a].type == A_EDGE && p->variables[a].no >= 1 && p->variables[a].no <= n)
      r[p->variables[a].no - 1] += w * s * p->variables[a].coefficient * value;
}

}  // namespace

void keep_rotor_conductor_face_loads(const double *x, int n, double *load) {
  face_loads.start.clear();
  for_each_rotor_conductor_face_row(x, [&](const _V_ELEMENT &v, int i, double value) {
    face_loads.start.push_back(value);
    test_with_present_potentials(v, i, value, 1.0, n, load);
  });
}

void map_rotor_conductor_face_loads_at_correcting_position() {
  face_loads.heads.assign(1, 0);
  face_loads.unknowns.clear();
  face_loads.weights.clear();
  for_each_rotor_conductor_face_row(nullptr, [&](const _V_ELEMENT &v, int i, double) {
    const _POTENTIAL *p = v.edges[i]->potential;
    const double s = edge_sign(v.edge_directions, i);
    for (int a = 0; p != nullptr && a < p->count; a++)
      if (p->variables[a].type == A_EDGE) {
        face_loads.unknowns.push_back(p->variables[a].no);
        face_loads.weights.push_back(s * p->variables[a].coefficient);
      }
    face_loads.heads.push_back(static_cast<int>(face_loads.unknowns.size()));
  });
}

void add_rotor_conductor_face_load_change(const double *x, int n, double w, double *r) {
  face_loads.end.clear();
  for_each_rotor_conductor_face_row(x, [&](const _V_ELEMENT &v, int i, double value) {
    face_loads.end.push_back(value);
    test_with_present_potentials(v, i, value, -w, n, r);
  });
  const size_t rows = face_loads.end.size();
  if (face_loads.start.size() != rows || face_loads.heads.size() != rows + 1) return;
  for (size_t k = 0; k < rows; k++) {
    const double change = face_loads.start[k] - face_loads.end[k];
    for (int a = face_loads.heads[k]; a < face_loads.heads[k + 1]; a++) {
      const int no = face_loads.unknowns[(size_t)a];
      if (no >= 1 && no <= n) r[no - 1] += w * face_loads.weights[(size_t)a] * change;
    }
  }
}
