// The field sources' amplitudes at a time (circuit series currents drive
// theirs) and the summed potentials of the COIL sources.
#pragma once
#include <utility>
#include <vector>

struct _FIELD_SOURCE;

// A = sum over the COIL sources of amplitude x the source's potentials.
void totaling_A_source(double *A, int n);
// The cyclic form (CYCLE steps repeat): steps up to CYCLE sum as
// totaling_A_source and, with use_file != 0, append the n values to
// "cyclic_source" after the step's load record; later steps read them back
// from there (use_file != 0) or leave A as it is. time is not used.
void totaling_A_source_sources_read_write(double *A, int n, int step, double time, int use_file);
// Source amplitudes at time t; with a solution, the circuit's series and the
// network's FEM elements carry its currents.
void set_amplitude(double t, double *solution);
// The amplitude of every entry of the source table for the solution x at
// time t (COIL sources; other kinds get 0), as set_amplitude would set it,
// without touching the sources, the circuit or the network: a source no
// circuit drives by its time function, a circuit series by its supplies'
// currents (voltage supplies of a transient circuit from x, a static
// circuit's as set for the step), a network's coil by its FEM element.
void coil_amplitudes_of_solution(double t, const double *x, double *amplitudes);
// The current that a circuit series or a network's FEM element drives
// through source s for the solution x at time t (I, true); false (I = 0)
// when neither drives it.
bool driven_amplitude_of_solution(const _FIELD_SOURCE *s, double t, const double *x, double *I);
// How the circuit or network that drives a source makes its current: a
// sum of coefficient x independent current, keyed by that current (a
// circuit supply; a network loop current or current source), in ascending
// key order. Empty when neither drives the source. Two sources carry the
// same current at every instant exactly when their sums are equal.
std::vector<std::pair<int, double>> driven_current_of(const _FIELD_SOURCE *source);

struct TimedLoad;
// The loads of the CIRCUIT power supplies and of the NETWORK sources and
// variable resistors that a time function drives: a current supply's current
// times the largest card value of the COIL series it feeds, a voltage
// supply's voltage (over SCALE), a network element's value.
void append_supply_timed_loads(std::vector<TimedLoad> &loads);
