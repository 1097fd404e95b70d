// The COIL sources drawn as an extra mesh in the post-processing files: the
// conductors with a section as 8-node hexahedra, filaments as 2-node lines,
// numbered above the mesh's own nodes and elements (next multiple of 1000,
// plus 1) with one new property id per COIL source.
#pragma once
#include <cstdio>

#include "formats/output_file_type.h"

// Totals of coil elements and coil nodes that output_coil_geom writes.
void count_coil_data(int *no_elements, int *no_nodes);
// Writes the coil node block (write_nodes != 0) and then the coil element
// block (write_elements != 0) through the writer table, and enters the coil
// property ids in the property map (3 for hexahedra, 1 for lines).
void output_coil_geom(FILE *file, _FILE_TYPE writers, int write_elements, int write_nodes, POST_PROPERTY_MAP &map);
// Displacement rows for the coil drawing nodes, numbered as
// output_coil_geom numbers them: in coil-motion runs each point of a coil
// with a motion is moved by it (its present state) from where the coil was
// read; the points of coils that do not move get zero rows.
void output_coil_displacement(FILE *file, const _FILE_TYPE &writers);
// Current values per record of the CADAS counts: 0 without CURRENT output,
// else 5 per element output and 5 per node output.
int output_current_data_no();

// A point of a COIL source's conductor inside the total-potential region.
struct CoilInTotalRegion {
  int series;       // the coil's SERIES_NO
  int region;       // the reduced-potential region its POTENTIAL names
  int material_id;  // the material of the element that holds the point
  int element;      // the number of that element
  int moved_from;   // the reduced-potential region of that material when the
                    // mesh set-up moved the element into the total region, else 0
  double xyz[3];    // the point, on the centre line of the conductor (m)
};
// After the mesh is read: the first COIL source with a point of its
// conductor's centre line inside a total-potential element (and in no
// reduced-potential element: a point on the interface does not count), into
// *found; false when there is none. The
// reduced-potential formulation takes the coil field outside that region
// only: the current of such a piece is missing from the total-potential
// region's equations.
bool find_coil_in_total_potential_region(CoilInTotalRegion *found);

// After the mesh is read: stops the run when an element of a COIL source's
// reduced-potential region has a node on a periodic (CYCLIC) boundary whose
// partner lies outside that region. The tie of the two nodes' unknowns
// would join the reduced potential on one side to the total potential on
// the other without the coil's source potential between them.
void refuse_coil_regions_on_periodic_boundaries();
