// A small hand-made system for the time loop: "system_matrices" with a full
// lower profile and the h and c blocks, field sources with wave-form time
// functions, and fake solution-file and JSON services that record what the
// loop hands them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/solve_phase_services.h"
#include "analysis/transient_calculation.h"
#include "assembly/run_system.h"
#include "assembly/step_matrices.h"
#include "assembly/system_matrices.h"
#include "core/blocked_read_write.h"
#include "core/files.h"
#include "dofs/potentials_file.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_steps.h"
#include "input/solver_controls.h"
#include "input/time_controls.h"
#include "dofs/mesh_reduction.h"
#include "mesh/meshed_model.h"
#include "mesh_io/mesh_data_file.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"
#include "test_support.h"

namespace qvloop {

struct StepRecord {
  int step;
  double time;
  std::vector<double> x;
};

// What the fake services saw.
struct Recorded {
  std::vector<StepRecord> records;
  std::vector<std::vector<bool>> converged;
  std::vector<std::vector<int>> iterations;
  std::vector<std::vector<double>> residuals;
  int heads = 0;
  std::vector<std::pair<int, int>> periodic_reads;  // (step of the loop, step read)
};
inline Recorded recorded;

inline int fake_initial_solution(int n, double &, double *x) {
  for (int i = 0; i < n; i++) x[i] = 0.0;
  recorded.heads++;
  return 0;
}
inline void fake_write(int step, double time, int count, double *x, _FFILE *) {
  recorded.records.push_back({step, time, std::vector<double>(x, x + count)});
}
// Step records on the periodic files themselves (int32 step, float64 time, values).
inline void file_write(int step, double time, int count, double *x, _FFILE *file) {
  if (file == ffile_solutions) return fake_write(step, time, count, x, file);
  int32_t s = step;
  fwrite(&s, 4, 1, file->fp);
  fwrite(&time, 8, 1, file->fp);
  fwrite(x, 8, (size_t)count, file->fp);
}
inline int file_read(int *step, double *time, int count, double *x, _FFILE *file) {
  int32_t s;
  if (fread(&s, 4, 1, file->fp) != 1) return 0;
  if (fread(time, 8, 1, file->fp) != 1 || fread(x, 8, (size_t)count, file->fp) != (size_t)count) return 0;
  *step = s;
  recorded.periodic_reads.push_back({time_controls.step, s});
  return 1;
}
inline int fake_json_b(const char *, const char *, std::vector<bool> *v) {
  recorded.converged.push_back(*v);
  return 1;
}
inline int fake_json_i(const char *, const char *, std::vector<int> *v) {
  recorded.iterations.push_back(*v);
  return 1;
}
inline int fake_json_d(const char *, const char *, std::vector<double> *v) {
  recorded.residuals.push_back(*v);
  return 1;
}

// f(t) = c0 + c1 t + c3 sin(2 pi t / period).
struct Wave {
  double c0 = 0, c1 = 0, c3 = 0, period = 1;
};

class TimeLoopTest : public ::testing::Test {
 protected:
  qvtest::RunDirectory run;
  _CG_ITERATION controls{};
  std::vector<_WAVE_FORM> waves;
  std::vector<_TIME_EVOLUTION> evolutions;
  std::vector<_FIELD_SOURCE> sources;
  std::vector<_FIELD_SOURCE *> source_pointers;
  std::vector<SPARSE_VECTOR> loads;
  std::vector<std::vector<int>> load_index;
  std::vector<std::vector<double>> load_values;
  std::vector<_TIME_SEGMENT> segments;
  _SOLVE_PHASE_SERVICES saved_services = solve_phase_services;

  void SetUp() override {
    ffile_open(ffile_print_out, "w");
    recorded = Recorded{};
    controls = _CG_ITERATION{};
    controls.ICCG_CONV = 1e-14;
    controls.DIV_FACTOR = 10.0;
    controls.DIV_ITERATIONS = 100000;
    controls.scaling = 1;
    controls.renew_rhs_norm = 1;
    controls.accel_factor = 1.0;
    controls.SOLVER = 0;
    cg_iteration = &controls;
    non_linear_iteration = nullptr;
    numthreads = numBlockICCG = 1;
    parallel_type = parallelFlag = 0;
    calculation = CALCULATION{};
    Direct_Current = Phi_option = 0;
    matrix_asymmetry = 0;
    initial_solution_no = -1;
    initial_solution_type = 0;
    job_task = _JOB_TASK{1, 1, 1, 0};
    multi_output_steps = _MULTI_OUTPUT_STEPS{};
    time_controls = TIME_CONTROLS{};
    solve_phase_services = _SOLVE_PHASE_SERVICES{};
    solve_phase_services.set_initial_solution2 = fake_initial_solution;
    solve_phase_services.file_solutions_write_1 = fake_write;
    solve_phase_services.json_iccg_converge = fake_json_b;
    solve_phase_services.json_iccg_iteration = fake_json_i;
    solve_phase_services.json_iccg_residual = fake_json_d;
    field_sources.no_field_sources = 0;
    field_sources.data = nullptr;
    // Room enough that the addresses of sources, loads and waves stay put.
    waves.reserve(16);
    evolutions.reserve(16);
    sources.reserve(16);
    loads.reserve(16);
    load_index.reserve(16);
    load_values.reserve(16);
  }
  void TearDown() override {
    field_sources.no_field_sources = 0;
    field_sources.data = nullptr;
    time_controls = TIME_CONTROLS{};
    solve_phase_services = saved_services;
    cg_iteration = nullptr;
    calculation = CALCULATION{};
    theta_method_theta = 1.0;
    data_compressed = 0;
    global_model = nullptr;
    ffile_close(ffile_print_out);
  }

