/*
 * Keeps the magnetic history of each integration point with a Jiles-Atherton or play-model law and
 * evaluates H, its tangent and the energy densities from it. hysteresis_memory_create lays out one
 * record per point; the evaluators find a record by element and local coordinates, turn B into the
 * material frame, follow the path from the recorded state and turn the results back. Evaluators
 * leave the history alone unless the renewal flag is set, while the move and settle functions
 * advance it. Play-model laws must be linked to their models before the memory is created, because
 * the models give the size of the state.
 */
#include "materials/hysteresis_laws.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "core/coordinate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/thread_settings.h"
#include "hysteresis/jiles_atherton.h"
#include "hysteresis/play_model_law.h"
#include "hysteresis/shape_file_reader.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/material_reader.h"
#include "materials/material_services.h"

namespace {

// A record is the start of the next path, so B and the hysteresis state must belong to the same
// point: changing one without the other makes the next path start from an inconsistent state. The
// states offset has a meaning only for play-model points; for Jiles-Atherton points it stays 0.
struct Record {
  double B[3];          // flux density of the last move or commit, material frame
  double coenergy;      // J/m3, integral of B dH along the history
  double energy;        // J/m3, integral of H dB along the history
  J_A_memory ja;        // Jiles-Atherton state
  std::size_t states;   // play model: offset of the hysteron states
};

// A run of consecutive entries in Memory::points, from first to first + count - 1, that belong to
// one element.
struct Element {
  const _V_ELEMENT *element;
  int first, count;
};

// Entry k of records belongs to entry k of points. Records refer to their hysterons by offset into
// states, not by pointer, so records and states can be copied and put back as plain vectors.
struct Memory {
  std::vector<HysteresisPoint> points;
  std::vector<Record> records;
  std::vector<double> states;
  std::vector<Element> elements;  // ascending by element address
  int renewal = 0;
  // A copy of every record's state, to go back to.
  std::vector<Record> saved_records;
  std::vector<double> saved_states;
} memory;

// Finds the element by binary search, then takes its stored point nearest to (xi, eta, zeta) in
// local coordinates, so the coordinates need not match exactly. A tie keeps the earlier point, and
// an element with one point returns it for whatever coordinates are given. An unknown element
// stops the run.
Record &record_of(const _V_ELEMENT *e, double xi, double eta, double zeta) {
  auto it = std::lower_bound(memory.elements.begin(), memory.elements.end(), e,
                             [](const Element &a, const _V_ELEMENT *b) { return std::less<>()(a.element, b); });
  if (it == memory.elements.end() || it->element != e) {
    error_message("**** The hysteresis memory holds no record of an element of the pass. Job stops. ****\n");
    EXIT(1);
  }
  int best = it->first;
  if (it->count > 1) {
    double d2min = 1e300;
    for (int k = it->first; k < it->first + it->count; ++k) {
      const HysteresisPoint &p = memory.points[k];
      const double du = p.xi - xi, dv = p.eta - eta, dw = p.zeta - zeta;
      const double d2 = du * du + dv * dv + dw * dw;
      if (d2 < d2min) d2min = d2, best = k;
    }
  }
  return memory.records[best];
}

// The law's frame at a point: the position for a cylindrical frame.
const double *frame_point(const _COORDINATE *c, const _V_ELEMENT *e, double xi, double eta, double zeta,
                          double *pos) {
  // A null result tells the frame conversions that no position is needed. Otherwise the result is
  // the caller's own pos, which must outlive its use.
  if (c == nullptr || c->type != 2) return nullptr;
  material_point_in_v_element(e, xi, eta, zeta, pos);
  return pos;
}

// ---- play model ---------------------------------------------------------------------

const PlayModel2DParameter &play_law(const _MAT_PROPERTY *m) {
  return *static_cast<const PlayModel2DParameter *>(m->magnetic->data);
}

// Moves the thread's buffers (loaded with r's states) from r.B to Bm along
// the sub-step rule. Returns H (material frame) at the end, the co-energy
// and energy densities of the path, the in-plane flux density reached and
// the last sub-step. The axes beyond the model's dimension are linear: their
// part of the densities is exact.
struct PlayMove {
  double H[3], Bc[3], dB[3], W, E;
};
// Cuts the path into n equal sub-steps and sums the co-energy by the trapezoidal rule. The caller
// must have loaded the hysterons of r into buffer t and must fetch them afterwards if the move is
// to be kept. With n = 0 the in-plane B stays at r.B, so Bc can differ from Bm.
PlayMove play_move(const PlayModel2DParameter &law, BaseModel &model, int t, const Record &r, const double *Bm) {
  const int d = model.getDimension();
  PlayMove mv{};
  double D[3], delta2 = 0.0;
  for (int k = 0; k < 3; ++k) D[k] = Bm[k] - r.B[k];
  for (int k = 0; k < d; ++k) delta2 += D[k] * D[k];
  const int n = play_model_substeps(law, std::sqrt(delta2));
  double F[3] = {0, 0, 0}, Hp[3], Bp[3];
  for (int k = 0; k < 3; ++k) mv.Bc[k] = Bp[k] = r.B[k], mv.dB[k] = n > 0 ? D[k] / n : 0.0;
  // The field at the start comes from the loaded states and serves as the left end of the first
  // trapezoid; it is also the result when there are no sub-steps.
  model.calculateF(t, mv.Bc, F);
  for (int k = 0; k < d; ++k) Hp[k] = F[k];
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < d; ++k) mv.Bc[k] += mv.dB[k];
    model.update(t, mv.Bc, F);
    double W = 0.0;
    // Example for one axis: B from 1.0 to 1.2 T and H from 100 to 150 A/m give W = 0.5 * 2.2 * 50
    // = 55 J/m3. This has to be summed before the next loop overwrites Bp and Hp.
    for (int k = 0; k < d; ++k) W += 0.5 * (Bp[k] + mv.Bc[k]) * (F[k] - Hp[k]);
    mv.W += W;
    double e = 0.0;
    for (int k = 0; k < d; ++k) e += mv.Bc[k] * F[k] - Bp[k] * Hp[k], Bp[k] = mv.Bc[k], Hp[k] = F[k];
    // The change of B.H less the co-energy leaves the energy. In the same example e = 1.2 * 150 -
    // 1.0 * 100 = 80, so E grows by 25, which is the mean H of 125 times 0.2.
    mv.E += e - W;
  }
  for (int k = 0; k < d; ++k) mv.H[k] = Hp[k];
  for (int k = d; k < 3; ++k) {
    mv.H[k] = Bm[k] / law.mu_z;
    // On a linear axis energy and co-energy are equal, so the same w goes into both sums.
    const double w = (Bm[k] * Bm[k] - r.B[k] * r.B[k]) / (2.0 * law.mu_z);
    mv.W += w, mv.E += w;
    mv.Bc[k] = Bm[k];
  }
  return mv;
}

