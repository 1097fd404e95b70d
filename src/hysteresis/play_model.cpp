/*
 * Sums play hysterons of rising width into a vector hysteresis law from an input X to an output F.
 * Setup builds the tables, sizes the per-thread buffers and, for angle-dependent data, fixes the
 * angle span. An evaluation picks the angle pair, takes each hysteron's state p, looks up an
 * output along p and adds it to F; the rotational loss correction follows and the anisotropy
 * factors come last. The update that takes X moves the states, while calculateF reads them as they
 * stand. The thread index selects states and angle pair, whereas the tables are common to all
 * threads.
 */
#include "hysteresis/play_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace {

constexpr double HIGH = 1.0;  // threshold of the moving test; factor on the abscissae of the slope search
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;

double norm(const double *v, int d) {
  double s = 0.0;
  for (int k = 0; k < d; ++k) s += v[k] * v[k];
  return std::sqrt(s);
}

}  // namespace

// ---- hysterons and tables ---------------------------------------------------------

double PlayHysteron::lookup(int a, double t) const {
  // Maps -halfRange..halfRange onto the row numbers 0..nPoints - 1: with 5 points, t = 0.5
  // halfRange gives (0.5 + 1) * 2 = 3. Callers here pass a length, so t is not negative and z
  // starts at the centre.
  const double z = (t * invHalfRange + 1.0) * centreIndex;
  if (z < nPoints - 1) {
    const int k = static_cast<int>(z);
    const double *r0 = row(a, k), *r1 = row(a, k + 1);
    // Interpolates with the abscissae stored in the rows; the even spacing is used only to find
    // the interval.
    return ((t - r0[0]) * r1[1] + (r1[0] - t) * r0[1]) / (r1[0] - r0[0]);
  }
  // Past the table a hysteron holds its last value. Only the one of zero width goes on rising,
  // with slope unitFactor, so it alone carries the increase beyond saturation.
  const double *last = row(a, nPoints - 1);
  return last[1] + (t - last[0]) * (zeroWidth ? unitFactor : 0.0);
}

double PlayHysteron::slopeAt(int a, double t) const {
  // Finds the first row whose abscissa is not below t, or the last row if there is none.
  int lo = 0, hi = nPoints - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (t > row(a, mid)[0] * HIGH)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The slope of a segment is kept in its lower row, hence lo - 1. With abscissae -1, 0, 1 a t of
  // 0.5 gives lo = 2 and segment 1; a t exactly on an abscissa takes the segment below it. Past
  // the end the last row's own slope is used.
  int segment = t <= row(a, lo)[0] * HIGH ? lo - 1 : lo;
  // At or below the first abscissa there is no segment below: the first one serves.
  if (segment < 0) segment = 0;
  return row(a, segment)[2];
}

namespace {

// D (d x d, row-major) of one hysteron for one data angle.
void outputDerivativeOfAngle(const PlayHysteron &h, int a, const double *p, double t, double v, int d, double *D) {
  // Differentiates F = v(t) p/t with t = |p|: the slope s acts along p and v/t across it. For p =
  // (t, 0) the matrix is diag(s, v/t).
  const double s = h.slopeAt(a, t);
  // Close to the origin v is about s t, so both parts approach s and the matrix becomes s times
  // the identity. This avoids dividing by a vanishing t cubed.
  if (t > 0.5 * h.widthStep) {
    const double t3 = t * t * t;
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j)
        D[i * d + j] = i == j ? (t * p[i] * p[i] * s + (t * t - p[i] * p[i]) * v) / t3
                              : (t * p[i] * p[j] * s - p[i] * p[j] * v) / t3;
  } else {
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) D[i * d + j] = i == j ? s : 0.0;
  }
}

// D of one hysteron, blended over the thread's angle pair.
void blendedOutputDerivative(const PlayHysteron &h, const double *p, const AngleDependentValues &v, int d,
                             double *D) {
  const double t = norm(p, d);
  // The value is already blended over the angle pair, so both matrices below take the same one. D
  // is linear in value and slope, so mixing the matrices equals mixing the slopes.
  const double value = h.lookup(v, t);
  outputDerivativeOfAngle(h, v.firstAngle, p, t, value, d, D);
  if (v.firstAngle != v.secondAngle) {
    double D2[9];
    outputDerivativeOfAngle(h, v.secondAngle, p, t, value, d, D2);
    for (int k = 0; k < d * d; ++k) D[k] = v.weight * D[k] + (1.0 - v.weight) * D2[k];
  }
}

}  // namespace

