// The vector play model of magnetic hysteresis.
//
// A model maps an input vector X (d = 2 or 3 components; the flux density B
// when ioVariables is 1) to an output vector F (the field strength H) through
// n play hysterons. Hysteron i has the play width zeta_i = i * Bs / n and a
// state p_i that follows X with play: it stays put while |X - p_i| <= zeta_i
// and is otherwise dragged along the line towards X until it trails X by
// exactly zeta_i. Its output is F_i = f_i(|p_i|) p_i / |p_i|, f_i a tabulated
// shape function (one table per data angle of an angle-dependent model), and
// F is the sum of the F_i, optionally corrected for measured rotational loss
// and for anisotropy.
//
// Thread use: every evaluation takes the caller's thread number and works
// only in that thread's buffers (made for a fixed number of threads when the
// model is built); everything else of a model is read-only once it is built.
// A point's history (its hysteron states) is kept by the caller, loaded with
// setHysterons and saved with getHysterons.
#pragma once
#include <cstddef>
#include <vector>

namespace ConstantParameter {
constexpr double mu0 = 1.2566370614359173e-6;
constexpr double MINIMUM = 1e-10;            // a vector this short counts as zero
constexpr double UPPERLIMITDEFAULT = 3.0;   // default upper input magnitude
}  // namespace ConstantParameter

// The data-angle pair of a lookup: value = weight * value(firstAngle) +
// (1 - weight) * value(secondAngle).
struct AngleDependentValues {
  int firstAngle = 0;
  int secondAngle = 0;
  double weight = 1.0;
};

// One play hysteron: its width, range and shape-function tables. A table row
// holds abscissa, value and slope (to the next row).
class PlayHysteron {
 public:
  virtual ~PlayHysteron() = default;

  int nAngles = 0;
  int dimension = 0;
  bool zeroWidth = true;
  double width = 0.0;
  double invWidth = 0.0;
  double Bs = 0.0;
  double halfRange = 0.0;
  double invHalfRange = 0.0;
  double unitFactor = 0.0;
  int nPoints = 0;
  double widthStep = 0.0;
  double centreIndex = 0.0;

  // Row k of the table of data angle a: {abscissa, value, slope}.
  double *row(int a, int k) { return &shape[(static_cast<std::size_t>(a) * nPoints + k) * 3]; }
  const double *row(int a, int k) const { return &shape[(static_cast<std::size_t>(a) * nPoints + k) * 3]; }
  // Sizes the tables (nAngles x nPoints rows, all zero).
  void makeTables() { shape.assign(static_cast<std::size_t>(nAngles) * nPoints * 3, 0.0); }

  // The shape function of one data angle at the magnitude t >= 0: the row is
  // computed from t; beyond the last row a hysteron with width is saturated
  // and the zero-width one continues with the slope unitFactor.
  double lookup(int a, double t) const;
  double lookup(const AngleDependentValues &v, double t) const {
    if (v.firstAngle == v.secondAngle) return lookup(v.firstAngle, t);
    return v.weight * lookup(v.firstAngle, t) + (1.0 - v.weight) * lookup(v.secondAngle, t);
  }
  // The slope of the segment whose upper end is the first abscissa at or
  // above t (the last row's slope beyond the table).
  double slopeAt(int a, double t) const;

 protected:
  std::vector<double> shape;
};

class PlayHysteron1d : public PlayHysteron {
 public:
  PlayHysteron1d() { dimension = 1; }
};
class PlayHysteron2d : public PlayHysteron {
 public:
  PlayHysteron2d() { dimension = 2; }
};
class PlayHysteron3d : public PlayHysteron {
 public:
  PlayHysteron3d() { dimension = 3; }
  // G = D P for this hysteron: D the derivative of its output with respect to
  // its state p (|p| = t, value the blended shape value at t), P the three
  // rows of the state derivative.
  void calculateFDerivative(double value, double *p, double **P, double **G, double t, double,
                            AngleDependentValues *v);
};

// Root of the tables attached to a model.
class Table11 {
 public:
  virtual ~Table11() = default;
};

// Rotational-loss correction: the factor on the part of the output across
// the input, by input magnitude.
class LossData : public Table11 {
 public:
  explicit LossData(int n) : count(n), B(n, 0.0), ratio(n, 0.0) {}
  int count;
  std::vector<double> B;
  std::vector<double> ratio;
  // The factor at magnitude b (linear between rows, 1.0 at or beyond the
  // last row, the first row's factor below it).
  double lookup(double b) const;
};

