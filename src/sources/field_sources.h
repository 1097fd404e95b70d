// The table of field sources: every source of the analysis (coils, conductor
// sources, magnets, surface sources, prescribed potentials, heat inputs,
// wave-guide ports) is one entry of the global field_sources; the records
// themselves are input/source_records.
#pragma once

#include "mesh/domains.h"
#include "sources/source_settings.h"

struct _MAT_PROPERTY;
struct _NODE;
struct _MESHED_MODEL;

// Element load and current density of the conductor and magnet kinds.
extern _SOURCE_FUNCTIONS ELMCUR_FUNC, SDEFCOIL_FUNC, PHICOIL_FUNC, DCCURR_FUNC, MAGNETIZTION_FUNC;

// Releases every entry with what it owns and empties the table.
void clear_field_sources();
// Appends one zero-filled entry and returns it.
_FIELD_SOURCE *allocate_field_source();
// Resolves the TIME_IDs (and COIL motion ids) of all entries and the power
// supplies' TIME_IDs.
void set_time_to_source();
// Sets every source's amplitude at time t and writes the given potentials
// of potential sources.
void set_amplitude_of_field_sources(double t);
// The given edge values of MPOTSUF surfaces: each takes its source's present
// amplitude (given_potentials) and its rate (given_potential_rates, when set).
void set_given_values_of_potential_surfaces();
// Transient output: the rate of each MPOTSUF surface's given value
// (given_potential_rates) by the difference rule of the solution's own rate
// over the window times t: kind 1 or 2 (g(t1) - g(t0)) / (t1 - t0), kind 3
// the mean of the two differences over t0, t1, t2.
void set_given_rates_of_potential_surfaces(int kind, const double *t);
// AC runs: each MPOTSUF surface's given value as the phasor of its time
// function, (A cos p, A sin p), at 2 (g - 1) of y (2 no_given_potentials values).
void set_given_phasors_of_potential_surfaces(double *y);
// The harmonics of the sources: each MPOTSUF surface's given value as the
// phasor of its source's amplitude, amplitudes[2 j], amplitudes[2 j + 1] for
// source j of the table, at 2 (g - 1) of y.
void set_given_phasors_from_source_amplitudes(const double *amplitudes, double *y);
// 1 for the kinds whose potentials or element T values hold their card's
// CURRENT (DCCURR, SDEFCOIL, PHICOIL, ELMCUR): outside a circuit their
// amplitude is 1.
int carries_own_current(int type);
// The source keyword of a source type ("COIL", "MPOTSUF", ...).
const char *source_kind_name(int type);
// That CURRENT (of the first part or region); 0 for other kinds.
double own_current(const _FIELD_SOURCE *s);
// 1 when some COIL source is not driven by a circuit.
int fieldSourcesIncludeExternalCurrentNotInCircuit(_FIELD_SOURCES *sources);
// Number of sources that a circuit or network can drive (all but MAGNET and MPOTSUF).
int no_coils_in_field_sources();

// A part card with CAL_Je 0 whose material conducts: the warning naming the
// kind (DC_CURRENT, SDEFCOIL, PHICOIL, ELMCUR) in the check file, and the
// material loses its conductivity and its conductor flags.
void drop_conductivity_of_source_material(_MAT_PROPERTY *material, const char *kind);
// Reads the SOURCE section of the control input.
void read_source_data();
// Reader of the element cards of one COIL source, called by the SOURCE
// reader after the COIL header card. Until the coil section reader is part
// of the build it refuses the first element card by name.
extern void (*coil_data_reader)(_EXTERNAL_FIELD *record);
// The reader of the NETWORK block (after the NETWORK card); null: the block
// is refused.
extern void (*network_block_reader)();
void refuse_coil_element_cards(_EXTERNAL_FIELD *record);
// Reader of the CIRCUIT section after its keyword line; null refuses the
// keyword by name.
extern void (*circuit_data_reader)();

// The load-vector file "load_vector".
void output_load_vector(int n);
void output_load_vector_electrostatic_temp_depend(int n, int step);
// Restores the load vectors; n >= 0 is the model's number of unknowns, which
// the file must have been written for.
void input_load_vector(int n = -1);
void input_load_vector_electrostatic_temp_depend(int step, int n = -1);

