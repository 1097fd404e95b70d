// Element temperatures: which volume elements need one, the links from those
// elements to their temperature pairs, the time steps of the pairs, and the
// conductivity of a temperature-dependent material at an element's
// temperature.
#pragma once

struct _V_ELEMENT;
struct _NODE;
struct _MESHED_MODEL;
struct _MAT_PROPERTY;
struct _LinearProperty;
struct _TemperatureDependentSigma;

// 1 when the element's material has a temperature-dependent conductivity or
// permittivity, or, outside electrostatic runs, a magnetic law of
// MagneticType 5 or 9.
int element_needs_temperature(const _V_ELEMENT *e);
// The number of the n elements that need a temperature.
int set_temperature_elements(int n, const _V_ELEMENT *elements);

// Builds the temperature table from "temperature.dat" over every model of the
// chain (once per run) and links their elements to their pairs.
void initialize_temperature_data(_MESHED_MODEL *models);
// Builds over one mesh when nothing is built yet, then links its elements.
void set_temperature_data(int n, _V_ELEMENT *elements, int n_nodes, _NODE *nodes);
// Links the elements to the pairs of the existing table.
void reset_temperature_data(int n, _V_ELEMENT *elements);

// Element or material data: the element's pair. Node data: the nodal
// interpolation (temperature_in_a_v_element), the same for the previous step.
double get_temperature_in_v_element(const _V_ELEMENT *e);
double get_temperature_in_v_element_at_a_pre_time(const _V_ELEMENT *e);
// The nodes' temperatures interpolated at the element's centre, or their
// mean over the element's Gauss points when materials are evaluated there
// (MAT_POINTS). Thread-safe.
double temperature_in_a_v_element(const _V_ELEMENT *e, int);
double node_temperature(const _NODE *node, int);

// Resolves the conductivity-table id of every temperature-dependent material
// into its table (once per run); a missing table stops the run.
void set_t_depend_sigma_curves();
// Links one reference to its table (the same search and stop), without the
// once-per-run flag of set_t_depend_sigma_curves.
void set_t_depend_sigma_curve_pointer(_TemperatureDependentSigma *reference);
// Pre-processing set-up of a run with TEMP_DEPEND: the temperatures of the
// model chain at the initial time and the material links.
void set_TemperatureDependentSigma(_MESHED_MODEL *models);
// The table value at the element's temperature, or -1 with no dependence.
// Reads only: safe from any thread.
int t_depend_sigma_of_element(const _V_ELEMENT *e, double *value);
// Writes the value at e's temperature into the material's conductivity
// (field 1) or permittivity (field 2, relative value times eps0); returns the
// temperature. Nothing without TEMP_DEPEND or without dependence. The one
// value of a material serves one element at a time: serial callers only.
double get_t_depend_sigma_at_a_temp(const _V_ELEMENT *e);
// For an element whose material has a temperature-dependent property: the
// table value at the element's previous-step temperature into property
// (whatever TEMP_DEPEND says); nothing otherwise.
void get_t_depend_sigma_at_a_temp_at_a_pre_time(const _V_ELEMENT *e, _LinearProperty &property);
// The conductivity the element conducts with: its material's, or for a
// temperature-dependent conductivity a copy in *local holding the value at
// the element's temperature. Null for a non-conductor. Thread-safe.
const _LinearProperty *element_conductivity(const _V_ELEMENT *e, _LinearProperty *local);

// The same for the permittivity: for a temperature-dependent permittivity a
// copy holding the table's relative value times eps0. Thread-safe.
const _LinearProperty *element_permittivity(const _V_ELEMENT *e, _LinearProperty *local);

// Forgets the links' flag and the table (tests).
void free_element_temperatures();