// Anisotropy curves: per curve angle, x and y factors by input magnitude.
class AnisoInitialCurves {
 public:
  class InitialCurve : public Table11 {
   public:
    int count = 0;
    std::vector<double> B, fx, fy;
    double angle = 0.0;
    // Sizes the curve once; a second sizing reports and changes nothing.
    void setCount(int m);
  };
  explicit AnisoInitialCurves(int k) : curves(k), count(k) {}
  std::vector<InitialCurve> curves;
  int count;
  // The factors at the input X (d components) and, when the gradient arrays
  // are given, their derivatives with respect to X.
  void factors(const double *X, int d, double &fx, double &fy, double *dfx, double *dfy) const;
};

// Work buffers of one thread (n hysterons, d components).
struct HysteronBuffers {
  std::vector<double> states;             // p_i at i * d
  std::vector<double> outputs;            // F_i at i * d
  std::vector<double> stateDerivatives;   // P_i at i * d * d, row-major
  std::vector<double> outputDerivatives;  // G_i at i * d * d, row-major
};

class BaseModel {
 public:
  enum IoVariables { INPUT_B_OUTPUT_H = 1, INPUT_H_OUTPUT_B = 2 };

  BaseModel() = default;
  BaseModel(const BaseModel &) = delete;
  BaseModel &operator=(const BaseModel &) = delete;
  // Destroys the rest of the list behind this model too.
  virtual ~BaseModel();

  virtual void demagnetization(int thread, double *F) = 0;
  virtual void magnetization(int thread, double *X, double *F) = 0;
  virtual void updateWithDerivative(int thread, double *X, double *F, double (*dFdX)[3]) = 0;
  virtual void update(int thread, double *X, double *F) = 0;
  virtual void update(int thread, double *F) = 0;
  virtual void updateDerivative(int thread, double *X, double *F, double (*dFdX)[3]) = 0;
  virtual void calculateF(int thread, double *X, double *F) = 0;
  virtual double calculateAltLoss(int thread, double x) = 0;
  virtual double calculateRotLoss(int thread, double x) = 0;
  virtual double calculateRotLossMod(int thread, double x) = 0;
  virtual void setId(int id) = 0;
  virtual void setIoVariables(IoVariables k) = 0;
  virtual void setXs(double v) = 0;
  virtual void setFs(double v) = 0;
  virtual void setBr(double v) = 0;
  virtual void setBAtRotLoss0(double v) = 0;
  virtual void setNumberOfHysterons(int k) = 0;
  virtual void setRotLossDataPointer(LossData *p) = 0;
  virtual void setAnisoCurvesPointer(AnisoInitialCurves *p) = 0;
  virtual int getId() const = 0;
  virtual int getDimension() const = 0;
  virtual bool getIsVectorIdentified() const = 0;
  virtual int getNumberOfHysterons() const = 0;
  virtual double getBs() const = 0;
  virtual double getBr() const = 0;
  // Hysteron i of the model (its own class).
  virtual PlayHysteron &getHysteron(int i) = 0;
  virtual double getDEnergy() const = 0;
  virtual void setHysterons(int thread, const double *src) = 0;
  virtual void getHysterons(int thread, double *dst) const = 0;
  virtual void setHysteronValues(int nThreads, int n, int d) = 0;
  virtual void setAngleDependentValues(int nThreads) = 0;
  virtual double getDataAngle(int a) = 0;
  virtual void setDataAngle(int a, double v) = 0;
  virtual void setAngleSpan() = 0;
  virtual void setBminRotLossCorrection(double v) = 0;
  virtual int getNumberOfAngles() = 0;
  virtual void setSymMode(int k) = 0;
  virtual void setAngDependent(bool b) = 0;
  virtual void setAngIndexAndWeight(double *X, AngleDependentValues *v) = 0;

  BaseModel *next = nullptr;  // the next model of the list (owned)
};

template <class T>
class PlayModel : public BaseModel {
 public:
  PlayModel(int nAngles, int dimension, IoVariables ioVariables, double Bs, double Hs, int nHysterons);
  ~PlayModel() override;