// The load vector of a conductor or magnet source over its parts: the
// element loads of its element_load callback on the elements of each part's
// material, scattered onto the edge unknowns, times region_multi (n
// unknowns; work: n doubles). For the conductor kinds *R receives the Joule
// loss of unit current, the resistance (R may be null otherwise).
SPARSE_VECTOR *calculate_load_vector_by_field_source(_FIELD_SOURCE *source, int n, double *work, double *R);
// The element load of the unit amplitude of a magnet or conductor source in
// one element, one value per local edge (before the edge signs and
// region_multi), as the source's load vector takes it: every part of the
// element's material, and for ELMCUR and SDEFCOIL under REGULARIZATION minus
// the load of grad psi (psi in the nodes' entries). False, and zeros, when no
// part of the source has the element's material. DCCURR: the caller lends
// the parts' conductivity to their materials (DCCurrentSigmaLoan).
bool unit_element_load_of_source(_FIELD_SOURCE *source, _V_ELEMENT *element, double *local);
// The highest motion kind (0 fixed, 1 rigid, 2 deforming: a deformed-mesh
// motion's material kinds) among the materials of the parts of a magnet or
// conductor source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR); 0 for other kinds.
int source_parts_motion_kind(const _FIELD_SOURCE *source);
// The conductor potentials of an SDEFCOIL, PHICOIL or DCCURR source made
// again from the nodes' present positions, as where the mesh was read
// (deforming conductors: their current follows the stretched shape and
// keeps the card's current). Other kinds: nothing.
void remake_conductor_potentials(_FIELD_SOURCE *source);
// The load of a surface-current source: each terminal surface's current
// (times region_multi) on its common unknown; a surface without an unknown
// stops the run naming it.
SPARSE_VECTOR *surface_current_load_vector(const _FIELD_SOURCE *s, int n);
// The weight its terminal's current takes in the node rows it enters (1 but
// in steady-current runs with PHI_OPTION 1 beside moving regular meshes).
double surface_current_row_weight(const _FIELD_SOURCE *s);
// Element load of the part's unit current (one value per local edge) and
// the element's share of its Joule loss (added to *Q), for the conductor kinds.
void element_load_vector_by_current_type(_FIELD_SOURCE *source, _VOLUME_DOMAIN *part, _V_ELEMENT *element,
                                         double *local, double *Q);
struct _S_ELEMENT;
// Table position of the first EPOTSUF source whose surface id (the first int
// of its record) is the surface element's property id; -1 when none.
int isEPOTSUF_element(const _S_ELEMENT *face);

// Listings of the print file.
// json, when given, files the printed values: ("SOURCES", "AMPLITUDE",
// "VOLTAGE", "FLUX") per series number and ("POWER_SOURCES", "CURRENT",
// "VOLTAGE") per supply.
void print_source_data(void (*json)(const char *, const char *, int, double) = nullptr);
// The present Joule loss of every conductor source (and of each DCCURR part),
// evaluated at the Gauss points of their elements, and its table.
void print_source_Q_data();
// Adds each volume element's conductor-source Joule loss (W) at the present
// amplitudes to Q[element] (no_v_elements values); the sources' joule_loss
// accumulate as a side effect.
void cal_source_Q_in_elements(double *Q);
// The same evaluation only for the sources' joule_loss.
void cal_source_Q();
// The present Joule loss (W) of the conductor sources' elements whose
// material keeps its conductivity (CAL_Je 1): the loss of the source's
// current with the one the field drives there. Such a material has no row in
// the conductors' heat table (the source lists its loss), but the table's
// total counts it. The sources' joule_loss are left as they were.
double source_loss_of_conducting_materials();
void prepare_print_source_Q_average();
// Prints joule_loss x factor of the conductor sources whose loss is not 0;
// json, when given, files the value of every conductor source, zero included,
// under ("HEAT", "SOURCE", series number).
void print_source_Q_average(double factor, void (*json)(const char *, const char *, int, double) = nullptr);
