/*
 * Decides which volume elements depend on temperature, links them to their temperature values and
 * evaluates temperature-dependent material properties from those links. With element or material
 * data an element points at its own pair of values; with node data the nodes point into the table
 * and the element value is interpolated on demand. The table is built once over the blocks of
 * elements, then the elements are linked, and only then can temperatures be queried. Property
 * queries also need the material curves to be resolved first. The table, the pairs and the
 * material records are shared global state.
 */
#include "mesh/element_temperature.h"

#include <algorithm>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/table.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "input/time_controls.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "materials/t_depend_b_h_curves.h"
#include "mesh/meshed_model.h"
#include "temperature/t_depend_sigma_reader.h"
#include "temperature/temperature_data.h"

namespace {

// Set once the curve ids are resolved, so that a repeated set-up skips the search;
// free_element_temperatures clears it.
bool materials_linked = false;

// Gives 0 for no dependence or a null material; the property functions below take 1 as
// conductivity and 2 as permittivity.
int dependence_field(const _MAT_PROPERTY *m) {
  return m != nullptr ? (m->flags2 & MAT_FLAG2_T_DEPEND_MASK) >> MAT_FLAG2_T_DEPEND_SHIFT : 0;
}

// The material must not be null. Callers check dependence_field first, which already yields 0 for
// a null material. The result is null while the material has no curve reference.
const _SIGMA_VS_TEMPERATURE_TABLE *table_of(const _MAT_PROPERTY *m) {
  return m->t_depend_sigma != nullptr ? static_cast<const _SIGMA_VS_TEMPERATURE_TABLE *>(m->t_depend_sigma->table)
                                      : nullptr;
}

// Borrowed view of one mesh. The nodes pointer may be null, and node marking and link clearing
// then skip the block.
struct ElementBlock {
  _V_ELEMENT *elements;
  int n;
  _NODE *nodes;
  int n_nodes;
};

// Type 2 means that the values belong to nodes, so elements are then read through their nodes and
// not through a pair.
bool node_data() { return temperature_data != nullptr && temperature_data->type == 2; }

// Marks the nodes of the block's elements that need a temperature and
// counts the marked nodes of the block.
int mark_nodes(const ElementBlock &b) {
  if (b.nodes == nullptr) return 0;
  // Old marks go first, so that the count reflects the present materials only.
  for (int k = 0; k < b.n_nodes; k++) b.nodes[k].state &= ~static_cast<uint32_t>(NODE_STATE_TEMPERATURE);
  for (int i = 0; i < b.n; i++) {
    const _V_ELEMENT &e = b.elements[i];
    if (!element_needs_temperature(&e)) continue;
    for (int k = 0; k < e.type->no_nodes; k++) e.nodes[k]->state |= NODE_STATE_TEMPERATURE;
  }
  int count = 0;
  // Counting runs over the node array and not over the element references, so a shared node counts
  // once: two 8-node hexahedra with a common face make 16 references but 12 marked nodes.
  for (int k = 0; k < b.n_nodes; k++) count += (b.nodes[k].state & NODE_STATE_TEMPERATURE) != 0 ? 1 : 0;
  return count;
}

// The ids of the materials whose elements need a temperature.
std::vector<int> materials_needing_temperature() {
  std::vector<int> ids;
  for (int i = 0; i < no_mat_properties; i++) {
    const _MAT_PROPERTY *m = &mat_properties[i];
    // This condition has to match element_needs_temperature. Otherwise an element could ask for a
    // material that the reader was never told about.
    const bool law = calculation.electro_static == 0 && m->magnetic != nullptr &&
                     (m->magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT ||
                      m->magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET);
    if (dependence_field(m) != 0 || law) ids.push_back(m->id);
  }
  return ids;
}

// The nodal interpolation at the local point (u, v, w).
double at_point(const _V_ELEMENT *e, double u, double v, double w) {
  // Room for the largest element, 27 nodes, and local to the call so that threads do not share it.
  double N[27];
  e->type->shape_functions(u, v, w, N);
  double T = 0.0;
  for (int k = 0; k < e->type->no_nodes; k++) {
    const _NODE *n = e->nodes[k];
    if (n->temperature == nullptr) {
      error_message("*** Error: node %d of element %d has no temperature. Job stops.\n", n->number, e->number);
      EXIT(1);
    }
    T += N[k] * *n->temperature;
  }
  return T;
}

[[noreturn]] void element_not_found(int number) {
  error_message("Temperature data for element No. %d is not found\n", number);
  EXIT(1);
}

// Declared ahead because the conversion below links the nodes before the definition appears.
void reset_node_links(int n, _V_ELEMENT *elements);

// Node data turned into element data of one time: every element that needs a
// temperature takes the value that the node data give it (the nodal
// interpolation), the columns ordered by element number. The nodes' links to
// the node table are cleared with the table.
void node_data_to_element_data(const std::vector<ElementBlock> &blocks, int count) {
  _TempeartureData *d = temperature_data;
  // The interpolation below reads the node links, so they are made first, while the node table is
  // still allocated.
  for (const ElementBlock &b : blocks) reset_node_links(b.n, b.elements);
  std::vector<std::pair<int, double>> numbered;
  numbered.reserve(static_cast<size_t>(count));
  for (const ElementBlock &b : blocks)
    for (int i = 0; i < b.n; i++) {
      const _V_ELEMENT *e = &b.elements[i];
      if (element_needs_temperature(e)) numbered.emplace_back(e->number, temperature_in_a_v_element(e, 0));
    }
  // The ids must ascend because reset_temperature_data later finds each element by binary search.
  std::stable_sort(numbered.begin(), numbered.end(),
                   [](const std::pair<int, double> &a, const std::pair<int, double> &b) { return a.first < b.first; });
  // The links point into the values array that is freed next, so they are cleared before they can
  // dangle.
  for (const ElementBlock &b : blocks)
    for (int k = 0; b.nodes != nullptr && k < b.n_nodes; k++) b.nodes[k].temperature = nullptr;
  FREE(&d->ids, "ids in set_temperature_data");
  FREE(&d->values, "data in read_temperature");
  // With no element to serve, one entry is still allocated, so the request is never for zero
  // entries.
  int *ids = int_allocate(count > 0 ? count : 1, "ids in set_temperature_data");
  double *values = real_allocate(static_cast<unsigned long>(count > 0 ? count : 1), "data in read_temperature");
  for (int k = 0; k < count; k++) {
    ids[k] = numbered[static_cast<size_t>(k)].first;
    values[k] = numbered[static_cast<size_t>(k)].second;
  }
  d->ids = ids;
  d->values = values;
  // From here the table passes for element data of one step: build goes on into its type 0 branch
  // and node_data() turns false.
  d->type = 0;
  d->n = count;
  d->no_node_ids = 0;
  d->no_steps = 1;
  if (check_file_open())
    fprintf(ffile_check->fp, "    The node temperatures of temperature.bdf give %d element temperatures for the "
            "adiabatic rise\n", count);
}

// The table from "temperature.dat" and one pair per element that needs a
// temperature. Element data: pair k is column k (ids ascending). Material
// data: the elements' numbers go into ids, sorted, each with the column of
// its material; a material the table does not hold stops the run.
void build(const std::vector<ElementBlock> &blocks) {
  // Both totals run over all blocks before the table is read, since one table serves the whole
  // chain of meshes.
  int count = 0, marked = 0;
  for (const ElementBlock &b : blocks) {
    count += set_temperature_elements(b.n, b.elements);
    marked += mark_nodes(b);
  }
  temperature_data = CALLOC_T<_TempeartureData>(1, "temperature_data");
  const std::vector<int> materials = materials_needing_temperature();
  read_temperature(count, marked, temperature_data, materials.data(), static_cast<int>(materials.size()));
  _TempeartureData *d = temperature_data;
  if (d->type == 2 && IsCalculateAdiabaticTemperatureRise() != 0) {
    // The rise accumulates per element: each element starts from its
    // interpolation of the node temperatures and keeps its own pair from then
    // on, as element data of one time do.
    node_data_to_element_data(blocks, count);
  } else if (d->type == 2) {
    // Node data need no element pairs; reset_temperature_data links the nodes instead.
    make_temperature_pairs(0, nullptr);
    return;
  }
  if (d->type == 0) {
    // Pair k takes column k, so a count of 3 gives the columns 0, 1, 2.
    std::vector<int> columns(static_cast<size_t>(count));
    for (int k = 0; k < count; k++) columns[static_cast<size_t>(k)] = k;
    make_temperature_pairs(count, columns.data());
    return;
  }
  // Many elements may share one material column, so each element number travels with its column
  // through the sort. Elements 12 (column 1) and 5 (column 0) end as ids 5, 12 with columns 0, 1.
  std::vector<std::pair<int, int>> numbered;  // element number, column
  for (const ElementBlock &b : blocks)
    for (int i = 0; i < b.n; i++) {
      const _V_ELEMENT *e = &b.elements[i];
      if (!element_needs_temperature(e)) continue;
      const int j = temperature_column_of_material(d, e->material->id);
      if (j < 0) {
        error_message("Temperature data for material No. %d (element No. %d) is not found in temperature.dat\n",
                      e->material->id, e->number);
        EXIT(1);
      }
      numbered.emplace_back(e->number, j);
    }
  std::stable_sort(numbered.begin(), numbered.end(),
                   [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first < b.first; });
  std::vector<int> columns;
  // The list has count entries, because the same predicate selected the elements when they were
  // counted for read_temperature.
  for (size_t k = 0; k < numbered.size(); k++) {
    d->ids[k] = numbered[k].first;
    columns.push_back(numbered[k].second);
  }
  make_temperature_pairs(count, columns.data());
}

}  // namespace