  // Writes "system_matrices": full lower profile of n rows, then h and c
  // given as dense symmetric row-major n x n matrices.
  void write_system(int n, const std::vector<double> &h, const std::vector<double> &c) {
    std::vector<int32_t> rp(n + 1), index;
    std::vector<double> hv, cv;
    for (int i = 0; i < n; i++) {
      rp[i] = (int32_t)index.size();
      for (int j = 0; j <= i; j++) {
        index.push_back(j + 1);
        hv.push_back(h[i * n + j]);
        cv.push_back(c[i * n + j]);
      }
    }
    rp[n] = (int32_t)index.size();
    const int32_t head[2] = {n, (int32_t)index.size()};
    ffile_open(ffile_system_matrices, "w");
    blocked_write(head, sizeof(int32_t), 2, ffile_system_matrices);
    blocked_write(rp.data(), sizeof(int32_t), rp.size(), ffile_system_matrices);
    blocked_write(index.data(), sizeof(int32_t), index.size(), ffile_system_matrices);
    blocked_write(hv.data(), sizeof(double), hv.size(), ffile_system_matrices);
    blocked_write(cv.data(), sizeof(double), cv.size(), ffile_system_matrices);
    ffile_close(ffile_system_matrices);
    no_unknowns = n;
    write_meshless_run_files(n);
  }

  // A system on an empty mesh model: "mesh_data" holds the heads and the
  // map of variables "potentials" only its counts, so that the solve's
  // reduction of the mesh keeps nothing and the system stays as written.
  void write_meshless_run_files(int n) {
    static _MESHED_MODEL empty;
    empty = _MESHED_MODEL{};
    global_model = &empty;
    nodes = nullptr;
    edges = nullptr;
    v_elements = nullptr;
    s_elements = input_s_elements = nullptr;
    no_nodes = no_edges = no_v_elements = no_s_elements = no_input_s_elements = 0;
    // File head, model head (all counts 0), boundary-element count 0.
    std::vector<char> head(MESH_FILE_HEADER_BYTES + MESH_MODEL_HEADER_BYTES + 4, 0);
    ffile_open(ffile_mesh_data, "w");
    fwrite(head.data(), 1, head.size(), ffile_mesh_data->fp);
    ffile_close(ffile_mesh_data);
    const int32_t map[6] = {n, n, 0, 0, 0, MAP_TAG_END};
    ffile_open(ffile_potentials, "w");
    fwrite(map, sizeof(int32_t), 6, ffile_potentials->fp);
    ffile_close(ffile_potentials);
  }

  // One source of the given type with a dense load (zeros left out) scaled by the wave.
  void add_source(int type, const std::vector<double> &load, const Wave &w, short in_circuit = 0) {
    load_index.emplace_back();
    load_values.emplace_back();
    for (int i = 0; i < (int)load.size(); i++)
      if (load[i] != 0.0) {
        load_index.back().push_back(i);
        load_values.back().push_back(load[i]);
      }
    loads.push_back({(int)load_index.back().size(), load_index.back().data(), load_values.back().data()});
    _WAVE_FORM form{};
    form.C0 = w.c0;
    form.C1 = w.c1;
    form.C3 = w.c3;
    form.TCYCLE = w.period;
    form.TEXP = 1.0;
    waves.push_back(form);
    _TIME_EVOLUTION e{};
    e.type = TIME_EVOLUTION_WAVE_FORM;
    e.form.wave_form = &waves.back();
    evolutions.push_back(e);
    _FIELD_SOURCE s{};
    s.type = type;
    s.time_evolution = &evolutions.back();
    s.load_vector = &loads.back();
    s.in_circuit = in_circuit;
    sources.push_back(s);
    source_pointers.clear();
    for (auto &x : sources) source_pointers.push_back(&x);
    field_sources.no_field_sources = (int)sources.size();
    field_sources.data = source_pointers.data();
  }

  // Time segments (steps, dt) from initial time t0.
  void set_segments(double t0, const std::vector<std::pair<int, double>> &list) {
    segments.clear();
    for (auto &p : list) segments.push_back({p.first, p.second});
    time_controls.NO_DATA = (int)segments.size();
    time_controls.segments = segments.data();
    time_controls.INITIAL_TIME = t0;
    time_controls.TIME_DIFF = 1;
  }

  void transient(double theta) {
    calculation.TRANSIENT = 1;
    theta_method_theta = theta;
  }
  void static_run() {
    calculation.STATIC = 1;
    theta_method_theta = 1.0;
    make_r_t_matrices();
    // The reader of the step matrix remembers over the whole process that it
    // loaded once; a fresh system of a later run in the same test must load again.
    matricesChanged = 1;
  }
};

// Solves the dense n x n system a x = b by Gaussian elimination with pivoting.
inline std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b) {
  const int n = (int)b.size();
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    for (int j = 0; j < n; j++) std::swap(a[k * n + j], a[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; i++) {
      const double f = a[i * n + k] / a[k * n + k];
      for (int j = k; j < n; j++) a[i * n + j] -= f * a[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; i--) {
    double s = b[i];
    for (int j = i + 1; j < n; j++) s -= a[i * n + j] * x[j];
    x[i] = s / a[i * n + i];
  }
  return x;
}

}  // namespace qvloop