// The result points into the shared state vector and is writable even for a const record. Use it
// only for play-model records of the memory; a record built elsewhere has to bring its own states.
double *states_of(const Record &r) { return &memory.states[r.states]; }

// Selects the play-model buffer. Outside a parallel region it is 0.
int thread_number() { return omp_in_parallel() ? omp_get_thread_num() : 0; }

}  // namespace

// ---- laws of the material table ---------------------------------------------------------

int play_model_threads() { return std::max({1, numthreads, omp_get_max_threads()}); }

void read_hysteresis_law(_MAT_PROPERTY *material) {
  _MagneticProperty *law = material->magnetic;
  if (law->type == MAGNETIC_JILES_ATHERTON) {
    read_J_A_Model(static_cast<J_A_2D_parameter *>(law->data));
    J_A_flag = 1;
  } else if (law->type == MAGNETIC_PLAY_MODEL) {
    readPlayModel(static_cast<PlayModel2DParameter *>(law->data));
    PlayModelFlag = 1;
  }
}

// Needs the shape file to have been read. A play_id without a model stops the run, so later code
// uses law.model without a test.
void link_play_model_laws() {
  for (int i = 0; i < no_mat_properties; ++i) {
    _MagneticProperty *law = mat_properties[i].magnetic;
    if (law == nullptr || law->type != MAGNETIC_PLAY_MODEL) continue;
    auto *p = static_cast<PlayModel2DParameter *>(law->data);
    p->model = find_play_model(p->play_id);
    if (p->model == nullptr) {
      fprintf(stderr, "  Error : PlayModel ID doesn't exist in shape file!\n");
      Exit(1);
    }
  }
}