// The result is exactly 0 or 1, which lets set_temperature_elements add it up directly. An element
// without a material needs no temperature.
int element_needs_temperature(const _V_ELEMENT *e) {
  const _MAT_PROPERTY *m = e->material;
  if (m == nullptr) return 0;
  if (dependence_field(m) != 0) return 1;
  if (calculation.electro_static != 0 || m->magnetic == nullptr) return 0;
  return m->magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT || m->magnetic->type == MAGNETIC_TEMPERATURE_DEPENDENT_MAGNET;
}

int set_temperature_elements(int n, const _V_ELEMENT *elements) {
  int count = 0;
  for (int i = 0; i < n; i++) count += element_needs_temperature(&elements[i]);
  return count;
}

namespace {

// Node data: the nodes of the elements that need a temperature point at
// their values in the table.
void reset_node_links(int n, _V_ELEMENT *elements) {
  const _TempeartureData *d = temperature_data;
  for (int i = 0; i < n; i++) {
    _V_ELEMENT *e = &elements[i];
    if (!element_needs_temperature(e)) continue;
    for (int k = 0; k < e->type->no_nodes; k++) {
      _NODE *node = e->nodes[k];
      // The search needs ids in ascending order of node number. A node shared by several elements
      // is looked up again for each and gets the same link.
      const int at = binsearch(d->no_node_ids, d->ids, node->number);
      if (at < 0) {
        error_message("Temperature data for node No. %d (element No. %d) is not found in temperature.bdf\n",
                      node->number, e->number);
        EXIT(1);
      }
      // The node keeps a pointer into the table and not a copy, so the link holds only as long as
      // this values array does.
      node->temperature = &d->values[at];
    }
  }
}

}  // namespace

