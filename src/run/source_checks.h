// Checks of the sources, regions and result requests that would otherwise be
// carried out quietly with a result its user would not expect: a field that
// no source drives, an electrode that names no surface or shares one, a
// reduced-potential region without a coil, a coil inside the total-potential
// region, requests whose results come out empty. Each is decided as early as
// the input allows: when the control input has been read, or right after the
// mesh is read where only the mesh can tell. An input that can give nothing
// useful stops the run naming the card; the rest are warnings (standard
// error, the check file and the "WARNINGS" list of "output.json").
#pragma once

struct _MESHED_MODEL;

// After the control input is read (after the refusals of unbuilt requests).
void check_sources_at_input();

// Right after the mesh is read (its materials assigned and its regions set),
// before the element matrices: pass the first mesh model.
void check_sources_after_mesh(const _MESHED_MODEL *first);
