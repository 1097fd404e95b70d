// Composite coils: a rectangular coil with round corners (RECT) and a
// racetrack coil (RACE), each one COIL element that builds straight bars and
// arcs as its sub-elements and delegates every element operation to them.
// Field sub-elements are the whole coil; integration sub-elements, built when
// the element card asks for integration, are the part of the coil inside the
// modelled region of the source's symmetry planes.
#pragma once

#include "coils/coil_elements.h"

class EM_COIL_Assembly : public COIL_ELEMENT {
 public:
  ~EM_COIL_Assembly() override;

  void A_Field(double *point, double *A, _FIELD_PARAMETER *param) override;
  void B_Field(double *point, double *B, _FIELD_PARAMETER *param) override;
  // Each integration sub-element is integrated with this coil's parameters;
  // division d of every sub-element goes into forces[d] (param->ndiv slots).
  void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) override;
  double CalcInductance(_FIELD_PARAMETER *param) override;
  using COIL_ELEMENT::NumIntegralVolume;
  // Number of integration sub-elements (sum of their NumIntegralVolume()).
  int NumIntegralVolume() const;
  // Counters reset to 0, then every sub-element appends its hexahedra.
  void GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) override;
  void PrintForce(FILE *file, int series, int division, VECTOR *force) override;

  virtual void Read(_FFILE *file) = 0;
  virtual int GetNumIntegralElements() const = 0;
  virtual void SetIntegralElements();
  virtual void GetFullElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) = 0;
  virtual void GetXHalfElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) = 0;
  virtual void GetYHalfElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) = 0;
  virtual void GetQuarterElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) = 0;

  // Builds elements: the field sub-elements, then the integration ones.
  void Initialize();
  void Allocate(int n);
  void SetSymmetry(SYMMETRY const *s) { symmetry = s; }
  // Releases the sub-elements and the array.
  void Destroy();

  // Models of the integration sub-elements.
  enum Model { MODEL_NONE = 0, MODEL_FULL, MODEL_X_HALF, MODEL_Y_HALF, MODEL_QUARTER };
  // The symmetry decision: the model, and the point, current and height that
  // its getter is given.
  Model IntegralModel(MY_POINT *point, double *current_out, double *height_out) const;

  int no_elements = 0;
  int no_field_elements = 0;
  int no_integral_elements = 0;
  double current = 0.0;
  MY_POINT center = {0.0, 0.0, 0.0};
  double width = 0.0;
  double height = 0.0;
  COIL_ELEMENT **elements = nullptr;  // "EM_COIL_Assembly::elements"
  bool integral = false;
  // The source's symmetry record while the element is read; not owned.
  SYMMETRY const *symmetry = nullptr;
  double dim_a = 0.0;
  double dim_b = 0.0;

 protected:
  // Count of the integration sub-elements of each model.
  int CountOf(Model m, int full, int half, int quarter) const;
  // New straight sub-element (SetGCE when derive is set) and new arc.
  COIL_ELEMENT *Straight(MY_POINT const &c, double x0, double y0, double x1, double y1, double I, double h,
                         bool derive) const;
  COIL_ELEMENT *Arc(MY_POINT const &c, double x, double y, double radius, double I, double h, double phi1,
                    double phi2) const;
};

class EM_RectangleCOIL : public EM_COIL_Assembly {
 public:
  const char *Name() const override { return "RECT"; }
  void Read(_FFILE *file) override;
  int GetNumIntegralElements() const override;
  void GetFullElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void GetXHalfElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void GetYHalfElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void GetQuarterElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void Initialize();

  double corner_radius = 0.0;
};

class EM_RaceTrackCOIL : public EM_COIL_Assembly {
 public:
  const char *Name() const override { return "RACE"; }
  void Read(_FFILE *file) override;
  int GetNumIntegralElements() const override;
  void GetFullElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void GetXHalfElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void GetYHalfElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void GetQuarterElements(MY_POINT const &center, double current, double height, COIL_ELEMENT **out) override;
  void Initialize();
};