void reset_temperature_data(int n, _V_ELEMENT *elements) {
  // The hook is set before the branch on the data type, so it serves node data as well as pairs.
  // The table must already exist when this function is called.
  t_depend_element_temperature = get_temperature_in_v_element;
  const _TempeartureData *d = temperature_data;
  if (d->type == 2) {
    reset_node_links(n, elements);
    return;
  }
  for (int i = 0; i < n; i++) {
    _V_ELEMENT *e = &elements[i];
    if (!element_needs_temperature(e)) continue;
    const int k = binsearch(d->n, d->ids, e->number);
    if (k < 0) element_not_found(e->number);
    // Each element owns two neighbouring entries, the present value and then the previous one:
    // position k = 3 gives entries 6 and 7. As a pointer is stored, values written there later are
    // seen without linking again.
    e->temperature = &temperature_at_a_time[2 * k];
  }
}

void initialize_temperature_data(_MESHED_MODEL *models) {
  // An existing table ends the call without linking anything; set_temperature_data, in contrast,
  // links its elements in either case.
  if (temperature_data != nullptr) return;
  std::vector<ElementBlock> blocks;
  for (_MESHED_MODEL *m = models; m != nullptr; m = m->next)
    blocks.push_back({m->v_elements, m->no_v_elements, m->nodes, m->no_nodes});
  build(blocks);
  for (const ElementBlock &b : blocks) reset_temperature_data(b.n, b.elements);
}

