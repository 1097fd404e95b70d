// Return paths of the currents that conductor sources feed through terminal
// surfaces (DCCURR and PHICOIL in-surfaces, SUFCUR and SUFCUR2 terminals).
//
// The field problem sees the source current as a whole: a current that
// enters the model at a terminal must leave it again, or the current density
// is not free of divergence and the field it gives is that of no current at
// all. A terminal is closed when its nodes lie where the field lets the
// current cross (the outer boundary with Bn = 0 held by the fixed edges, or
// a Bn = 0 plane: the current returns outside the model, as its mirror image
// continues it; not an A = 0 line, through which nothing leaves), when it is a cut across a conductor whose two sides take
// the same current (a gap cut of a DCCURR or PHICOIL part; a gap terminal of
// a surface-current source whose two conducting sides are joined by the
// conductor around it), or when gap terminals of surface-current sources
// with the same current (time function and value, or the same sum of the
// currents of the circuit or network that drives them: series of one
// branch) form chains around loops: every conductor they cut apart takes in
// through fed sides what held sides draw off (a ring cut by terminals in
// series; each section then is the current path of the terminal that feeds
// it, and the circuit's terms add over the sections). Any other terminal stops the run, naming the source
// and surface, before the field is solved; so does a pair of terminals of
// one source inside the model whose currents add up to zero: the field sees
// no current between them. Runs with displacement currents keep their
// terminals: the field there carries the return current itself.
#pragma once
#include <functional>
#include <utility>
#include <vector>

struct _FIELD_SOURCE;
struct _FIELD_SOURCES;

// A driven source's current as a sum of coefficient x independent current
// of its circuit or network, keyed by that current in ascending order
// (empty: not driven).
using DrivenCurrent = std::vector<std::pair<int, double>>;
using DrivenCurrentOf = std::function<DrivenCurrent(const _FIELD_SOURCE *)>;

void check_terminal_return_paths(_FIELD_SOURCES &sources, const DrivenCurrentOf &driven_current);
