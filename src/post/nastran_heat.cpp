#include "post/nastran_heat.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/exit.h"
#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/calculation.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "formats/nastran_post.h"
#include "temperature/temperature_data.h"

namespace {

bool nastran_v_output(const _V_ELEMENT &e) { return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0; }
bool thin_output(const _S_ELEMENT &s) {
  return s.property_type == S_ELEMENT_THIN_CONDUCTOR && s.property != nullptr && (s.property->flags & 1u) != 0;
}

// Node temperatures of a run with temperatures: the given ones of node data,
// else the mean of the temperatures of the node's elements that have one;
// empty without temperatures.
std::vector<double> node_temperatures() {
  std::vector<double> T;
  if (calculation.TEMP_DEPEND == 0 || temperature_at_a_time == nullptr) return T;
  if (temperature_data != nullptr && temperature_data->type == 2) {
    // Node temperatures as given.
    for (int i = 0; i < no_nodes; ++i) T.push_back(nodes[i].temperature != nullptr ? *nodes[i].temperature : NAN);
    return T;
  }
  std::vector<int> count(static_cast<size_t>(no_nodes), 0);
  T.assign(static_cast<size_t>(no_nodes), 0.0);
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (e.temperature == nullptr) continue;
    for (int k = 0; k < e.type->no_nodes; ++k) {
      const long at = e.nodes[k] - nodes;
      if (at < 0 || at >= no_nodes) continue;
      T[static_cast<size_t>(at)] += get_temperature_in_v_element(&e);
      count[static_cast<size_t>(at)]++;
    }
  }
  for (size_t k = 0; k < T.size(); ++k) T[k] = count[k] > 0 ? T[k] / count[k] : NAN;
  return T;
}

// Nodes without a temperature of their own keep the placeholder 20.
void write_marked(FILE *file, int set, std::vector<char> &marks) {
  const std::vector<double> T = node_temperatures();
  for (int i = 0; i < no_nodes; ++i) {
    if (marks[static_cast<size_t>(i)] == 0) continue;
    if (T.empty() || std::isnan(T[static_cast<size_t>(i)]))
      NASTRAN_dummy_TEMP_data_output(file, set, nodes[i].number);
    else
      NASTRAN_TEMP_data_output(file, set, nodes[i].number, T[static_cast<size_t>(i)]);
  }
  std::fill(marks.begin(), marks.end(), 0);
}

void mark(std::vector<char> &marks, _NODE *const *list, int n) {
  for (int k = 0; k < n; ++k) {
    const long at = list[k] - nodes;
    if (at >= 0 && at < no_nodes) marks[static_cast<size_t>(at)] = 1;
  }
}

bool heat_cards_written = false;

// A line of the heat section: a heat card or the end of the bulk data.
bool heat_section_line(const std::string &line) {
  return line == "ENDDATA" || line.rfind("QVOL*", 0) == 0 || line.rfind("TEMP*", 0) == 0;
}

// Opens the geometry file for this run's heat cards. The heat section (and
// the end) that an earlier run of the directory left in the file is cut off
// first, so that a rerun replaces it instead of adding a second one; a
// geometry written by this run has none and is kept whole.
FILE *open_heat_section() {
  if (ffile_post_geom->state == FFILE_WRITING) return ffile_post_geom->fp;
  const std::string path = path_in_run_directory(ffile_post_geom->name);
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string line;
    std::streamoff at = 0;
    bool cut = false;
    while (std::getline(in, line)) {
      if (heat_section_line(line)) {
        cut = true;
        break;
      }
      at = in.tellg();
    }
    in.close();
    std::error_code failed;
    if (cut) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(at), failed);
    if (failed) {
      error_message("****  file %s cannot be written **** \n", ffile_post_geom->name);
      EXIT(1);
    }
  }
  return ffile_open(ffile_post_geom, "a");
}

}  // namespace

void QVOL_of_thin_conductor(FILE *file, int load_set, double *Q) {
  if (no_thin_conductor_elements == 0) return;
  int k = no_v_elements;
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
    const double q = Q[k++];
    if (thin_output(s)) NASTRAN_QVAL_data_output(file, load_set, s.number, q);
  }
}

void output_QVOL_data(FILE *file, int load_set, double *Q) {
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (nastran_v_output(e) && Q[i] != 0.0) NASTRAN_QVAL_data_output(file, load_set, e.number, Q[i] / e.volume);
  }
  QVOL_of_thin_conductor(file, load_set, Q);
}

void output_dummy_TEMP_data(FILE *file, int set, double *heat) {
  std::vector<char> marks(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (nastran_v_output(e) && heat[i] != 0.0) mark(marks, e.nodes, e.type->no_nodes);
  }
  write_marked(file, set, marks);
  if (no_thin_conductor_elements == 0) return;
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (thin_output(s)) mark(marks, s.nodes, s.type->no_nodes);
  }
  write_marked(file, set, marks);
}

void output_NASTRAN_heat(int step, double *Q) {
  FILE *file = open_heat_section();
  heat_cards_written = true;
  output_QVOL_data(file, step, Q);
  output_dummy_TEMP_data(file, step, Q);
  fflush(file);
}

void close_NASTRAN_heat() {
  if (post_data_file != 3 || post_file_out.HEAT == 0) return;
  // No output step wrote heat cards: the geometry file still needs its end.
  if (!heat_cards_written) open_heat_section();
  heat_cards_written = false;
  NASTRAN_write_file_footer(ffile_post_geom->fp);
  ffile_close(ffile_post_geom);
}