// ---- memory ----------------------------------------------------------------------------

void hysteresis_memory_create(int count, const HysteresisPoint *points) {
  // Clearing first matters because the elements are appended below. It also drops a saved state,
  // which would not fit the new layout.
  hysteresis_memory_free();
  memory.points.assign(points, points + (count > 0 ? count : 0));
  memory.records.assign(memory.points.size(), Record{});
  std::size_t offset = 0;
  for (std::size_t k = 0; k < memory.points.size(); ++k) {
    const HysteresisPoint &p = memory.points[k];
    if (p.material->magnetic->type == MAGNETIC_PLAY_MODEL) {
      const BaseModel *m = play_law(p.material).model;
      // Offsets are running sums of hysterons times dimension: two points with 20 hysterons in 2
      // dimensions get offsets 0 and 40, and 80 values in total. Jiles-Atherton points in between
      // take no room.
      memory.records[k].states = offset;
      offset += static_cast<std::size_t>(m->getNumberOfHysterons()) * m->getDimension();
    }
    // A new run starts wherever the element differs from that of the point before, so the caller
    // has to list the points of an element together.
    if (k == 0 || p.element != memory.points[k - 1].element)
      memory.elements.push_back({p.element, static_cast<int>(k), 0});
    memory.elements.back().count++;
  }
  memory.states.assign(offset, 0.0);
  // record_of searches with the same std::less order, which is defined even for pointers into
  // different arrays.
  std::sort(memory.elements.begin(), memory.elements.end(),
            [](const Element &a, const Element &b) { return std::less<>()(a.element, b.element); });
  // After sorting, equal neighbours reveal an element whose points were split. Points of elements
  // A, A, B, A give the runs A(0, 2), B(2, 1) and A(3, 1); the two runs of A become neighbours and
  // the job stops, since record_of would see only one of them.
  for (std::size_t k = 1; k < memory.elements.size(); ++k)
    if (memory.elements[k].element == memory.elements[k - 1].element) {
      error_message("**** The points of an element of the hysteresis memory are not consecutive. Job stops. ****\n");
      EXIT(1);
    }
}

// The renewal flag is not reset here.
void hysteresis_memory_free() {
  memory.points.clear();
  memory.records.clear();
  memory.states.clear();
  memory.elements.clear();
  memory.saved_records.clear();
  memory.saved_states.clear();
}

// There is one level of saving: a second call replaces the first copy.
void hysteresis_memory_save() {
  memory.saved_records = memory.records;
  memory.saved_states = memory.states;
}

void hysteresis_memory_restore() {
  // The sizes differ if nothing was saved since a non-empty memory was created. The saved copy
  // survives a restore, so the same state can be restored repeatedly, for instance for several
  // trials from one starting point.
  if (memory.saved_records.size() != memory.records.size() || memory.saved_states.size() != memory.states.size()) {
    error_message("**** The hysteresis memory has no saved state to go back to. Job stops. ****\n");
    EXIT(1);
  }
  memory.records = memory.saved_records;
  memory.states = memory.saved_states;
}

int hysteresis_memory_count() { return static_cast<int>(memory.records.size()); }
const HysteresisPoint *hysteresis_memory_points() { return memory.points.data(); }
void set_hysteresis_renewal(int on) { memory.renewal = on; }
int hysteresis_renewal() { return memory.renewal; }

void hysteresis_memory_energies(int k, double *coenergy, double *energy) {
  *coenergy = memory.records[k].coenergy;
  *energy = memory.records[k].energy;
}

