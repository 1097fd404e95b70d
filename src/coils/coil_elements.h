// The coil element classes of COIL sources. Every element of a COIL source is
// an object of a subclass of COIL_ELEMENT; the rest of the system reaches it
// only through the virtual operations below. The classes of single kinds carry
// the kernel records of coil_kernels.h as their data and forward their field
// operations to them.
//
// Ownership: elements are created with new by the COIL reader (and by the
// composite coils for their sub-elements); each is owned by its
// _FIELD_PARAMETER entry (or by its composite coil) and released through the
// virtual destructor (free_coil_data, the replacement by meshed coils).
#pragma once
#include <cstdio>

#include "coils/coil_kernels.h"
#include "mesh/planes.h"  // MY_POINT, VECTOR

struct _FFILE;
struct _FIELD_PARAMETER;
struct _V_ELEMENT;

// The symmetry record of a COIL source's SYMMETRY option card: the three
// symmetry switches (-1, 0 or 1 each) that the composite coils read.
struct SYMMETRY {
  int XSYMMETRY;
  int YSYMMETRY;
  int ZSYMMETRY;
};

class COIL_ELEMENT {
 public:
  virtual ~COIL_ELEMENT() = default;
  // Short text of the kind; " " unless the class names itself.
  virtual const char *Name() const { return " "; }
  // A or B at a point in the element's local axes, in local components, for
  // the element's own current or field data; all three components written.
  virtual void A_Field(double *point, double *A, _FIELD_PARAMETER *param) = 0;
  virtual void B_Field(double *point, double *B, _FIELD_PARAMETER *param) = 0;
  // Adds the force on each of the param->ndiv pieces into ndiv consecutive
  // entries of forces (coil_integration.h). A kind without a conductor
  // volume has no force: the root's body stops the run naming the kind.
  virtual void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor);
  // J.A of the element in the field of coil_integration.integralSource; a
  // kind without a conductor volume stops the run naming the kind.
  virtual double CalcInductance(_FIELD_PARAMETER *param);
  // 1 for an integration-only sub-element (field_element false), else 0.
  virtual int NumIntegralVolume() { return field_element ? 0 : 1; }
  // The conductor as 8-node hexahedra appended at the two counters (solid
  // kinds), or as 2-point lines from index 0 (filament kinds).
  virtual void GetMeshData(MY_POINT * /*points*/, int (*/*hexa*/)[8], int * /*next_point*/, int * /*next_hexa*/) {}
  // One line of the coil-force table for slot division of forces; the root
  // prints nothing.
  virtual void PrintForce(FILE * /*file*/, int /*series*/, int /*division*/, VECTOR * /*force*/) {}

  // True when the element contributes to the source A and B at points; false
  // for an integration-only sub-element of a composite coil.
  bool field_element = true;
};

class UNIFORM_FIELD : public COIL_ELEMENT, public uniform_field {
 public:
  UNIFORM_FIELD() : uniform_field{} {}
  const char *Name() const override { return "UINF"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { uniform_field::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { uniform_field::B_Field(p, B, f); }
};

class DIPOLE_FIELD : public COIL_ELEMENT, public dipole_field {
 public:
  DIPOLE_FIELD() : dipole_field{} {}
  const char *Name() const override { return "DIPO"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { dipole_field::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { dipole_field::B_Field(p, B, f); }
};

class INFINITE_LINE : public COIL_ELEMENT, public infinite_line {
 public:
  INFINITE_LINE() : infinite_line{} {}
  const char *Name() const override { return "LINE"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { infinite_line::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { infinite_line::B_Field(p, B, f); }
};

class Z_SYMMETRIC_LOOP : public COIL_ELEMENT, public loop_element {
 public:
  Z_SYMMETRIC_LOOP() : loop_element{} {}
  const char *Name() const override { return "LOOP"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { loop_element::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { loop_element::B_Field(p, B, f); }
  void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) override;
  double CalcInductance(_FIELD_PARAMETER *param) override;
  void PrintForce(FILE *file, int series, int division, VECTOR *force) override;
};

class GENERAL_CURRENT_ELEMENT : public COIL_ELEMENT, public gce_element {
 public:
  GENERAL_CURRENT_ELEMENT() : gce_element{} {}
  const char *Name() const override { return "GCE"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { gce_element::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { gce_element::B_Field(p, B, f); }
  void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) override;
  double CalcInductance(_FIELD_PARAMETER *param) override;
  void PrintForce(FILE *file, int series, int division, VECTOR *force) override;
  void GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) override;
  // A bar with an upright section: w1 = (z x u) width/2, w2 = (0, 0, height/2),
  // u the unit axis; SetGCE is left to the caller.
  void Initialize(double current, MY_POINT start, MY_POINT end, double width, double height);
};

class ARC_ELEMENT : public COIL_ELEMENT, public arc_element {
 public:
  ARC_ELEMENT() : arc_element{} {}
  const char *Name() const override { return "ARC"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { arc_element::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { arc_element::B_Field(p, B, f); }
  void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) override;
  double CalcInductance(_FIELD_PARAMETER *param) override;
  void PrintForce(FILE *file, int series, int division, VECTOR *force) override;
  void GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) override;
  // Radial width before axial width; alpha = beta = 0; angles in radians as given.
  void Initialize(double current, MY_POINT const &center, double radius, double radial_width, double axial_width,
                  double phi1, double phi2);
};

class FGENERAL_CURRENT_ELEMENT : public COIL_ELEMENT, public fgce_element {
 public:
  FGENERAL_CURRENT_ELEMENT() : fgce_element{} {}
  const char *Name() const override { return "FGCE"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { fgce_element::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { fgce_element::B_Field(p, B, f); }
  void GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) override;
};

class FARC_ELEMENT : public COIL_ELEMENT, public farc_element {
 public:
  FARC_ELEMENT() : farc_element{} {}
  const char *Name() const override { return "FARC"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { farc_element::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { farc_element::B_Field(p, B, f); }
  void GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) override;
};

class CONST_A_FIELD : public COIL_ELEMENT, public const_a_field {
 public:
  CONST_A_FIELD() : const_a_field{} {}
  const char *Name() const override { return "CONSTA"; }
  void A_Field(double *p, double *A, _FIELD_PARAMETER *f) override { const_a_field::A_Field(p, A, f); }
  void B_Field(double *p, double *B, _FIELD_PARAMETER *f) override { const_a_field::B_Field(p, B, f); }
};

// A six-faced conductor given by its corners; geometry and current only.
class BRICK_ELEMENT : public COIL_ELEMENT {
 public:
  const char *Name() const override { return "BRICK"; }
  // A brick has no field of its own: the result is left as passed.
  void A_Field(double *, double *, _FIELD_PARAMETER *) override {}
  void B_Field(double *, double *, _FIELD_PARAMETER *) override {}
  void GetMeshData(MY_POINT *points, int (*hexa)[8], int *next_point, int *next_hexa) override;

  double current = 0.0;
  double start_corners[4][3] = {};
  double end_corners[4][3] = {};
};

// Segment count of an arc drawn as mesh data: the span in 15-degree steps
// rounded up, doubled until at least 6. The span must be positive and finite
// (the card readers refuse others); a span that is not gives 0.
int arc_mesh_segments(double span);
