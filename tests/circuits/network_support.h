// Fixture of the network tests: a scratch run directory, a NETWORK block read
// from text, time functions made by hand, and a small dense stepper that
// drives the network's own step-matrix and right-hand-side terms.
#pragma once
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "circuits/network.h"
#include "circuits/network_equations.h"
#include "circuits/network_input.h"
#include "circuits/network_results.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/solver_controls.h"
#include "sources/source_settings.h"
#include "sources/time_evolutions.h"
#include "test_support.h"

namespace network_test {

// A dense symmetric complex matrix that takes the network's terms.
class DenseSink : public NetworkMatrixSink {
 public:
  // The entries start at zero because the vector value-initialises them, so a fresh sink holds
  // nothing but the terms added to it.
  explicit DenseSink(int n) : n_(n), a_(static_cast<size_t>(n) * n) {}
  // Each potential is a list of unknown numbers with coefficients. With p = x1 - x2 passed as both
  // arguments and a value of 3, entries (1,1) and (2,2) gain 3 while (1,2) and (2,1) gain -3.
  void add(const NetworkPotential &p, const NetworkPotential &q, double re, double im) override {
    const std::complex<double> v(re, im);
    // Identity is decided by address, not by content. The double loop over one potential already
    // visits (i,j) and (j,i), so mirroring it as below would count the term twice.
    if (&p == &q) {
      for (const _VARIABLE &a : p)
        for (const _VARIABLE &b : p) at(a.no, b.no) += v * a.coefficient * b.coefficient;
      return;
    }
    for (const _VARIABLE &a : p)
      for (const _VARIABLE &b : q) {
        // Both mirrored entries are written to keep the matrix symmetric; an unknown found in both
        // lists gets the value twice on its diagonal.
        at(a.no, b.no) += v * a.coefficient * b.coefficient;
        at(b.no, a.no) += v * a.coefficient * b.coefficient;
      }
  }
  void add_load(const NetworkPotential &, const _FIELD_SOURCE *, double, double) override {
    ADD_FAILURE() << "no field sources in these networks";
  }
  // Unknown numbers run from 1 to n, while the storage is row by row from 0: with n = 3, at(2, 1)
  // is element 3.
  std::complex<double> &at(int i, int j) { return a_[static_cast<size_t>(i - 1) * n_ + (j - 1)]; }
  // Solves A x = b (Gaussian elimination with partial pivoting).
  std::vector<std::complex<double>> solve(std::vector<std::complex<double>> b) const {
    std::vector<std::complex<double>> a = a_;
    const int n = n_;
    for (int k = 0; k < n; k++) {
      int p = k;
      for (int i = k + 1; i < n; i++)
        if (std::abs(a[i * n + k]) > std::abs(a[p * n + k])) p = i;
      // A failed expectation does not leave the function, so after a zero pivot the division below
      // still runs and the result is meaningless.
      EXPECT_GT(std::abs(a[p * n + k]), 0.0) << "singular at " << k;
      for (int j = 0; j < n; j++) std::swap(a[k * n + j], a[p * n + j]);
      std::swap(b[k], b[p]);
      for (int i = k + 1; i < n; i++) {
        // The factor is taken by value first, because the inner loop overwrites a[i * n + k] in
        // its first pass.
        const auto f = a[i * n + k] / a[k * n + k];
        for (int j = k; j < n; j++) a[i * n + j] -= f * a[k * n + j];
        b[i] -= f * b[k];
      }
    }
    for (int k = n - 1; k >= 0; k--) {
      auto s = b[k];
      for (int j = k + 1; j < n; j++) s -= a[k * n + j] * b[j];
      b[k] = s / a[k * n + k];
    }
    return b;
  }
  std::vector<double> solve_real(const std::vector<double> &b) const {
    std::vector<std::complex<double>> c(b.begin(), b.end());
    std::vector<double> x;
    for (auto v : solve(c)) x.push_back(v.real());
    return x;
  }
  int size() const { return n_; }

 private:
  int n_;
  std::vector<std::complex<double>> a_;
};

class NetworkCase : public ::testing::Test {
 public:
  // The network code works with these globals, so each test starts from the same settings whatever
  // ran before.
  NetworkCase() {
    calculation = {};
    theta_method_theta = 0.5;
    theta_network = 0.5;
    region_parallel = 1.0;
  }
  ~NetworkCase() override {
    free_network();
    // Networks built by calls do not open an input file, so the handle may still be null here.
    if (ffile_control_input && ffile_control_input->fp) ffile_close(ffile_control_input);
    calculation = {};
  }

  // Reads a NETWORK block (the cards after the keyword card, END included).
  void Read(const std::string &text) {
    qvtest::write_text(run_.path("input"), text);
    ASSERT_NE(ffile_open(ffile_control_input, "r"), nullptr);
    read_network_data();
  }