  void demagnetization(int thread, double *F) override;
  void magnetization(int thread, double *X, double *F) override;
  void updateWithDerivative(int thread, double *X, double *F, double (*dFdX)[3]) override;
  void update(int thread, double *X, double *F) override;
  void update(int thread, double *F) override;
  void updateDerivative(int thread, double *X, double *F, double (*dFdX)[3]) override;
  void calculateF(int thread, double *X, double *F) override;
  double calculateAltLoss(int thread, double x) override;
  double calculateRotLoss(int thread, double x) override;
  double calculateRotLossMod(int thread, double x) override;
  void setId(int i) override { id = i; }
  void setIoVariables(IoVariables k) override;
  void setXs(double v) override { Bs = v; }
  void setFs(double v) override { Hs = v; }
  void setBr(double v) override { Br = v; }
  void setBAtRotLoss0(double v) override;
  void setNumberOfHysterons(int k) override { nHysterons = k; }
  void setRotLossDataPointer(LossData *p) override;
  void setAnisoCurvesPointer(AnisoInitialCurves *p) override;
  int getId() const override { return id; }
  int getDimension() const override { return dimension; }
  bool getIsVectorIdentified() const override { return isVectorIdentified; }
  int getNumberOfHysterons() const override { return nHysterons; }
  double getBs() const override { return Bs; }
  double getBr() const override { return Br; }
  PlayHysteron &getHysteron(int i) override { return hysterons[i]; }
  double getDEnergy() const override { return dEnergy; }
  void setHysterons(int thread, const double *src) override;
  void getHysterons(int thread, double *dst) const override;
  void setHysteronValues(int nThreads, int n, int d) override;
  void setAngleDependentValues(int nThreads) override;
  double getDataAngle(int a) override { return dataAngles[a]; }
  void setDataAngle(int a, double v) override { dataAngles[a] = v; }
  void setAngleSpan() override;
  void setBminRotLossCorrection(double v) override { bMinCorrection = v; }
  int getNumberOfAngles() override { return nAngles; }
  void setSymMode(int k) override { symMode = k; }
  void setAngDependent(bool b) override { angDependent = b; }
  void setAngIndexAndWeight(double *X, AngleDependentValues *v) override;

  double getBAtRotLoss0() const { return bAtRotLoss0; }
  double getUnitFactor() const { return unitFactor; }
  int getSymMode() const { return symMode; }
  bool getAngDependent() const { return angDependent; }
  const LossData *getRotLossData() const { return rotLossData; }
  const AnisoInitialCurves *getAnisoCurves() const { return anisoCurves; }
  double getBminRotLossCorrection() const { return bMinCorrection; }
  const AngleDependentValues &getAngleValues(int thread) const { return angleValues[thread]; }
  const HysteronBuffers &getBuffers(int thread) const { return threadBuffers[thread]; }

 private:
  void playStep(T &h, double *p, const double *X) const;
  void hysteronOutput(const T &h, const double *p, const AngleDependentValues &v, double *Fi) const;
  void stateDerivative(const T &h, const double *p, const double *X, double *P) const;
  void outputDerivative(const T &h, const double *p, const AngleDependentValues &v, double *D) const;
  void selectAngle(int thread, double *X);
  double sumLoss(int thread, double x, int kind);
  // The rotational-loss factor of X and F, or 0 when no correction applies.
  bool rotLossFactor(const double *X, const double *F, double &r) const;
  void correctRotLoss(const double *X, double *F, double r) const;
  void correctRotLossDerivative(const double *X, double r, double (*dFdX)[3]) const;
  void correctAniso(const double *X, double *F, double (*dFdX)[3]) const;

  std::vector<HysteronBuffers> threadBuffers;
  std::vector<AngleDependentValues> angleValues;
  int id = 0;
  int dimension;
  bool isVectorIdentified = false;
  bool hasAnisoCurves = false;
  IoVariables ioVariables;
  double Bs;
  double Hs;
  double Br = 0.0;
  double bAtRotLoss0 = 0.0;
  double unitFactor;
  int nHysterons;
  std::vector<T> hysterons;
  double dEnergy = 0.0;
  LossData *rotLossData = nullptr;
  AnisoInitialCurves *anisoCurves = nullptr;
  std::vector<double> dataAngles;
  int symMode = 0;
  int nAngles;
  bool angDependent = false;
  double angleMax = 0.0;
  double angleMin = 0.0;
  double angleSpan = 0.0;
  double bMinCorrection = 0.0;
};

extern template class PlayModel<PlayHysteron2d>;
extern template class PlayModel<PlayHysteron3d>;
