// The CIRCUIT form of the SOURCE section: coil series of the field model fed
// by voltage and current supplies, read into the global record `circuit`
// (sources/source_settings.h).
#pragma once

struct _FIELD_SOURCE;
struct _POWER_SUPPLY;

// Reads the section after its keyword line up to and including its END line,
// fills `circuit`, sets region_parallel and region_multi and marks the linked
// field sources in_circuit. A further block replaces the record; the sources
// of the earlier block are released from the circuit.
void read_circuit_data();
// Sets or clears in_rotor of every supply from the sources it drives; a
// supply that drives series both in the rotor and in the stator stops the run.
void search_power_supply_connection_to_rotor();
// A conductor source that a circuit or network drives carries the circuit's
// current: its parts' CURRENT values (an ELMCUR's element currents) become
// the shares of one ampere of series current (the size of the first part's
// value is the unit, its sign the direction in which the series current
// flows there; all 1 when it is 0), so that its load vector and resistance
// are those of unit current. A second call changes nothing.
void take_unit_current(_FIELD_SOURCE *s);
// The mesh's part of that unit: an ELMCUR series of OPTION 1 (its CURRENT a
// density) that a circuit or network drives carries, at one unit, the
// current through its conductor's ends, which the mesh gives; its regions'
// densities are scaled so that this is one ampere. Every such series of the
// run, once its mesh is read; a second call changes nothing. A series whose
// conductor has no such ends is stopped right after the mesh is read.
void take_ampere_unit_of_ELMCUR_density_series();
// K[s][p] of the record: the connection matrix when given, else the identity.
double circuit_connection(int s, int p);