  // A time function f(t) = c0 + c3 sin(2 pi t / cycle), and its AC phasor.
  _TIME_EVOLUTION *Wave(double c0, double c3 = 0.0, double cycle = 1.0) {
    // Heap allocation keeps the returned pointers valid while the vectors grow.
    waves_.push_back(std::make_unique<_WAVE_FORM>());
    _WAVE_FORM &w = *waves_.back();
    w = {};
    w.C0 = c0;
    w.C3 = c3;
    w.TCYCLE = cycle;
    w.TEXP = 1.0;
    evolutions_.push_back(std::make_unique<_TIME_EVOLUTION>());
    _TIME_EVOLUTION &e = *evolutions_.back();
    e = {};
    e.type = TIME_EVOLUTION_WAVE_FORM;
    e.form.wave_form = &w;
    return &e;
  }
  _TIME_EVOLUTION *Phasor(double amplitude, double phase) {
    _TIME_EVOLUTION *e = Wave(0.0);
    e->amplitude = amplitude;
    e->phase = phase;
    return e;
  }
  void Drive(int id, _TIME_EVOLUTION *e) { get_network_element_with_ID(id)->evolution = e; }
  _NETWORK_ELEMENT *E(int id) { return get_network_element_with_ID(id); }

  std::string Check() const { return run_.check_text(); }
  std::string Output() const { return run_.dir(); }

 protected:
  qvtest::RunDirectory run_;
  std::vector<std::unique_ptr<_WAVE_FORM>> waves_;
  std::vector<std::unique_ptr<_TIME_EVOLUTION>> evolutions_;
};

// Steps a network alone by the theta method through its own terms; Newton
// iterations for nonlinear elements.
class Stepper {
 public:
  // The network must already be read or built. Unknowns are numbered after construction, and x_
  // must have its size before its pointer is passed on.
  explicit Stepper(double t0) : t_(t0), t0_(t0) {
    construct_network(nullptr, false);
    n_ = define_unknowns_to_network(0, false);
    x_.assign(n_, 0.0);
    set_initial_solution_of_network(x_.data());
    network_element_currents(t_, x_.data(), false);
  }
  int unknowns() const { return n_; }
  double time() const { return t_; }
  const std::vector<double> &x() const { return x_; }

  // x_ keeps the old solution until the end, since the right-hand side and xdot both need it.
  void step(double dt) {
    const double t_new = t_ + dt;
    DenseSink T(n_);
    assemble_t_matrix_by_network(T, dt);
    // With both thetas at 0.5 and dt = 0.1 the factor is -0.025.
    const double factor = -theta_method_theta * theta_network * dt;
    if (network->time_dependent) assemble_time_dependent_matrix_by_network(T, t_new, factor);
    std::vector<double> rhs(n_, 0.0);
    RHS_vector_by_network(rhs.data(), x_.data(), t_, dt, t0_);
    post_RHS_vector_by_network(rhs.data(), t_new, dt);
    std::vector<double> x = x_;
    if (calculation.nonlinear_network == 0) {
      x = T.solve_real(rhs);
    } else {
      for (int pass = 0;; pass++) {
        ASSERT_LT(pass, 100) << "Newton iteration of the network does not converge";
        // Each pass starts again from T and rhs, so nonlinear terms of earlier passes do not pile
        // up.
        DenseSink J = T;
        std::vector<double> r = rhs;
        assemble_nonlinear_matrix_by_network(J, r.data(), x.data(), t_new, factor);
        // T x is taken off with the linear matrix, leaving in r the residual whose solution with J
        // is the correction d.
        for (int i = 1; i <= n_; i++)
          for (int j = 1; j <= n_; j++) r[i - 1] -= T.at(i, j).real() * x[j - 1];
        const std::vector<double> d = J.solve_real(r);
        double dmax = 0.0, xmax = 1e-30;
        for (int i = 0; i < n_; i++) {
          x[i] += d[i];
          dmax = std::max(dmax, std::fabs(d[i]));
          xmax = std::max(xmax, std::fabs(x[i]));
        }
        // The test is relative and follows the update: with a largest unknown of 100, a largest
        // change of 1e-10 ends the loop.
        if (dmax <= 1e-12 * xmax) break;
      }
    }
    std::vector<double> xdot(n_);
    for (int i = 0; i < n_; i++) xdot[i] = (x[i] - x_[i]) / dt;
    x_ = x;
    t_ = t_new;
    network_element_currents(t_, x_.data(), false);
    network_element_voltage(t_, x_.data(), xdot.data(), false);
  }

 private:
  double t_, t0_;
  int n_ = 0;
  std::vector<double> x_;
};

// Kirchhoff's laws over the element records: the largest current sum at a
// node and the largest voltage sum around a loop.
inline double kcl_residual() {
  double worst = 0.0;
  for (auto &n : network->nodes) {
    double s = 0.0;
    for (auto &e : network->elements) {
      // Current counts as leaving node1 and entering node2, so 2 A adds 2 at one and -2 at the
      // other.
      if (e->node1 == n.get()) s += e->current;
      if (e->node2 == n.get()) s -= e->current;
    }
    worst = std::max(worst, std::fabs(s));
  }
  return worst;
}

inline double kvl_residual() {
  double worst = 0.0;
  for (_NETWORK_ELEMENT *x : network->independent_elements) {
    double s = 0.0;
    // An element's coefficient for x is its direction in the loop that x closes, so the sum runs
    // around that loop.
    for (auto &e : network->elements)
      for (const _NETWORK_DEPENDENCE &d : e->dependence_list)
        if (d.element == x) s += d.coefficient * e->voltage;
    worst = std::max(worst, std::fabs(s));
  }
  return worst;
}

}  // namespace network_test
