// Flux linkage of surface-current sources (SUFCUR, SUFCUR2). Each terminal
// surface of a source that a circuit drives is turned into a potential-
// defined coil part in the material behind it; the load vector of that
// current path at the surface currents is kept in "load_vector_sufcur", one
// record per source, and its dot product with a solution is the source's
// flux linkage.
#pragma once

#include <functional>
#include <vector>

#include "sources/field_sources.h"

struct SPARSE_VECTOR;

// Part numbers of converted terminal surfaces start above this offset, so
// that their potential types never meet those of PHICOIL parts.
constexpr int SURFACE_CURRENT_PART_OFFSET = 100000;

// Converts every surface-current source and writes "load_vector_sufcur"
// (a source without a flux vector gets the lone series number 0).
void set_SUFCUR_as_PHICOIL();
// The flux vectors of the sources a circuit or network drives, formed again
// where the nodes stand now (their current paths solved afresh) and written
// over "load_vector_sufcur"; nothing without such a source.
void remake_surface_current_fluxes();
// The dot product of the source's stored vector with x (x indexed by field
// unknown number - 1, at least no_unknowns long). A missing file or a file
// without the source's record stops the run naming the file and the source.
double calculate_flux_of_sufcur(_FIELD_SOURCE *source, const double *x);
// The stored vector of the source with the given series number, or null when
// the file holds none; records of series number 0 carry no vector and are
// stepped over. Every count and position is checked against the file and the
// n field unknowns.
SPARSE_VECTOR *read_flux_vector_of_sufcur(_FFILE *file, int series_no, int n);
// Writes one record: the series number and, when v is not null, the vector.
void write_flux_vector_of_sufcur(_FFILE *file, int series_no, const SPARSE_VECTOR *v);
// The element loads of the current path whose flux vector the conversion
// forms (a source that a circuit or network drives), in each volume element
// of `elements` (indices into v_elements, of at most 54 edges) that the path
// crosses: take(element index, loads by local edge). Its edges' potentials
// are not read, so that the loads of edges whose unknowns change as a
// sliding face moves can be formed once.
void surface_current_path_element_loads(_FIELD_SOURCE *source, const std::vector<int> &elements,
                                        const std::function<void(int, const double *)> &take);
// The ids of the conducting materials that the source's terminal surfaces
// feed: each surface's INTEGRATED_MAT_ID and every conducting material with
// a face on the surface (the fed side's on gap elements); none twice.
std::vector<int> surface_current_materials(const _FIELD_SOURCE *source);
