// Conductor series of a CIRCUIT, or FEM elements of a NETWORK, whose
// conductor has edges on a sliding face.
// The series' load vector of unit current couples its supplies' currents to
// the field: as a column of the system (the field rows' load) and, the
// system being symmetric, as the row that gives the series' flux linkage.
// The stored load vector holds the system's own unknowns; the loads of the
// conductor's face edges reach the grid unknowns through the edges'
// potentials at the rotor's present position, so that part of the column and
// of the row is formed again whenever the rotor moves. The element loads of
// unit current do not depend on the position and are formed once. A
// NETWORK's FEM element couples the same way, its loop-current unknowns
// standing for the supplies' currents.
// A surface-current series couples through its terminals' unknowns, which
// stay off the faces: its column and row hold no grid unknown. Its printed
// flux linkage is that of its current path (the stored flux vector of the
// terminals' direct-current path), whose loads on the face edges reach the
// grid unknowns as a conductor series' do; they enter the flux linkage
// alone, not its rate, as the terminals' voltage holds the whole rate.
#include <algorithm>
#include <cmath>
#include <vector>

#include "circuits/circuit_input.h"
#include "circuits/network.h"
#include "circuits/network_equations.h"
#include "core/exit.h"
#include "core/files.h"
#include "dofs/element_scatter.h"
#include "dofs/potential.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "input/source_records.h"
#include "interfaces/sliding_face.h"
#include "mesh/element_type_access.h"
#include "mesh/meshed_model.h"
#include "solvers/sparse_matrix.h"
#include "sources/DC_current.h"
#include "sources/field_sources.h"
#include "sources/surface_current_fluxes.h"
#include "sources/time_evolutions.h"