namespace {

// Moves record k to the flux density B (global components) with the play
// model's buffers of thread t, adds the densities of the path and returns
// H and B reached (material frame).
void move_record(int k, const double *B, int t, double *H, double *Bm) {
  const HysteresisPoint &p = memory.points[k];
  Record &r = memory.records[k];
  double pos[3];
  if (p.material->magnetic->type == MAGNETIC_JILES_ATHERTON) {
    const auto &law = *static_cast<const J_A_2D_parameter *>(p.material->magnetic->data);
    local_vector(law.coordinate, B, Bm, frame_point(law.coordinate, p.element, p.xi, p.eta, p.zeta, pos));
    double w, e;
    // This call moves r.ja itself to the new point, unlike J_A_H_and_energy, which hands over a
    // copy.
    J_A_local_H_and_energy(law, r.ja, Bm, H, &w, &e);
    r.coenergy += w, r.energy += e;
    for (int c = 0; c < 3; ++c) r.B[c] = Bm[c];
    return;
  }
  const PlayModel2DParameter &law = play_law(p.material);
  local_vector(law.coordinate, B, Bm, frame_point(law.coordinate, p.element, p.xi, p.eta, p.zeta, pos));
  BaseModel &model = *law.model;
  // The model object holds only a working copy of the hysterons per thread. The load, the move and
  // the store back must stay together, without another point using buffer t in between.
  model.setHysterons(t, states_of(r));
  const PlayMove mv = play_move(law, model, t, r, Bm);
  model.getHysterons(t, states_of(r));
  // The record takes the B that was reached, not the one asked for, so that it still matches the
  // stored hysterons when play_move made no sub-step.
  for (int c = 0; c < 3; ++c) r.B[c] = Bm[c] = mv.Bc[c], H[c] = mv.H[c];
  r.coenergy += mv.W, r.energy += mv.E;
}

}  // namespace

// Works with buffer 0 whichever thread calls, so play-model points have to be moved one at a time.
void hysteresis_memory_move(int k, const double *B) {
  double H[3], Bm[3];
  move_record(k, B, 0, H, Bm);
}

// Restarts point k from the demagnetized state and walks it round the N samples of B until H
// repeats. B and previous each hold 3 * N values. The contents of previous on entry do not matter,
// since the first period is not tested against them; on return it holds H in the material frame
// for each sample.
void hysteresis_memory_settle(int k, int N, const double *B, double *previous) {
  if (N < 1) return;
  Record &r = memory.records[k];
  const HysteresisPoint &p = memory.points[k];
  r.ja = J_A_memory{};
  r.B[0] = r.B[1] = r.B[2] = 0.0;
  if (p.material->magnetic->type == MAGNETIC_PLAY_MODEL) {
    const BaseModel &m = *play_law(p.material).model;
    double *s = states_of(r);
    for (long i = 0, n = static_cast<long>(m.getNumberOfHysterons()) * m.getDimension(); i < n; ++i) s[i] = 0.0;
  }
  const int t = thread_number();
  constexpr int MAX_PERIODS = 100;
  double H[3] = {0, 0, 0}, Bm[3] = {0, 0, 0};
  for (int period = 0; period < MAX_PERIODS; ++period) {
    double change = 0.0, size = 0.0;
    // Samples 1 .. N - 1, then 0: a period ends at the first sample.
    for (int i = 1; i <= N; ++i) {
      // For N = 4 the order is 1, 2, 3, 0. Bm, H and the record therefore stand at sample 0 when
      // the loop ends, which the densities below rely on.
      const int j = i % N;
      move_record(k, &B[3 * j], t, H, Bm);
      for (int c = 0; c < 3; ++c) {
        double &q = previous[3 * j + c];
        change = std::max(change, std::fabs(H[c] - q));
        size = std::max(size, std::fabs(H[c]));
        q = H[c];
      }
    }
    // The largest change of a component of H is compared with the largest component: with a peak
    // of 1000 A/m it must not exceed 1e-6 A/m. If H stays zero, 0 <= 0 ends the loop too. After
    // MAX_PERIODS the last state is kept without a message.
    if (period > 0 && change <= 1e-9 * size) break;
  }
  // The densities of the settled point: energy and co-energy B.H / 2 at
  // the first sample, gathered along the loop from there on.
  const double bh = Bm[0] * H[0] + Bm[1] * H[1] + Bm[2] * H[2];
  // Replaces what move_record summed up during the walk. The two densities now add up to B.H, and
  // play_move preserves that balance because its W and E together equal the change of B.H.
  r.coenergy = r.energy = 0.5 * bh;
}

// ---- the solution record of the play-model state ------------------------------------------

_FFILE *ffile_playmodel_solutions = nullptr;

