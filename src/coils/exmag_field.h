// EXMAG: a magnetized body known by a mesh of volume elements ("EXMAG_mesh")
// and a magnetization per element ("EXMAG_magnetization", taken as
// polarization mu0 M in tesla); its A and B are integrated over the elements
// with their types' current rules. One data set per run, shared by every
// EXMAG element; the field uses the first step of the magnetization file.
// The field operations keep their element scratch on their own stack, so
// they may run in several threads at once.
#pragma once

#include "coils/coil_elements.h"

struct _V_ELEMENT_TYPE;

// One magnetized element: its type, private copies of its node positions and
// its magnetization (first step).
struct EXMAG_ELEMENT {
  int number;
  _V_ELEMENT_TYPE *type;
  double xyz[27][3];
  double M[3];
};

struct EXTERNAL_MAGNETIZED_BODY {
  int no_elements;
  EXMAG_ELEMENT *elements;  // "elements"
};
extern EXTERNAL_MAGNETIZED_BODY exmag_body;

class EXMAG_FIELD : public COIL_ELEMENT {
 public:
  const char *Name() const override { return "EXMAG"; }
  // Reads the two files (once per run). Entries of the magnetization file
  // must name mesh elements in the mesh's order, each once; otherwise the run
  // stops.
  void Read();
  void A_Field(double *point, double *A, _FIELD_PARAMETER *param) override;
  void B_Field(double *point, double *B, _FIELD_PARAMETER *param) override;
};

// Releases the data set.
void free_exmag_body();