namespace {

constexpr int MAX_EDGES = 54;

// One series on the faces: its index in the circuit (-1: a NETWORK's FEM
// element fem drives it), its source, the elements of its
// conductor with an edge on a face and their element loads of unit current
// (MAX_EDGES apart), and its load on the grid unknowns at the present
// position (dense over the grid unknowns, with the list of its nonzeros).
struct Series {
  int series;
  const _FIELD_SOURCE *source;
  const _NETWORK_ELEMENT *fem;
  std::vector<int> elements;
  std::vector<double> local;
  std::vector<double> grid;
  std::vector<int> support;
  std::vector<char> marked;
};

struct SeriesState {
  bool listed = false;
  int N = 0, A = 0;
  std::vector<Series> series;
  // Surface-current series on the faces: the loads of their current paths
  // (their grid fields unused).
  std::vector<Series> paths;
};

SeriesState series_state;

bool series_on_a_face(const _V_ELEMENT &v) { return (v.flags & V_ELEMENT_FLAG_SLIDING) != 0; }

bool element_source(const _FIELD_SOURCE *s) {
  return s->type == SOURCE_ELMCUR || s->type == SOURCE_SDEFCOIL || s->type == SOURCE_PHICOIL ||
         s->type == SOURCE_DCCURR;
}

// The elements with an edge on a face, of at most MAX_EDGES edges.
const std::vector<int> &face_elements() {
  static std::vector<int> elements;
  static bool listed = false;
  if (listed) return elements;
  listed = true;
  for (int e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT *v = &v_elements[e];
    if (!series_on_a_face(*v) || v->edges == nullptr) continue;
    if (v_element_type_no_edges(v->type) > MAX_EDGES) {
      error_message("**** Element %d has %d edges; a conductor series on a sliding face takes at most %d. Job "
                    "stops. ****\n",
                    v->number, v_element_type_no_edges(v->type), MAX_EDGES);
      EXIT(1);
    }
    elements.push_back(e);
  }
  return elements;
}

// The elements of the source's conductor (a surface current's: its current
// path) on a face and their element loads of unit current into entry.
void add_face_elements(_FIELD_SOURCE *source, Series &entry) {
  auto take = [&](int e, const double *local) {
    entry.elements.push_back(e);
    entry.local.insert(entry.local.end(), local, local + MAX_EDGES);
  };
  if (source->type == SOURCE_SUFCUR) {
    // Only the element's own edges are written: the rest stays 0.
    surface_current_path_element_loads(source, face_elements(), [&](int e, const double *local) {
      double padded[MAX_EDGES] = {};
      std::copy(local, local + v_element_type_no_edges(v_elements[e].type), padded);
      take(e, padded);
    });
    return;
  }
  double local[MAX_EDGES];
  for (int e : face_elements())
    if (unit_element_load_of_source(source, &v_elements[e], local)) take(e, local);
}

bool driven_source(const _FIELD_SOURCE *s) { return element_source(s) || s->type == SOURCE_SUFCUR; }

void list_series() {
  if (series_state.listed) return;
  series_state.listed = true;
  bool any = false;
  if (circuit.flag == 1)
    for (int s = 0; s < circuit.no_series && !any; ++s)
      any = circuit.field_sources[s] != nullptr && driven_source(circuit.field_sources[s]);
  if (network != nullptr)
    for (const auto &e : network->elements)
      any = any || (e->type == NETWORK_FEM && e->source != nullptr && driven_source(e->source));
  if (!any) return;
  const DCCurrentSigmaLoan sigma;
  auto keep = [](Series &&entry) {
    if (entry.elements.empty()) return;
    (entry.source->type == SOURCE_SUFCUR ? series_state.paths : series_state.series).push_back(std::move(entry));
  };
  if (circuit.flag == 1)
    for (int s = 0; s < circuit.no_series; ++s) {
      _FIELD_SOURCE *source = circuit.field_sources[s];
      if (source == nullptr || !driven_source(source)) continue;
      Series entry{s, source, nullptr, {}, {}, {}, {}, {}};
      add_face_elements(source, entry);
      keep(std::move(entry));
    }
  if (network != nullptr)
    for (const auto &e : network->elements) {
      if (e->type != NETWORK_FEM || e->source == nullptr || !driven_source(e->source)) continue;
      Series entry{-1, e->source, e.get(), {}, {}, {}, {}, {}};
      add_face_elements(e->source, entry);
      keep(std::move(entry));
    }
}

// The supply unknown of voltage supply p, or null.
const _VARIABLE *unknown_of(int p) {
  const _POWER_SUPPLY &ps = circuit.power_supplies[p];
  if (ps.type != POWER_SUPPLY_VOLTAGE || ps.potential == nullptr || ps.potential->count < 1) return nullptr;
  return &ps.potential->variables[0];
}

// Visits the unknowns whose currents drive series s: visit(unknown, weight)
// (a circuit's voltage supplies: their unknowns times K[s][p]; a network's
// FEM element: the loop currents of its current).
template <class Visit> void for_each_column(const Series &s, Visit visit) {
  if (s.fem != nullptr) {
    for (const _VARIABLE &v : s.fem->current_potential) visit(v.no, v.coefficient);
    return;
  }
  for (int p = 0; p < circuit.no_power_supplies; ++p) {
    const _VARIABLE *u = unknown_of(p);
    const double k = circuit_connection(s.series, p);
    if (u != nullptr && k != 0.0) visit(u->no, u->coefficient * k);
  }
}

// Visits the edge unknowns that keep(unknown) picks among the edges of
// every element of a series: visit(unknown, value of unit current).
template <class Keep, class Visit> void for_each_edge_load(const Series &s, Keep keep, Visit visit) {
  for (size_t k = 0; k < s.elements.size(); ++k) {
    const _V_ELEMENT &v = v_elements[s.elements[k]];
    const double *local = s.local.data() + k * MAX_EDGES;
    for (int j = 0; j < v_element_type_no_edges(v.type); ++j) {
      const _POTENTIAL *p = v.edges[j]->potential;
      const double sign = edge_sign(v.edge_directions, j);
      for (int q = 0; q < potential_count(p); ++q) {
        const _VARIABLE &x = p->variables[q];
        if (x.type == A_EDGE && keep(x.no)) visit(x.no, sign * local[j] * x.coefficient * region_multi);
      }
    }
  }
}

}  // namespace

bool sliding_series_present() {
  list_series();
  return !series_state.series.empty();
}

bool sliding_face_fluxes_present() {
  list_series();
  return !series_state.series.empty() || !series_state.paths.empty();
}

bool sliding_network_fluxes_present() {
  list_series();
  for (const std::vector<Series> *list : {&series_state.series, &series_state.paths})
    for (const Series &s : *list)
      if (s.fem != nullptr) return true;
  return false;
}

void set_sliding_series_loads(int N, int added) {
  list_series();
  series_state.N = N;
  series_state.A = added;
  for (Series &s : series_state.series) {
    // Sized once: the grid unknowns keep their count over the run.
    if (static_cast<int>(s.grid.size()) != added) {
      s.grid.assign(static_cast<size_t>(added), 0.0);
      s.marked.assign(static_cast<size_t>(added), 0);
      s.support.reserve(static_cast<size_t>(added));
    }
    for (int u : s.support) {
      s.grid[static_cast<size_t>(u)] = 0.0;
      s.marked[static_cast<size_t>(u)] = 0;
    }
    s.support.clear();
    for_each_edge_load(s, [N](int no) { return no > N; }, [&](int no, double value) {
      if (no > N + added) return;
      const size_t r = static_cast<size_t>(no - N - 1);
      if (s.marked[r] == 0) {
        s.marked[r] = 1;
        s.support.push_back(no - N - 1);
      }
      s.grid[r] += value;
    });
  }
}