// Writes the step and the number of play-model points, then for each such point its hysteron count
// and dimension, B, a block of zeros, the two densities and the states. A point with 20 hysterons
// in 2 dimensions has 8 + 24 + 16 + 16 + 320 = 384 bytes of data. file_solutions_read_playModels2
// must follow any change of this order.
void file_solutions_write_playModels(_FFILE *file, int step) {
  int32_t count = 0;
  for (const HysteresisPoint &p : memory.points) count += p.material->magnetic->type == MAGNETIC_PLAY_MODEL;
  const int32_t h[2] = {step, count};
  blocked_write(h, sizeof(int32_t), 2, file);
  for (std::size_t k = 0; k < memory.points.size(); ++k) {
    const HysteresisPoint &p = memory.points[k];
    if (p.material->magnetic->type != MAGNETIC_PLAY_MODEL) continue;
    const BaseModel &m = *play_law(p.material).model;
    const Record &r = memory.records[k];
    const int32_t nd[2] = {m.getNumberOfHysterons(), m.getDimension()};
    const double zeros[3] = {0, 0, 0}, energies[2] = {r.coenergy, r.energy};
    blocked_write(nd, sizeof(int32_t), 2, file);
    blocked_write(r.B, sizeof(double), 3, file);
    blocked_write(zeros, sizeof(double), static_cast<unsigned long>(nd[1]), file);
    blocked_write(energies, sizeof(double), 2, file);
    blocked_write(states_of(r), sizeof(double), static_cast<unsigned long>(nd[0]) * nd[1], file);
  }
}

namespace {
[[noreturn]] void bad_state_file(_FFILE *file, const char *what) {
  error_message("**** file %s: %s. Job stops. ****\n", file->name, what);
  EXIT(1);
}
void read_piece(_FFILE *file, void *data, unsigned long size, unsigned long count) {
  if (blocked_read(data, size, count, file) == 0) bad_state_file(file, "it ends before its last record");
}
}  // namespace

// Fills the play-model records from a file written in the order above. The memory must already
// exist with its points in the same order, because the file carries no element or coordinates to
// match them by. The step number is read but not used.
int file_solutions_read_playModels2(_FFILE *file) {
  int32_t head[2];
  read_piece(file, head, sizeof(int32_t), 2);
  int32_t count = 0;
  for (const HysteresisPoint &p : memory.points) count += p.material->magnetic->type == MAGNETIC_PLAY_MODEL;
  if (head[1] != count) bad_state_file(file, "its count of play-model points differs from the mesh's");
  for (std::size_t k = 0; k < memory.points.size(); ++k) {
    const HysteresisPoint &p = memory.points[k];
    if (p.material->magnetic->type != MAGNETIC_PLAY_MODEL) continue;
    const BaseModel &m = *play_law(p.material).model;
    Record &r = memory.records[k];
    int32_t nd[2];
    read_piece(file, nd, sizeof(int32_t), 2);
    // Checked before nd is used as a length, so the reads below match the room reserved for this
    // record.
    if (nd[0] != m.getNumberOfHysterons() || nd[1] != m.getDimension())
      bad_state_file(file, "a record's hysterons differ from its material's play model");
    double values[3], energies[2];
    read_piece(file, r.B, sizeof(double), 3);
    // Steps over the block that the writer fills with zeros; the values are dropped.
    read_piece(file, values, sizeof(double), static_cast<unsigned long>(nd[1]));
    read_piece(file, energies, sizeof(double), 2);
    r.coenergy = energies[0], r.energy = energies[1];
    read_piece(file, states_of(r), sizeof(double), static_cast<unsigned long>(nd[0]) * nd[1]);
  }
  return 1;
}

// ---- evaluators --------------------------------------------------------------------------

void J_A_H_and_dHdB(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                    double eta, double zeta, double *H, double dHdB[3][3]) {
  const auto &law = *static_cast<const J_A_2D_parameter *>(material->magnetic->data);
  Record &r = record_of(element, xi, eta, zeta);
  double pos[3], b[3], h[3], T[3][3];
  const double *where = frame_point(law.coordinate, element, xi, eta, zeta, pos);
  local_vector(law.coordinate, B, b, where);
  // The renewal flag decides whether this evaluation moves r.ja or only looks ahead from it.
  J_A_local_H_and_dHdB(law, r.ja, b, memory.renewal != 0, matrix_asymmetry != 0, h, T);
  // Keeps B in step with the renewed state. The energy densities are not advanced by a renewal,
  // here or in the play model; that is left to move_record.
  if (memory.renewal != 0) r.B[0] = r.ja.B_x, r.B[1] = r.ja.B_y, r.B[2] = b[2];
  global_vector(law.coordinate, h, H, where);
  global_matrix(law.coordinate, T, dHdB, where);
}