void set_temperature_data(int n, _V_ELEMENT *elements, int n_nodes, _NODE *nodes) {
  if (temperature_data == nullptr) build({{elements, n, nodes, n_nodes}});
  reset_temperature_data(n, elements);
}

double get_temperature_in_v_element(const _V_ELEMENT *e) {
  return node_data() ? temperature_in_a_v_element(e, 0) : e->temperature[0];
}

double get_temperature_in_v_element_at_a_pre_time(const _V_ELEMENT *e) {
  return node_data() ? temperature_in_a_v_element(e, 0) : e->temperature[1];
}

double temperature_in_a_v_element(const _V_ELEMENT *e, int) {
  // Materials at Gauss points: the mean of the interpolation over the points.
  if (use_mat_property_at_gauss_points != 0) {
    const GAUSSN *rule = *e->type->gauss;
    // A plain mean in which each point counts equally; the rule's weights are not used. Two points
    // at 20 and 40 give 30.
    double sum = 0.0;
    for (int p = 0; p < rule->no_points; p++) sum += at_point(e, rule->p[0][p], rule->p[1][p], rule->p[2][p]);
    return sum / rule->no_points;
  }
  // These are the local coordinates of the type's centre, not the element's position in space.
  const double *c = e->type->center;
  return at_point(e, c[0], c[1], c[2]);
}

double node_temperature(const _NODE *node, int) { return *node->temperature; }

void set_t_depend_sigma_curve_pointer(_TemperatureDependentSigma *reference) {
  _SIGMA_VS_TEMPERATURE_TABLE *t = find_t_depend_sigma_table(reference->table_id);
  if (t == nullptr) {
    if (check_file_open())
      fprintf(ffile_check->fp, "***** Temparature_Dependent_sigma_curve No. %d is not found.\n", reference->table_id);
    error_message("***** Temparature_Dependent_sigma_curve No. %d is not found.\n", reference->table_id);
    EXIT(1);
  }
  // Stored without its type; table_of casts it back when a value is needed.
  reference->table = t;
}

void set_t_depend_sigma_curves() {
  if (materials_linked) return;
  for (int i = 0; i < no_mat_properties; i++) {
    _MAT_PROPERTY *m = &mat_properties[i];
    // A dependent material without a curve reference is passed over here; the run stops only if an
    // element asks for its value.
    if (dependence_field(m) == 0 || m->t_depend_sigma == nullptr) continue;
    set_t_depend_sigma_curve_pointer(m->t_depend_sigma);
  }
  materials_linked = true;
}

