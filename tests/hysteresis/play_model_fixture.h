// Play models for the tests, built in memory: smooth odd shape functions
// sampled on the rows the lookup expects, optionally angle-dependent and
// with anisotropy curves.
#pragma once
#include <cmath>
#include <memory>
#include <vector>

#include "hysteresis/play_model.h"

namespace qvtest {

struct ModelSetup {
  int dimension = 2;
  double Bs = 1.8;
  int n = 8;
  std::vector<double> angles;  // empty: one table per hysteron
  int sym = 0;
  bool aniso = false;
  int threads = 1;
};

// The shape function of hysteron i for data angle a (odd in x): the
// zero-width hysteron rises, the others carry the hysteresis.
inline double shape_value(int i, int a, double x) {
  const double f = 1.0 + 0.3 * a;
  if (i == 0) return f * (300.0 * x + 250.0 * std::tanh(4.0 * x));
  return -f * (80.0 / i) * std::tanh(2.5 * x);
}

inline std::unique_ptr<BaseModel> make_model(const ModelSetup &s) {
  const int A = s.angles.empty() ? 1 : static_cast<int>(s.angles.size());
  std::unique_ptr<BaseModel> m;
  if (s.dimension == 3)
    m.reset(new PlayModel<PlayHysteron3d>(A, 3, BaseModel::INPUT_B_OUTPUT_H, s.Bs, 1000.0, s.n));
  else
    m.reset(new PlayModel<PlayHysteron2d>(A, 2, BaseModel::INPUT_B_OUTPUT_H, s.Bs, 1000.0, s.n));
  m->setSymMode(s.sym);
  m->setAngDependent(!s.angles.empty());
  for (int a = 0; a < static_cast<int>(s.angles.size()); ++a) m->setDataAngle(a, s.angles[a]);
  const double delta = s.Bs / s.n;
  for (int i = 0; i < s.n; ++i) {
    PlayHysteron &h = m->getHysteron(i);
    for (int a = 0; a < A; ++a) {
      for (int k = 0; k < h.nPoints; ++k) {
        const double x = -h.halfRange + 2.0 * delta * k;
        h.row(a, k)[0] = x;
        h.row(a, k)[1] = shape_value(i, a, x);
      }
      for (int k = 0; k + 1 < h.nPoints; ++k) h.row(a, k)[2] = (h.row(a, k + 1)[1] - h.row(a, k)[1]) / (2.0 * delta);
      h.row(a, h.nPoints - 1)[2] = h.zeroWidth ? h.unitFactor : 0.0;
    }
  }
  m->setAngleSpan();
  m->setHysteronValues(s.threads, s.n, s.dimension);
  m->setAngleDependentValues(s.threads);
  if (s.aniso) {
    AnisoInitialCurves *c = new AnisoInitialCurves(3);
    const double angles[3] = {0.0, 60.0, 150.0};
    for (int j = 0; j < 3; ++j) {
      c->curves[j].setCount(4);
      c->curves[j].angle = angles[j];
      for (int k = 0; k < 4; ++k) {
        c->curves[j].B[k] = 0.6 * k;
        c->curves[j].fx[k] = 1.0 + 0.2 * j + 0.1 * k * k;
        c->curves[j].fy[k] = 1.3 - 0.1 * j + 0.05 * k;
      }
    }
    m->setAnisoCurvesPointer(c);
  }
  return m;
}

}  // namespace qvtest