void J_A_H_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                      double eta, double zeta, double *H, double *coenergy, double *energy) {
  const auto &law = *static_cast<const J_A_2D_parameter *>(material->magnetic->data);
  const Record &r = record_of(element, xi, eta, zeta);
  double pos[3], b[3], h[3], w, e;
  const double *where = frame_point(law.coordinate, element, xi, eta, zeta, pos);
  local_vector(law.coordinate, B, b, where);
  J_A_memory q = r.ja;  // the memory is moved by the replay alone
  J_A_local_H_and_energy(law, q, b, h, &w, &e);
  global_vector(law.coordinate, h, H, where);
  *coenergy = r.coenergy + w;
  // The caller may pass a null energy when only the co-energy is wanted; coenergy is written
  // without a test.
  if (energy != nullptr) *energy = r.energy + e;
}

namespace {

// H (material frame) and the tangent (material frame, symmetrised unless
// the matrix is asymmetric) of a play-model point at Bm (material frame),
// from the record r whose hysteron states are at `states`; with commit, r
// and its states take the point reached.
void play_point_H_and_dHdB(const PlayModel2DParameter &law, int t, Record &r, double *states, const double *Bm,
                           bool commit, double *H, double M[3][3]) {
  BaseModel &model = *law.model;
  const int d = model.getDimension();
  model.setHysterons(t, states);
  PlayMove mv = play_move(law, model, t, r, Bm);
  // Stored before the derivative is evaluated, so the record takes the state at the end of the
  // sub-steps and not one probed beyond it.
  if (commit) {
    for (int k = 0; k < 3; ++k) r.B[k] = mv.Bc[k];
    model.getHysterons(t, states);
  }
  // The tangent one sub-step beyond the point reached (at the stored point
  // when nothing moved); the states stay where the sub-steps left them.
  double Xt[3], T[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, F[3] = {mv.H[0], mv.H[1], mv.H[2]};
  // Going from 1.0 to 1.2 T in 4 sub-steps gives dB = 0.05 and a tangent taken at 1.25 T, on the
  // branch along which B is moving.
  for (int k = 0; k < d; ++k) Xt[k] = mv.Bc[k] + mv.dB[k];
  model.updateDerivative(t, Xt, F, T);
  // Axes beyond the model's dimension have 1 / mu_z on the diagonal and no coupling to the others.
  // This matches the linear H that play_move gives them.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = i < d && j < d ? T[i][j] : (i == j ? 1.0 / law.mu_z : 0.0);
  // Each off-diagonal pair is replaced by its mean: 10 and 14 both become 12.
  if (matrix_asymmetry == 0)
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j) M[i][j] = M[j][i] = 0.5 * (M[i][j] + M[j][i]);
  for (int k = 0; k < 3; ++k) H[k] = mv.H[k];
}

}  // namespace

void playModelH_and_dHdB(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                         double eta, double zeta, double *H, double dHdB[3][3]) {
  const PlayModel2DParameter &law = play_law(material);
  Record &r = record_of(element, xi, eta, zeta);
  double pos[3], Bm[3], Hm[3], M[3][3];
  const double *where = frame_point(law.coordinate, element, xi, eta, zeta, pos);
  local_vector(law.coordinate, B, Bm, where);
  // With renewal on, the record and its hysterons move to this B, so a second call starts from
  // there; with it off, repeated calls start from the same state.
  play_point_H_and_dHdB(law, thread_number(), r, states_of(r), Bm, memory.renewal != 0, Hm, M);
  global_vector(law.coordinate, Hm, H, where);
  global_matrix(law.coordinate, M, dHdB, where);
}

bool hysteresis_law(const _MAT_PROPERTY *material) {
  const _MagneticProperty *law = material != nullptr ? material->magnetic : nullptr;
  return law != nullptr && (law->type == MAGNETIC_JILES_ATHERTON || law->type == MAGNETIC_PLAY_MODEL);
}