void PlayHysteron3d::calculateFDerivative(double value, double *p, double **P, double **G, double t, double,
                                          AngleDependentValues *v) {
  double D[9], D2[9];
  outputDerivativeOfAngle(*this, v->firstAngle, p, t, value, 3, D);
  if (v->firstAngle != v->secondAngle) {
    outputDerivativeOfAngle(*this, v->secondAngle, p, t, value, 3, D2);
    for (int k = 0; k < 9; ++k) D[k] = v->weight * D[k] + (1.0 - v->weight) * D2[k];
  }
  // Chain rule dF/dX = D P, where P is the derivative of the state with respect to the input.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) G[i][j] = D[i * 3] * P[0][j] + D[i * 3 + 1] * P[1][j] + D[i * 3 + 2] * P[2][j];
}

// Below the table the first ratio holds; from the last B on the ratio is 1, which leaves F
// uncorrected. With B = {1, 2} and ratio = {0.8, 0.4}, b = 1.5 gives 0.6 and b = 2 gives 1.
double LossData::lookup(double b) const {
  if (count < 1) return 1.0;
  if (b < B[0]) return ratio[0];
  for (int k = 1; k < count; ++k)
    if (B[k] > b) return ratio[k - 1] + (ratio[k] - ratio[k - 1]) / (B[k] - B[k - 1]) * (b - B[k - 1]);
  return 1.0;
}

void AnisoInitialCurves::InitialCurve::setCount(int m) {
  // The size can be set once; a second call reports the error and keeps the data already there.
  if (count != 0) {
    fprintf(stderr, "  Error : 既に初磁化曲線内のデータ数は設定されています．\n\n");
    return;
  }
  count = m;
  B.assign(m, 0.0);
  fx.assign(m, 0.0);
  fy.assign(m, 0.0);
}

void AnisoInitialCurves::factors(const double *X, int d, double &fx, double &fy, double *dfx, double *dfy) const {
  const double b = norm(X, d);
  double theta = 0.0;
  if (b != 0.0) {
    theta = std::atan2(X[1], X[0]) * 180.0 / PI;
    // Opposite directions share one curve, so the angle is folded into 0..180 degrees.
    if (theta < 0.0) theta += 180.0;
  }
  // The curve pair and the weight h of the second curve.
  int c0 = 0, c1 = 0;
  // With curves at 0, 45 and 90 degrees, theta = 60 gives c0 = 1, c1 = 2 and h = 15/45. If no pair
  // encloses theta, both indices stay 0 and dh = 0 removes the angle from the gradient.
  double h = 0.0, dh = 0.0;  // dh: dh/dtheta per degree
  if (curves[0].angle < theta) {
    for (int c = 1; c < count; ++c)
      if (curves[c].angle > theta) {
        c0 = c - 1, c1 = c;
        dh = 1.0 / (curves[c].angle - curves[c - 1].angle);
        h = (theta - curves[c - 1].angle) * dh;
        break;
      }
  }
  // The magnitude interval on the grid of curve 0 and the weight o of its upper row.
  const InitialCurve &g = curves[0];
  const int m = g.count;
  int k0 = 0, k1 = 0;
  double o = 0.0, dob = 0.0;
  if (b > g.B[0]) {
    // Starts at the last row, so a b beyond the grid extends the last segment, with o above 1. At
    // or below the first B the factor is constant.
    int k = m - 1;
    for (int j = 1; j < m; ++j)
      if (g.B[j] > b) {
        k = j;
        break;
      }
    k0 = k - 1, k1 = k;
    dob = 1.0 / (g.B[k] - g.B[k - 1]);
    o = (b - g.B[k - 1]) * dob;
  }
  // Bilinear blend in angle and magnitude. The member pointer lets the same code serve fx and fy.
  auto blend = [&](const std::vector<double> InitialCurve::*f, double &value, double *grad) {
    const double A = (curves[c0].*f)[k0], Bv = (curves[c1].*f)[k0];
    const double C = (curves[c0].*f)[k1], D = (curves[c1].*f)[k1];
    value = (1 - h) * (1 - o) * A + h * (1 - o) * Bv + (1 - h) * o * C + h * o * D;
    if (grad == nullptr) return;
    const double dvdh = (1 - o) * (Bv - A) + o * (D - C);
    const double dvdo = (1 - h) * (C - A) + h * (D - Bv);
    const double r2 = X[0] * X[0] + X[1] * X[1];
    // dtheta/dX in degrees, to match dh, which is per degree. A third component changes only the
    // magnitude, so its angle term is 0.
    const double dthdx0 = r2 > 0.0 ? -X[1] / r2 * 180.0 / PI : 0.0;
    const double dthdx1 = r2 > 0.0 ? X[0] / r2 * 180.0 / PI : 0.0;
    for (int j = 0; j < d; ++j) {
      const double dbdx = b > 0.0 ? X[j] / b : 0.0;
      const double dthdx = j == 0 ? dthdx0 : j == 1 ? dthdx1 : 0.0;
      grad[j] = dvdh * dh * dthdx + dvdo * dob * dbdx;
    }
  };
  blend(&InitialCurve::fx, fx, dfx);
  blend(&InitialCurve::fy, fy, dfy);
}

