// The total-potential region of the current mesh model, grown by one layer
// of elements where the material section asks for it or thin conductors lie
// (the set-up of the COIL sources' reduced and total regions).
#pragma once

// Moves one layer of reduced-region volume elements of the current mesh model
// into the total region: those touching a total-region element (EXTEND_TOTAL
// of the material section) or a thin-conductor surface element. Leaves the
// total-region mark on every node of a total-region element afterwards; with
// neither cause, clears every mark and changes nothing else.
void extend_total_potential_region();