// Gives H and the tangent over a closed path of N samples without touching the shared memory. H
// receives 3 * N values and G 9 * N, both in global axes. Threads working at the same time need a
// scratch of their own.
void hysteresis_periodic_response(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi, double eta,
                                  double zeta, int N, const double *B, double *H, double *G,
                                  std::vector<double> &scratch) {
  if (N < 1) return;
  const bool ja = material->magnetic->type == MAGNETIC_JILES_ATHERTON;
  const _COORDINATE *c = ja ? static_cast<const J_A_2D_parameter *>(material->magnetic->data)->coordinate
                            : play_law(material).coordinate;
  double pos[3];
  const double *where = frame_point(c, element, xi, eta, zeta, pos);
  // A demagnetized point of its own, walked round the closed path until a
  // period repeats the one before.
  // The scratch holds the field of the previous period, then the hysteron
  // states; once large enough it is reused without allocation.
  Record r{};
  std::size_t count = 0;
  if (!ja) {
    const BaseModel &m = *play_law(material).model;
    count = static_cast<std::size_t>(m.getNumberOfHysterons()) * m.getDimension();
  }
  // The zeros serve as the demagnetized hysteron states as well as the initial previous field. N =
  // 100 with 20 hysterons in 2 dimensions takes 300 + 40 values.
  scratch.assign(3 * static_cast<std::size_t>(N) + count, 0.0);
  double *previous = scratch.data(), *states = previous + 3 * static_cast<std::size_t>(N);
  const int t = thread_number();
  constexpr int MAX_PERIODS = 100;
  for (int period = 0; period < MAX_PERIODS; ++period) {
    double change = 0.0, size = 0.0;
    for (int j = 0; j < N; ++j) {
      double b[3], h[3], T[3][3], Hg[3], Gg[3][3];
      local_vector(c, &B[3 * j], b, where);
      if (ja)
        J_A_local_H_and_dHdB(*static_cast<const J_A_2D_parameter *>(material->magnetic->data), r.ja, b, true,
                             matrix_asymmetry != 0, h, T);
      else
        play_point_H_and_dHdB(play_law(material), t, r, states, b, true, h, T);
      global_vector(c, h, Hg, where);
      global_matrix(c, T, Gg, where);
      for (int k = 0; k < 3; ++k) {
        double &p = previous[3 * static_cast<std::size_t>(j) + k];
        change = std::max(change, std::fabs(Hg[k] - p));
        size = std::max(size, std::fabs(Hg[k]));
        p = H[3 * j + k] = Hg[k];
        // Row k, column l of sample j holds the derivative of H component k with respect to B
        // component l.
        for (int l = 0; l < 3; ++l) G[9 * j + 3 * k + l] = Gg[k][l];
      }
    }
    // Every period overwrites H and G, so the caller gets those of the last one walked. This also
    // holds when the limit is reached before the field repeats.
    if (period > 0 && change <= 1e-9 * size) break;
  }
}

void playModelH_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                           double eta, double zeta, double *H, double *coenergy, double *energy) {
  const PlayModel2DParameter &law = play_law(material);
  BaseModel &model = *law.model;
  const Record &r = record_of(element, xi, eta, zeta);
  const int t = thread_number();
  double pos[3], Bm[3];
  const double *where = frame_point(law.coordinate, element, xi, eta, zeta, pos);
  local_vector(law.coordinate, B, Bm, where);
  // The hysterons are loaded but not fetched back, so the path is followed in the thread's buffer
  // alone and the record stays as it was.
  model.setHysterons(t, states_of(r));
  const PlayMove mv = play_move(law, model, t, r, Bm);
  global_vector(law.coordinate, mv.H, H, where);
  *coenergy = r.coenergy + mv.W;
  if (energy != nullptr) *energy = r.energy + mv.E;
}

// Only H depends on the material here: the tangent is discarded and nu is the same constant on the
// three axes. The call goes through the law's own tangent evaluator, so if that is one of those
// above, it also moves the record while renewal is on.
void hysteresis_H_and_nu(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                         double eta, double zeta, double *H, double *nu) {
  double T[3][3];
  material->magnetic->H_and_dHdB(material, B, element, xi, eta, zeta, H, T);
  nu[0] = nu[1] = nu[2] = INV_MU0;
}