BaseModel::~BaseModel() {
  // The object owns its successor.
  delete next;
  next = nullptr;
}

// ---- the model --------------------------------------------------------------------------

template <class T>
PlayModel<T>::PlayModel(int nAngles_, int dimension_, IoVariables ioVariables_, double Bs_, double Hs_,
                        int nHysterons_)
    : dimension(dimension_), ioVariables(ioVariables_), Bs(Bs_), Hs(Hs_), nHysterons(nHysterons_),
      nAngles(nAngles_) {
  // Bs = 2 with 4 hysterons gives widths 0, 0.5, 1, 1.5, half ranges 2, 1.5, 1, 0.5 and 5, 4, 3, 2
  // points. Width and half range always add up to Bs, and the point spacing assumed by lookup is 2
  // delta in each table.
  const double delta = Bs / nHysterons;
  unitFactor = ioVariables == 1 ? 1.0 / ConstantParameter::mu0 : ioVariables == 2 ? ConstantParameter::mu0 : 0.0;
  hysterons.resize(nHysterons);
  if (dimension < 1 || dimension > 3) {
    // The error is only printed; construction goes on.
    fprintf(stderr, "  Error : dimension = %d が小さすぎか大きすぎます．\n\n", dimension);
  }
  dataAngles.assign(nAngles, 0.0);
  double w = 0.0;
  for (int i = 0; i < nHysterons; ++i) {
    T &h = hysterons[i];
    h.Bs = Bs;
    h.width = w;
    // Infinite for the first hysteron, whose width is 0. playStep and stateDerivative test
    // zeroWidth before they use it.
    h.invWidth = 1.0 / w;
    h.halfRange = Bs - w;
    h.invHalfRange = 1.0 / (Bs - w);
    h.widthStep = delta;
    h.unitFactor = unitFactor;
    h.nPoints = nHysterons - i + 1;
    h.centreIndex = (h.nPoints - 1) * 0.5;
    h.zeroWidth = !(w > 0.0);
    h.nAngles = nAngles;
    // Called once the sizes and ranges above are set.
    h.makeTables();
    w += delta;
  }
}

template <class T>
PlayModel<T>::~PlayModel() {
  delete rotLossData;
  delete anisoCurves;
}

template <class T>
void PlayModel<T>::setIoVariables(IoVariables k) {
  ioVariables = k;
  unitFactor = k == 1 ? 1.0 / ConstantParameter::mu0 : k == 2 ? ConstantParameter::mu0 : 0.0;
}

template <class T>
void PlayModel<T>::setBAtRotLoss0(double v) {
  // 0 selects the default upper limit; other values are raised to at least Bs.
  bAtRotLoss0 = v == 0.0 ? ConstantParameter::UPPERLIMITDEFAULT : std::max(v, Bs);
}

