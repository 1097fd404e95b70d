// Conductors whose net eddy current the reduced-potential region cannot
// carry. With the reduced scalar potential taking the place of edge unknowns
// (POTENTIAL 1 and 3) the field of that region is the coils' field less a
// single-valued gradient, so its circulation along any loop of the region
// (or along a path between faces where the scalar potential is fixed: Ht = 0
// planes, a far boundary held at zero) is the coils' current alone. A
// conductor of the total-potential region whose current can run round a
// loop that such a path links (a ring, a plate with a hole, a tube; half a
// ring ending on Bn = 0 or periodic planes, whose current goes on in the
// image; a ring resting on an Ht = 0 plane) would have that current forced
// to zero: its field and losses are wrong.
//
// The test works on the closed surface of each face-connected piece of the
// total-potential region that holds conductors, and of each conductor in it:
// faces towards the reduced region, towards other total-potential elements
// and on Ht = 0 planes (or a far boundary of fixed scalar potential) are kept;
// the faces through which the current passes into an image (Bn = 0 planes,
// periodic faces, a far boundary of fixed edge values) are capped all
// together, as the images join them; the other faces (the rest of the outer
// boundary, insulating gap surfaces) are capped each connected piece on its
// own, since neither the current nor the scalar potential's loops pass them.
// A piece and a conductor in it whose capped surfaces both have genus > 0
// hold a current loop that the reduced region links. One pass over the
// element faces (a hash table of face keys), union-find on elements and
// nodes: linear in the mesh size.
#pragma once

#include "mesh/meshed_model.h"

struct LinkedConductorSettings {
  bool eddy_currents = false;    // an AC or transient run: conductors carry induced currents
  int far_boundary_condition = 0;  // FAR of the boundary conditions (0 edges fixed, 1 scalar potential fixed)
};

struct LinkedConductor {
  int material_id = 0;     // material of a conductor element of the linked loop
  int element_number = 0;  // one element of it
  int region = 0;          // potential-region code of the reduced region it touches
};

// 1 when a conductor of the model's total-potential region carries a loop of
// current that the reduced-potential region links (the first found in
// *found), 0 when none does or the settings carry no eddy currents. Uses the
// element materials, the potential-region codes, the node marks of the
// boundary-face pass (planes, periodic partners, far boundary, sliding faces)
// and the model's gap surface elements (insulating cuts): call it after the
// topology is built and before gap processing.
int find_linked_conductor(const _MESHED_MODEL *model, const LinkedConductorSettings &settings,
                          LinkedConductor *found);
