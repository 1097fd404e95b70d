// Services of other modules that the material readers and laws use: the
// coordinate systems, the release tag and run settings of the control input
// (from their own headers), and the element and source services of the
// linear law, which the magnet sources provide (sources/magnetization.cpp)
// through a table that the top floor fills (run/subsystem_services).
#pragma once

struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct _MAGNETIZED_REGION;

#include "core/coordinate.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "input/output_controls.h"

// ---- element services of the linear law ------------------------------------
// The entries behind the two calls below; an empty entry stops the run
// naming the magnet sources.
struct _MATERIAL_POINT_SERVICES {
  void (*point_in_v_element)(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz);
  void (*magnetization_of_magnet_material)(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi,
                                           double eta, double zeta, double *M);
};
extern _MATERIAL_POINT_SERVICES material_point_services;

// Global position of the local point (xi, eta, zeta) of the element; uses only
// the caller's storage (called from parallel element loops).
void material_point_in_v_element(const _V_ELEMENT *element, double xi, double eta, double zeta, double *xyz);
// The summed magnetization (T, global axes, present amplitude applied) of the
// magnet-source parts whose material is the given one, at the element point.
void magnetization_of_magnet_material(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi,
                                      double eta, double zeta, double *M);