template <class T>
void PlayModel<T>::setRotLossDataPointer(LossData *p) {
  // The model takes ownership, and handing in the pointer it already holds must not free it. The
  // flag set here lets rotLossFactor dereference the pointer, so it has to be valid.
  if (rotLossData != p) delete rotLossData;
  rotLossData = p;
  isVectorIdentified = true;
}

template <class T>
void PlayModel<T>::setAnisoCurvesPointer(AnisoInitialCurves *p) {
  // Ownership works as for the loss data: the old curves are freed unless they are the same
  // object.
  if (anisoCurves != p) delete anisoCurves;
  anisoCurves = p;
  hasAnisoCurves = true;
}

template <class T>
void PlayModel<T>::setHysterons(int thread, const double *src) {
  // The states lie hysteron by hysteron, dimension values each. src must hold nHysterons *
  // dimension values, and setHysteronValues must have sized the buffers before.
  std::copy(src, src + static_cast<size_t>(nHysterons) * dimension, threadBuffers[thread].states.begin());
}

template <class T>
void PlayModel<T>::getHysterons(int thread, double *dst) const {
  const std::vector<double> &s = threadBuffers[thread].states;
  // Together with setHysterons this saves and restores the history around a trial input.
  std::copy(s.begin(), s.begin() + static_cast<size_t>(nHysterons) * dimension, dst);
}

template <class T>
void PlayModel<T>::setHysteronValues(int nThreads, int n, int d) {
  // Replaces the buffers of all threads, so any history held there is lost. n and d must cover
  // nHysterons and dimension, since the other methods index by those.
  threadBuffers.assign(nThreads, HysteronBuffers{});
  for (HysteronBuffers &b : threadBuffers) {
    b.states.assign(static_cast<size_t>(n) * d, 0.0);
    b.outputs.assign(static_cast<size_t>(n) * d, 0.0);
    b.stateDerivatives.assign(static_cast<size_t>(n) * d * d, 0.0);
    b.outputDerivatives.assign(static_cast<size_t>(n) * d * d, 0.0);
  }
}

template <class T>
void PlayModel<T>::setAngleDependentValues(int nThreads) {
  angleValues.assign(nThreads, AngleDependentValues{});
}

template <class T>
void PlayModel<T>::setAngleSpan() {
  // Takes the first and last entries as the extremes, so the data angles must already be filled
  // in, in ascending order.
  angleMin = dataAngles[0];
  angleMax = dataAngles[nAngles - 1];
  angleSpan = angleMax - angleMin;
}

template <class T>
void PlayModel<T>::setAngIndexAndWeight(double *X, AngleDependentValues *v) {
  const int d = getDimension(), N = getNumberOfAngles();
  const double b = norm(X, d);
  // The direction of X in degrees, from 0 to below 180, the same for X and -X. X = (1, -1) gives
  // 180 - 45 = 135. The cases on the axes avoid a division by zero.
  double theta;
  if (b == 0.0)
    theta = 0.0;
  else if (X[0] == 0.0)
    theta = 90.0;
  else if (X[1] == 0.0)
    theta = 0.0;
  else if (X[0] * X[1] > 0.0)
    theta = std::atan(X[1] / X[0]) * 180.0 / PI;
  else
    theta = 180.0 - std::atan(-X[1] / X[0]) * 180.0 / PI;
  if (theta > angleMax) {
    if (symMode != 0) {
      // Directions beyond the data are mirrored at angleMax. For data from 0 to 45, theta = 60
      // becomes 90 - 60 = 30, and 170 becomes first 80, then 10.
      if (theta > 2.0 * angleMax) theta = std::fmod(theta, 2.0 * angleSpan) + angleMin;
      if (theta > angleMax) theta = 2.0 * angleMax - theta;
    } else {
      // Without mirror symmetry the data repeat: for 0 to 90, theta = 120 becomes 30.
      theta = std::fmod(theta, angleSpan) + angleMin;
    }
  }
  int i = 0;
  while (i + 1 <= N - 1 && theta > getDataAngle(i + 1)) ++i;
  double a2;
  if (i < N - 1) {
    v->firstAngle = i, v->secondAngle = i + 1;
    a2 = dataAngles[i + 1];
  } else {
    v->firstAngle = N - 1, v->secondAngle = 0;
    a2 = dataAngles[0] + 180.0;
  }
  // A single data angle is paired with itself and takes the full weight.
  if (v->firstAngle == v->secondAngle) {
    v->weight = 1.0;
  } else {
    const double a1 = dataAngles[v->firstAngle];
    // The weight belongs to firstAngle; the second one gets the rest. Between 0 and 30 degrees,
    // theta = 10 gives 20/30.
    if (a2 != a1) v->weight = (a2 - theta) / (a2 - a1);
  }
}

