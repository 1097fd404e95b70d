// Sheet currents through a cut surface: where a side of a surface element of
// the cut lies on a thin-conductor sheet, the sheet's surface current
// K = THICK J crosses the cut along that side. These routines find such sides
// once and integrate K across them at each output step.
#pragma once

#include <vector>

struct _S_ELEMENT;

// One side of a cut surface element that lies on a thin-conductor element.
struct SheetCrossing {
  int face;            // the cut surface element it belongs to (index in its list)
  _S_ELEMENT *sheet;   // the thin-conductor element that carries the current
  int a, b;            // the side: vertex positions in the sheet element
  double weight;       // its share (split between the sheets and cut faces on the side)
};

// The sides of the n surface elements `cut` that lie on thin-conductor
// elements. A side shared by k sheet elements and m cut elements gets weight
// 1/(k m) per pair, so the side's current is the mean over its sheet elements
// and is counted once for the surface.
std::vector<SheetCrossing> find_sheet_crossings(_S_ELEMENT *const *cut, int n);

// The current (A) that the sheet element carries across its side from
// vertex a to vertex b, counted positive along nu (a normal of the cut); 0
// when nu lies in the sheet's plane (the cut runs along the sheet).
double sheet_current_across_side(_S_ELEMENT *sheet, int a, int b, const double nu[3]);
