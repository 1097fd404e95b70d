// Meshed coils (MESH elements of COIL sources, and LOOP, GCE, ARC and BRICK
// elements converted into them): a total current carried through 8-node
// hexahedra, each with a uniform current density (distortion code 0 or 1)
// or split into six tetrahedra with their own densities (code 2). Their
// A and B at a point come in closed form from face integrals of 1/R.
//
// The field sums are reentrant: every call keeps its partial sums on its own
// stack and reads the coil only. The elements are summed in fixed blocks
// whose bounds depend on the element count alone, and the block sums are
// added in block order, so one thread and any number of threads give the
// same bits.
#pragma once
#include <cstdio>

#include "coils/coil_elements.h"

struct _FIELD_SOURCES;

// One hexahedron of a meshed coil.
struct MESHED_COIL_ELEMENT {
  int number;          // element number in the coil mesh (0 for a converted coil)
  double xyz[8][3];    // corners in the node order of HEXA_N8E12 (global axes)
  double J[6][3];      // J[0] the uniform density (codes 0, 1); J[t] tetrahedron t (code 2), A/m2
  int distortion;      // 0, 1 or 2
};

class MESHED_COIL : public COIL_ELEMENT {
 public:
  ~MESHED_COIL() override;
  const char *Name() const override { return "MESHED"; }
  void A_Field(double *point, double *A, _FIELD_PARAMETER *param) override;
  void B_Field(double *point, double *B, _FIELD_PARAMETER *param) override;
  // One force slot per hexahedron (whatever ndiv).
  void CalcForce(_FIELD_PARAMETER *param, double amplitude, VECTOR *forces, int in_rotor) override;
  double CalcInductance(_FIELD_PARAMETER *param) override;
  // Lists the whole block of no_elems slots; division is not used.
  void PrintForce(FILE *file, int series, int division, VECTOR *force) override;

  int mesh_id = 0;   // material id of its hexahedra in the coil mesh (0: converted)
  double current = 0.0;
  int no_elems = 0;
  MESHED_COIL_ELEMENT *elems = nullptr;  // "meshed_coil->elems"
};

// A and B of the coil at a point, both in one pass (each when asked for).
void meshed_COIL_field(const double *point, int want_A, int want_B, double *A, double *B, const MESHED_COIL *coil);
// Field of one hexahedron of code 1 (two prisms) or 2 (six tetrahedra).
void integral_element_field_of_distorted_hexahedral(const MESHED_COIL_ELEMENT *e, const double *point, int want_A,
                                                    int want_B, double *A, double *B);
// Integral of 1/R over a plane face; also its unit normal (by the node order)
// and the signed height h of the point above its plane.
double inverse_r_integral_quadrilateral(const double *const x[4], const double *point, double *normal, double *h);
double inverse_r_integral_triangle(const double *const x[3], const double *point, double *normal, double *h);

// Distortion code of a hexahedron: 2 when its lateral edges are not parallel,
// else 0 with plane end faces and 1 without.
int check_hexahedral_distortion(const double (*xyz)[3]);
// Current densities of the six tetrahedra of a hexahedron carrying current.
void divide_hexahedral_to_tetras(const double (*xyz)[3], double current, double J[6][3]);
// Tetrahedron (0-5) of the split that holds the local point.
int tetra_in_hexahedral_no(double xi, double eta, double zeta);
// Fills distortion code and current densities of a hexahedron whose corners
// are set; a hexahedron with two coincident corners (an edge of zero length)
// stops the run naming what (the coil-mesh element number, or the element of
// the COIL source being converted).
void set_meshed_coil_element(MESHED_COIL_ELEMENT *e, double current, const char *what, int number);
// Global point, current density and Jacobian determinant at a local point of
// a hexahedron of a meshed coil (the tetrahedron's density for code 2).
double meshed_coil_point(const MESHED_COIL_ELEMENT *e, const double *uvw, double *x, double *J);

// End of the SOURCE section: reads the coil mesh "COIL_geom" when a MESH
// element was read and sets up every MESH element; then replaces the LOOP,
// GCE, ARC and BRICK elements of the sources that ask for it by meshed coils.
void set_Meshed_COILs(_FIELD_SOURCES *sources);
void convert_COILs_into_Meshed_COILs(_FIELD_SOURCES *sources);
// The same for one COIL source (the reader calls them source by source).
struct _EXTERNAL_FIELD;
void set_Meshed_COILs_of_source(_EXTERNAL_FIELD *ext);
void convert_source_into_Meshed_COILs(_EXTERNAL_FIELD *ext);
// Releases the coil mesh (end of run, tests).
void free_coil_mesh();
// The current densities of the MESH coils of the coil mesh ("COIL_current").
void output_meshed_COILs_current();