template <class T>
void PlayModel<T>::selectAngle(int thread, double *X) {
  // Without angle dependence the pair set by setAngleDependentValues stays in use.
  if (angDependent) setAngIndexAndWeight(X, &angleValues[thread]);
}

template <class T>
void PlayModel<T>::playStep(T &h, double *p, const double *X) const {
  const int d = dimension;
  // A hysteron without width has no memory and follows X directly.
  if (h.zeroWidth) {
    for (int k = 0; k < d; ++k) p[k] = X[k];
    return;
  }
  // Pulls the old state back into the sphere of radius halfRange before the step, so a state
  // driven beyond it does not keep the excess when X returns.
  const double c1 = 1.0 / std::max(1.0, norm(p, d) * h.invHalfRange);
  double e[3];
  for (int k = 0; k < d; ++k) e[k] = X[k] - c1 * p[k];
  // The state moves only when X is more than the width away from it, and is then dragged to
  // exactly that distance. With width 0.5 and p = 0, X = 0.8 gives p = 0.3; going back to X = 0.5
  // leaves a distance of 0.2 and p stays at 0.3.
  const double c2 = 1.0 / std::max(1.0, norm(e, d) * h.invWidth);
  for (int k = 0; k < d; ++k) p[k] = X[k] - c2 * e[k];
}

template <class T>
void PlayModel<T>::hysteronOutput(const T &h, const double *p, const AngleDependentValues &v, double *Fi) const {
  const int d = dimension;
  const double t = norm(p, d);
  // The output points along p with the looked-up length. A vanishing p has no direction, and the
  // test also avoids the division by t.
  if (t > ConstantParameter::MINIMUM) {
    const double f = h.lookup(v, t) / t;
    for (int k = 0; k < d; ++k) Fi[k] = f * p[k];
  } else {
    for (int k = 0; k < d; ++k) Fi[k] = 0.0;
  }
}

template <class T>
void PlayModel<T>::stateDerivative(const T &h, const double *p, const double *X, double *P) const {
  const int d = dimension;
  if (h.zeroWidth) {
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) P[i * d + j] = i == j ? 1.0 : 0.0;
    return;
  }
  const double c1 = 1.0 / std::max(1.0, norm(p, d) * h.invHalfRange);
  double e[3];
  for (int k = 0; k < d; ++k) e[k] = X[k] - c1 * p[k];
  const double le = norm(e, d);
  // A dragged state is X - w e/|e|, which gives the derivative below. A state that is not dragged
  // does not depend on X, so its derivative is 0.
  if (std::max(1.0, le * h.invWidth) > HIGH) {
    const double w = h.width, le3 = le * le * le;
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j)
        P[i * d + j] = i == j ? 1.0 - w * (le * le - e[i] * e[i]) / le3 : w * e[i] * e[j] / le3;
  } else {
    for (int k = 0; k < d * d; ++k) P[k] = 0.0;
  }
}

template <class T>
void PlayModel<T>::outputDerivative(const T &h, const double *p, const AngleDependentValues &v, double *D) const {
  blendedOutputDerivative(h, p, v, dimension, D);
}

template <class T>
bool PlayModel<T>::rotLossFactor(const double *X, const double *F, double &r) const {
  if (!isVectorIdentified) return false;
  const double bx = norm(X, dimension);
  // Leaves r unset on false. Requiring bx > 0 protects the division by |X|^2 in the two
  // corrections.
  if (!(bx > 0.0) || bx < bMinCorrection || !(norm(F, dimension) > 0.0)) return false;
  r = rotLossData->lookup(bx);
  return true;
}