void sliding_series_columns(int N, int added, std::vector<std::vector<int>> &rows) {
  if (!sliding_series_present()) return;
  std::vector<int> columns;
  for (const Series &s : series_state.series) {
    columns.clear();
    for_each_column(s, [&](int no, double) { columns.push_back(no); });
    if (columns.empty()) continue;
    for_each_edge_load(s, [N](int no) { return no > N; }, [&](int no, double) {
      if (no > N + added) return;
      std::vector<int> &row = rows[static_cast<size_t>(no - N - 1)];
      for (int c : columns) {
        auto at = std::lower_bound(row.begin(), row.end(), c);
        if (at == row.end() || *at != c) row.insert(at, c);
      }
    });
  }
}

namespace {

// The position of column c in block row r (0-based grid row), or -1.
long block_position(const _SPARSE_MATRIX *M, int r, int c) {
  const _SPARSE_MATRIX *B = M->next;
  const int *heads = B->profile->row_head_pointers;
  const int *index = B->profile->index;
  const long first = heads[r] - M->no_entries, last = heads[r + 1] - M->no_entries;
  const int *at = std::lower_bound(index + first, index + last - 1, c);
  if (at == index + last - 1 || *at != c) return -1;
  return M->no_entries + (at - index);
}

}  // namespace

void add_sliding_series_coupling(_SPARSE_MATRIX *M, double factor, double upper_factor) {
  if (!sliding_series_present() || M == nullptr || M->next == nullptr) return;
  const long w = calculation.AC != 0 ? 2 : 1;
  if (std::isnan(upper_factor)) upper_factor = factor;
  for (const Series &s : series_state.series)
    for_each_column(s, [&](int no, double weight) {
      for (int r : s.support) {
        const long at = block_position(M, r, no);
        if (at < 0) {
          error_message("**** The sliding block has no place for the coupling of unknown %d to grid unknown %d. "
                        "Job stops. ****\n",
                        no, series_state.N + r + 1);
          EXIT(1);
        }
        const double load = weight * s.grid[static_cast<size_t>(r)];
        M->matrix_lower[w * at] += factor * load;
        if (M->asymmetric) M->matrix_upper[w * at] += upper_factor * load;
      }
    });
}

namespace {

// With paths, the surface-current series' path loads count as well.
template <class Pick> double flux_here(Pick pick, const double *x, bool paths) {
  // The output installs each record's edge potentials; where it samples
  // between two records, the moving side's potentials name the unknowns of
  // copies of the records placed after the first n = N + A values (unknown
  // n k + i: unknown i of copy k), the grid unknowns among them too.
  const int n = series_state.N + series_state.A;
  double sum = 0.0;
  for (const std::vector<Series> *list : {&series_state.series, &series_state.paths}) {
    if (list == &series_state.paths && !paths) continue;
    for (const Series &s : *list) {
      if (!pick(s)) continue;
      for_each_edge_load(s, [&](int no) { return n > 0 && (no - 1) % n >= series_state.N; },
                         [&](int no, double value) { sum += value * x[no - 1]; });
    }
  }
  return sum;
}

}  // namespace

double sliding_series_flux_here(int series, const double *x) {
  return flux_here([series](const Series &s) { return s.fem == nullptr && s.series == series; }, x, true);
}

double sliding_series_rate_here(int series, const double *dxdt) {
  return flux_here([series](const Series &s) { return s.fem == nullptr && s.series == series; }, dxdt, false);
}

double sliding_source_flux_here(const _FIELD_SOURCE *source, const double *x) {
  return flux_here([source](const Series &s) { return s.fem != nullptr && s.source == source; }, x, true);
}

double sliding_source_rate_here(const _FIELD_SOURCE *source, const double *xdot) {
  return flux_here([source](const Series &s) { return s.fem != nullptr && s.source == source; }, xdot, false);
}

double sliding_series_flux(int series, const double *x) {
  double sum = 0.0;
  for (const Series &s : series_state.series) {
    if (s.fem != nullptr || s.series != series) continue;
    for (int r : s.support) sum += s.grid[static_cast<size_t>(r)] * x[series_state.N + r];
  }
  return sum;
}

