// Coil fields at the periodic boundary of a sector model.
//
// A periodic condition ties the unknowns of an edge to those of its image.
// In a reduced-potential region the edge unknowns hold the field less the
// field of that region's COIL sources, so the tie is right there only when
// those sources' own field repeats under the condition (negated across an
// antiperiodic one): a loop about the axis of a rotation, or the coil given
// with all of its images. A single coil's field does not repeat, whether the
// coil lies inside the model or crosses its periodic boundary; the run would
// then solve another device. The test compares the sources' flux density at
// the midpoint of every tied edge of the reduced region with the one at its
// image, turned by the condition.
#pragma once

struct AperiodicCoilField {
  int region = 0;            // reduced-potential region
  int condition = 0;         // index of the periodic condition
  int source_index = 0;      // table position of the COIL source that differs most
  int series = 0;            // its SERIES_NO
  int sources_in_region = 0; // COIL sources of that region
  int start = 0, end = 0;    // node numbers of the edge
  int image_start = 0, image_end = 0;  // node numbers of its image
  double mismatch = 0.0;     // |B at the image - B turned by the condition| (T per unit amplitude)
  double peak = 0.0;         // largest |B| of the region's sources at the tied edges
};

// Relative mismatch (of the peak) above which the field is taken as not
// repeating; rounding in the coil kernels stays far below it.
constexpr double COIL_PERIODIC_TOLERANCE = 1.0e-6;

// 1 when the COIL sources of a reduced region that meets a periodic boundary
// have a field that does not repeat there (the worst edge in *found), else
// 0. Works on the volume elements of the mesh and their edges; each source
// at unit amplitude, the sources of one region summed. Call when the
// partner lists, region codes and interface codes are set.
int find_aperiodic_coil_field(AperiodicCoilField *found);