template <class T>
void PlayModel<T>::correctRotLoss(const double *X, double *F, double r) const {
  const int d = dimension;
  double xx = 0.0, xf = 0.0;
  for (int k = 0; k < d; ++k) xx += X[k] * X[k], xf += X[k] * F[k];
  // Splits F into a part along X, which is kept, and a part across X, which is scaled by r. For X
  // = (1, 0), F = (3, 2) and r = 0.5 the result is (3, 1).
  const double c = xf / xx;
  for (int k = 0; k < d; ++k) F[k] = c * X[k] + r * (F[k] - c * X[k]);
}

template <class T>
void PlayModel<T>::correctRotLossDerivative(const double *X, double r, double (*dFdX)[3]) const {
  const int d = dimension;
  double xx = 0.0;
  for (int k = 0; k < d; ++k) xx += X[k] * X[k];
  // M is correctRotLoss written as a matrix: r times the identity plus (1 - r) times the
  // projection on X. The product goes to out first because each entry needs a whole old column of
  // dFdX.
  double M[3][3], out[3][3];
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) M[i][j] = (i == j ? r : 0.0) + (1.0 - r) * X[i] * X[j] / xx;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      double s = 0.0;
      for (int k = 0; k < d; ++k) s += M[i][k] * dFdX[k][j];
      out[i][j] = s;
    }
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) dFdX[i][j] = out[i][j];
}

template <class T>
void PlayModel<T>::correctAniso(const double *X, double *F, double (*dFdX)[3]) const {
  const int d = dimension;
  double fx, fy, dfx[3], dfy[3];
  const double b = norm(X, d);
  const bool withDerivative = dFdX != nullptr && b != 0.0;
  anisoCurves->factors(X, d, fx, fy, withDerivative ? dfx : nullptr, withDerivative ? dfy : nullptr);
  if (withDerivative) {
    for (int j = 0; j < d; ++j) {
      // Product rule with the unscaled F, so F may be multiplied by the factors only after this
      // loop. A third component is not scaled.
      dFdX[0][j] = fx * dFdX[0][j] + F[0] * dfx[j];
      dFdX[1][j] = fy * dFdX[1][j] + F[1] * dfy[j];
    }
  }
  F[0] *= fx;
  F[1] *= fy;
}

template <class T>
void PlayModel<T>::demagnetization(int thread, double *F) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  for (int k = 0; k < d; ++k) F[k] = 0.0;
  std::fill(buf.outputs.begin(), buf.outputs.end(), 0.0);
  std::fill(buf.stateDerivatives.begin(), buf.stateDerivatives.end(), 0.0);
  std::fill(buf.outputDerivatives.begin(), buf.outputDerivatives.end(), 0.0);
}

template <class T>
void PlayModel<T>::magnetization(int thread, double *X, double *F) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  const double b = norm(X, d);
  for (int i = 0; i < nHysterons; ++i) {
    T &h = hysterons[i];
    double *p = &buf.states[static_cast<size_t>(i) * d];
    for (int k = 0; k < d; ++k)
      p[k] = h.zeroWidth ? X[k] : b > ConstantParameter::MINIMUM ? X[k] + h.width * X[k] / b : 0.0;
    std::fill_n(&buf.stateDerivatives[static_cast<size_t>(i) * d * d], d * d, 0.0);
    std::fill_n(&buf.outputDerivatives[static_cast<size_t>(i) * d * d], d * d, 0.0);
    selectAngle(thread, X);
    playStep(h, p, X);
    double *Fi = &buf.outputs[static_cast<size_t>(i) * d];
    hysteronOutput(h, p, angleValues[thread], Fi);
    for (int k = 0; k < d; ++k) F[k] += Fi[k];
  }
}

template <class T>
void PlayModel<T>::update(int thread, double *X, double *F) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  for (int k = 0; k < d; ++k) F[k] = 0.0;
  // Must come before the loop, since hysteronOutput reads the thread's angle pair.
  selectAngle(thread, X);
  for (int i = 0; i < nHysterons; ++i) {
    double *p = &buf.states[static_cast<size_t>(i) * d];
    double *Fi = &buf.outputs[static_cast<size_t>(i) * d];
    // Overwrites the stored state, so the call advances the history. To try an input, save the
    // states with getHysterons first.
    playStep(hysterons[i], p, X);
    hysteronOutput(hysterons[i], p, angleValues[thread], Fi);
    for (int k = 0; k < d; ++k) F[k] += Fi[k];
  }
  double r;
  // The factor is decided on the plain sum, and the anisotropy factors then scale the corrected F.
  if (rotLossFactor(X, F, r)) correctRotLoss(X, F, r);
  if (hasAnisoCurves) correctAniso(X, F, nullptr);
}

