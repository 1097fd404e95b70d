// The COIL sources' flux density at the integration points of the volume
// elements, kept from one record to the next. Post-processing forms the
// coils' own field at every integration point of the mesh for each record
// (the direct-current form's energy and nodal forces): a coil that stands
// where it stood at the last record, relative to the mesh, has there the
// field it had then, and that field is given again instead of formed anew
// (the same numbers: the value kept is the value formed).
#pragma once

struct _V_ELEMENT;

// Values are kept and used only while a scope is open: a serial stretch of
// code that visits the elements (each element's points by one thread). On
// opening, each coil whose placement changed (coil_placement) drops what it
// kept. Scopes may nest. At most some 256 MB are kept over all coils; the
// points beyond are formed at every call.
class CoilPointFieldScope {
 public:
  CoilPointFieldScope();
  ~CoilPointFieldScope();
  CoilPointFieldScope(const CoilPointFieldScope &) = delete;
  CoilPointFieldScope &operator=(const CoilPointFieldScope &) = delete;
};

// coil_sources_B_at_a_point at `point`, the global position of the local
// point (u, v, w) of element e: each coil's field at an integration point of
// e's rule is the one kept for it when the coil stands as it stood and the
// point is the same; else it is formed (and kept inside a scope).
void coil_sources_B_at_element_point(const _V_ELEMENT *e, double u, double v, double w, const double *point,
                                     int region, int mode, const double *amplitudes, double B[3]);