double sliding_supply_flux(int p, const double *x) {
  double sum = 0.0;
  for (const Series &s : series_state.series) {
    if (s.fem != nullptr) continue;
    const double k = circuit_connection(s.series, p);
    if (k != 0.0) sum += k * sliding_series_flux(s.series, x);
  }
  return sum;
}

double sliding_supply_rotor_flux(int p, const double *x) {
  double sum = 0.0;
  for (const Series &s : series_state.series) {
    if (s.fem != nullptr || s.source == nullptr || s.source->IN_ROTOR == 0) continue;
    const double k = circuit_connection(s.series, p);
    if (k != 0.0) sum += k * sliding_series_flux(s.series, x);
  }
  return sum;
}

void add_sliding_supply_loads(int p, double value, double *rhs, int values_per_unknown, double imaginary) {
  for (const Series &s : series_state.series) {
    if (s.fem != nullptr) continue;
    const double k = circuit_connection(s.series, p);
    if (k == 0.0) continue;
    for (int r : s.support) {
      const double g = k * s.grid[static_cast<size_t>(r)];
      const long at = static_cast<long>(values_per_unknown) * (series_state.N + r);
      rhs[at] += value * g;
      if (values_per_unknown == 2) rhs[at + 1] += imaginary * g;
    }
  }
}

namespace {

// The current that a network's current sources drive through FEM element e
// at time t.
double source_current(const _NETWORK_ELEMENT &e, double t) {
  double I = 0.0;
  for (const _NETWORK_DEPENDENCE &d : e.dependence_list)
    if (d.element->type == NETWORK_CPS)
      I += d.coefficient * network_source_value(d.element->evolution, t, 0) * region_parallel;
  return I;
}

}  // namespace

void add_sliding_network_loads(double t, double weight, bool static_run, double *rhs) {
  for (const Series &s : series_state.series) {
    if (s.fem == nullptr) continue;
    const double I = static_run ? s.fem->current : source_current(*s.fem, t);
    if (I == 0.0) continue;
    for (int r : s.support) rhs[series_state.N + r] += weight * I * s.grid[static_cast<size_t>(r)];
  }
}

void add_sliding_network_old_level(double *rhs, const double *x_prev, double t_old, double theta, bool old_loads) {
  for (const Series &s : series_state.series) {
    if (s.fem == nullptr) continue;
    double flux = 0.0, I = source_current(*s.fem, t_old);
    for (int r : s.support) flux += s.grid[static_cast<size_t>(r)] * x_prev[series_state.N + r];
    for (const _VARIABLE &v : s.fem->current_potential) {
      rhs[v.no - 1] -= theta * v.coefficient * flux;
      I += v.coefficient * x_prev[v.no - 1];
    }
    if (!old_loads || theta == 1.0 || I == 0.0) continue;
    for (int r : s.support) rhs[series_state.N + r] += (1.0 - theta) * I * s.grid[static_cast<size_t>(r)];
  }
}

void add_sliding_network_rotor_old_flux(double *rhs, const double *x_prev, const double *x_rotor, double theta) {
  for (const Series &s : series_state.series) {
    if (s.fem == nullptr || s.source == nullptr || s.source->IN_ROTOR == 0) continue;
    double change = 0.0;
    for (int r : s.support) {
      const size_t at = static_cast<size_t>(series_state.N + r);
      change += s.grid[static_cast<size_t>(r)] * (x_rotor[at] - x_prev[at]);
    }
    for (const _VARIABLE &v : s.fem->current_potential) rhs[v.no - 1] -= theta * v.coefficient * change;
  }
}

void add_sliding_network_AC_loads(double *rhs) {
  for (const Series &s : series_state.series) {
    if (s.fem == nullptr) continue;
    double re = 0.0, im = 0.0;
    for (const _NETWORK_DEPENDENCE &d : s.fem->dependence_list) {
      const _TIME_EVOLUTION *e = d.element->type == NETWORK_CPS ? d.element->evolution : nullptr;
      if (e == nullptr) continue;
      re += d.coefficient * e->amplitude * std::cos(e->phase) * region_parallel;
      im += d.coefficient * e->amplitude * std::sin(e->phase) * region_parallel;
    }
    for (int r : s.support) {
      const double g = s.grid[static_cast<size_t>(r)];
      rhs[2L * (series_state.N + r)] += re * g;
      rhs[2L * (series_state.N + r) + 1] += im * g;
    }
  }
}