template <class T>
void PlayModel<T>::update(int thread, double *F) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  // Sums the outputs of the stored states without moving them, with the angle pair chosen last and
  // without corrections.
  for (int k = 0; k < d; ++k) F[k] = 0.0;
  for (int i = 0; i < nHysterons; ++i) {
    double *Fi = &buf.outputs[static_cast<size_t>(i) * d];
    hysteronOutput(hysterons[i], &buf.states[static_cast<size_t>(i) * d], angleValues[thread], Fi);
    for (int k = 0; k < d; ++k) F[k] += Fi[k];
  }
}

template <class T>
void PlayModel<T>::calculateF(int thread, double *X, double *F) {
  // update(thread, F) does not select an angle, so it is done here. The states stay as they are.
  selectAngle(thread, X);
  update(thread, F);
  double r;
  if (rotLossFactor(X, F, r)) correctRotLoss(X, F, r);
  if (hasAnisoCurves) correctAniso(X, F, nullptr);
}

template <class T>
void PlayModel<T>::updateDerivative(int thread, double *X, double *F, double (*dFdX)[3]) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) dFdX[i][j] = 0.0;
  selectAngle(thread, X);
  for (int i = 0; i < nHysterons; ++i) {
    const double *p = &buf.states[static_cast<size_t>(i) * d];
    double *P = &buf.stateDerivatives[static_cast<size_t>(i) * d * d];
    double *G = &buf.outputDerivatives[static_cast<size_t>(i) * d * d];
    double D[9];
    stateDerivative(hysterons[i], p, X, P);
    outputDerivative(hysterons[i], p, angleValues[thread], D);
    for (int a = 0; a < d; ++a)
      for (int b = 0; b < d; ++b) {
        double s = 0.0;
        for (int c = 0; c < d; ++c) s += D[a * d + c] * P[c * d + b];
        // G = D P is kept per hysteron, and dFdX is the sum over them.
        G[a * d + b] = s;
        dFdX[a][b] += s;
      }
  }
  double r;
  // F is read here only to decide whether the correction applies; it has to hold the output for X.
  if (rotLossFactor(X, F, r)) correctRotLossDerivative(X, r, dFdX);
}

template <class T>
void PlayModel<T>::updateWithDerivative(int thread, double *X, double *F, double (*dFdX)[3]) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  for (int k = 0; k < d; ++k) F[k] = 0.0;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) dFdX[i][j] = 0.0;
  selectAngle(thread, X);
  for (int i = 0; i < nHysterons; ++i) {
    double *p = &buf.states[static_cast<size_t>(i) * d];
    double *P = &buf.stateDerivatives[static_cast<size_t>(i) * d * d];
    double *G = &buf.outputDerivatives[static_cast<size_t>(i) * d * d];
    double *Fi = &buf.outputs[static_cast<size_t>(i) * d];
    stateDerivative(hysterons[i], p, X, P);
    hysteronOutput(hysterons[i], p, angleValues[thread], Fi);
    for (int k = 0; k < d; ++k) F[k] += Fi[k];
    // Resolved at compile time, so the two-dimensional type does not need calculateFDerivative.
    if constexpr (std::is_same_v<T, PlayHysteron3d>) {
      // Row pointers into the flat arrays; the stride of 3 requires dimension to be 3 for this
      // hysteron type.
      double *Prow[3] = {P, P + 3, P + 6}, *Grow[3] = {G, G + 3, G + 6};
      const double t = norm(p, 3);
      hysterons[i].calculateFDerivative(hysterons[i].lookup(angleValues[thread], t), p, Prow, Grow, t, 0.0,
                                        &angleValues[thread]);
    } else {
      double D[9];
      outputDerivative(hysterons[i], p, angleValues[thread], D);
      for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b) {
          double s = 0.0;
          for (int c = 0; c < d; ++c) s += D[a * d + c] * P[c * d + b];
          G[a * d + b] = s;
        }
    }
    for (int a = 0; a < d; ++a)
      for (int b = 0; b < d; ++b) dFdX[a][b] += G[a * d + b];
  }
  double r;
  // Both F and dFdX are corrected before correctAniso, whose product rule needs the F that it is
  // about to scale.
  if (rotLossFactor(X, F, r)) {
    correctRotLoss(X, F, r);
    correctRotLossDerivative(X, r, dFdX);
  }
  if (hasAnisoCurves) correctAniso(X, F, dFdX);
}