void set_TemperatureDependentSigma(_MESHED_MODEL *models) {
  // The table and the element links come first, then the values for the initial time. The curve
  // links depend on the materials alone.
  initialize_temperature_data(models);
  initialize_temperature();
  set_temperature_at_a_time(time_controls.INITIAL_TIME);
  set_t_depend_sigma_curves();
}

// Returns which property depends on temperature and puts the raw table value into *value. At -1
// *value is left untouched, so callers must check the result before using it.
int t_depend_sigma_of_element(const _V_ELEMENT *e, double *value) {
  const _MAT_PROPERTY *m = e->material;
  const int field = dependence_field(m);
  if (calculation.TEMP_DEPEND == 0 || field == 0) return -1;
  const _SIGMA_VS_TEMPERATURE_TABLE *t = table_of(m);
  // A null element link is an error only for pair data, since node data never go through it.
  if (t == nullptr || (e->temperature == nullptr && !node_data())) {
    error_message("*** Error: element %d of material %d has no temperature or no conductivity table. Job stops.\n",
                  e->number, m->id);
    EXIT(1);
  }
  *value = t_depend_sigma_value(t, get_temperature_in_v_element(e));
  return field;
}

void get_t_depend_sigma_at_a_temp_at_a_pre_time(const _V_ELEMENT *e, _LinearProperty &property) {
  const _MAT_PROPERTY *m = e->material;
  if (dependence_field(m) == 0) return;
  const _SIGMA_VS_TEMPERATURE_TABLE *t = table_of(m);
  if (t == nullptr || (e->temperature == nullptr && !node_data())) {
    error_message("*** Error: element %d of material %d has no temperature or no conductivity table. Job stops.\n",
                  e->number, m->id);
    EXIT(1);
  }
  property.set_value(t_depend_sigma_value(t, get_temperature_in_v_element_at_a_pre_time(e)));
}

double get_t_depend_sigma_at_a_temp(const _V_ELEMENT *e) {
  double v = 0.0;
  const int field = t_depend_sigma_of_element(e, &v);
  // Without dependence the material record stays as it is and the returned temperature is 0.0.
  if (field < 0) return 0.0;
  _MAT_PROPERTY *m = e->material;
  if (field == 1 && m->sigma != nullptr) m->sigma->set_value(v);
  // The table holds relative permittivity, so an entry of 4 is stored as 4 * EPS0.
  if (field == 2 && m->eps != nullptr) m->eps->set_value(v * EPS0);
  return get_temperature_in_v_element(e);
}

const _LinearProperty *element_conductivity(const _V_ELEMENT *e, _LinearProperty *local) {
  const _MAT_PROPERTY *m = e->material;
  if (m == nullptr || m->sigma == nullptr) return nullptr;
  double v = 0.0;
  // Both -1 and a dependent permittivity end here, and the caller gets the material's own shared
  // record, which it must not free.
  if (t_depend_sigma_of_element(e, &v) != 1) return m->sigma;
  *local = *m->sigma;
  // Only the value of the copy changes and the shared record stays untouched, so threads with
  // different elements of one material do not disturb each other. The result points at *local,
  // which must outlive its use.
  local->set_value(v);
  return local;
}

const _LinearProperty *element_permittivity(const _V_ELEMENT *e, _LinearProperty *local) {
  const _MAT_PROPERTY *m = e->material;
  if (m == nullptr || m->eps == nullptr) return nullptr;
  double v = 0.0;
  // Mirrors element_conductivity: a material whose conductivity depends on temperature keeps its
  // own permittivity record.
  if (t_depend_sigma_of_element(e, &v) != 2) return m->eps;
  *local = *m->eps;
  local->set_value(v * EPS0);
  return local;
}

void free_element_temperatures() {
  // The flag is cleared together with the table, so the next set-up resolves the curves again.
  // Elements and nodes have to be linked anew before their temperatures are read.
  materials_linked = false;
  free_temperature_data();
}