// ---- losses ------------------------------------------------------------------------------

// kind 0: alternating; 1: rotational; 2: rotational with saturated hysterons.
template <class T>
double PlayModel<T>::sumLoss(int thread, double x, int kind) {
  const int d = dimension;
  HysteronBuffers &buf = threadBuffers[thread];
  double sum = 0.0;
  for (int i = 0; i < nHysterons; ++i) {
    const T &h = hysterons[i];
    const double zeta = h.width;
    // An amplitude below the width never drags this hysteron, so it causes no loss.
    if (x < zeta) continue;
    double *out = &buf.outputs[static_cast<size_t>(i) * d];
    auto put = [&](double a) {
      // The outputs buffer is overwritten with scalar results in the first component, so values
      // from an earlier update are lost.
      for (int k = 0; k < d; ++k) out[k] = k == 0 ? a : 0.0;
    };
    if (kind == 0) {
      const double t = std::fabs(x - zeta);
      const double v = h.lookup(angleValues[thread], t);
      const double a = t > ConstantParameter::MINIMUM ? (x - zeta) * v / t : 0.0;
      put(a);
      // The loop integral of F dX between -x and x for an odd table. It is negative for a rising
      // table because the state lags: a width of 0.5 and a value of 10 give -20.
      sum += -4.0 * zeta * a;
      continue;
    }
    const double R = h.halfRange;
    // With X rotating at radius x, the unlimited state has radius sqrt(x^2 - zeta^2). It reaches
    // the half range R when x^2 = R^2 + zeta^2.
    const bool saturated = kind == 2 && !(x < std::sqrt(R * R + zeta * zeta));
    double p, factor;
    if (!saturated) {
      p = std::sqrt(x * x - zeta * zeta);
      // The state lags by an angle whose sine is zeta/x, so 2 pi x sin(lag) reduces to 2 pi zeta.
      // For x = 1 and zeta = 0.6 the radius is 0.8.
      factor = -TWO_PI * zeta;
    } else {
      // Cosine of the lag in the triangle with sides R, x and zeta. At the switching point its
      // sine is zeta/x, so the loss is continuous there. From x = Bs on, the cosine is capped at 1
      // and the loss vanishes; the cap also keeps the root real.
      const double c = std::min(1.0, (R * R + x * x - zeta * zeta) * 0.5 / x * h.invHalfRange);
      const double s = std::sqrt(1.0 - c * c);
      const double m = std::min(h.Bs, x);
      p = std::sqrt(m * m - zeta * zeta);
      factor = -TWO_PI * x * s;
    }
    const double t = std::fabs(p);
    double total = 0.0;
    for (int a = 0; a < h.nAngles; ++a) {
      const double v = h.lookup(a, t);
      const double q = t > ConstantParameter::MINIMUM ? p * v / t : 0.0;
      put(q);
      total += q * factor;
    }
    // A rotating input passes through all directions, so the data angles are averaged with equal
    // weight, whereas the alternating case uses the thread's angle pair.
    sum += total / h.nAngles;
  }
  return sum;
}

template <class T>
double PlayModel<T>::calculateAltLoss(int thread, double x) {
  return sumLoss(thread, x, 0);
}
template <class T>
double PlayModel<T>::calculateRotLoss(int thread, double x) {
  return sumLoss(thread, x, 1);
}
template <class T>
double PlayModel<T>::calculateRotLossMod(int thread, double x) {
  return sumLoss(thread, x, 2);
}

// The member templates are defined in this source file, so other hysteron types would not link
// without a line here.
template class PlayModel<PlayHysteron2d>;
template class PlayModel<PlayHysteron3d>;
