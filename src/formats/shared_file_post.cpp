#include "formats/shared_file_post.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/element_controls.h"
#include "formats/format_common.h"
#include "formats/nastran_post.h"
#include "formats/vuzav_post.h"

using namespace post_formats;

namespace {

constexpr int MAX_LISTED = 32;

// ---- HyperView ----------------------------------------------------------

char hyperview_time_line[64] = "$TIME = ";

const char *result_type(int data_kind) {
  switch (data_kind) {
    case 1: return "$RESULT_TYPE = J-elem(v), J-elem-abs(s), Q-elem(s)";
    case 2: return "$RESULT_TYPE = J-node(v), J-node-abs(s), Q-node(s)";
    case 3: return "$RESULT_TYPE = B-elem(v), B-elem-abs(s)";
    case 4: return "$RESULT_TYPE = B-node(v), B-node-abs(s), FLUX(s)";
    case 5: return "$RESULT_TYPE = M-elem(v), M-elem-abs(s)";
    case 6: return "$RESULT_TYPE = JXB_F-elem(v), JXB_F-elem-abs(s)";
    case 7: return "$RESULT_TYPE = JXB_F-node(v), JXB_F-node-abs(s)";
    case 8: return "$RESULT_TYPE = NODAL_F-elem(v), NODAL_F-elem-abs(s)";
    case 9: return "$RESULT_TYPE = NODAL_F-node(v), NODAL_F-node-abs(s)";
    case 10: return "$RESULT_TYPE = DISP(v)(Anim Source)";
    case 11: return "$RESULT_TYPE = J-elem(v), J-elem-abs(s)";
    case 12: return "$RESULT_TYPE = J-node(v), J-node-abs(s)";
    case 13: case 14: return "$RESULT_TYPE = Q-elem(s), Q*V-elem-abs(s)";
    case 15: case 16: return nullptr;
    case 17: return "$RESULT_TYPE = E-elem(v), E-elem-abs(s)";
    case 18: return "$RESULT_TYPE = E-node(v), E-node-abs(s), PHI(s)";
    case 19: return "$RESULT_TYPE = Q_J-elem(s), Q_H-elem(s), Q_J-elem-dens(s), Q_H-elem-dens(s)";
    default: return "$RESULT_TYPE = ";
  }
}

// A block of one column (the power spectra: one magnitude per entity) is
// the scalar of its type: "B-elem(v), B-elem-abs(s)" names "B-elem-abs(s)".
void hyperview_block(FILE *file, const char *binding, const char *type_line, int columns = 0) {
  fprintf(file, "$BINDING = %s\n$COLUMN_INFO = ENTITY_ID\n", binding);
  const char *vector = type_line != nullptr ? strstr(type_line, "(v), ") : nullptr;
  if (columns == 1 && vector != nullptr) {
    const char *scalar = vector + 5;
    const char *end = strchr(scalar, ',');
    const int length = end != nullptr ? static_cast<int>(end - scalar) : static_cast<int>(strlen(scalar));
    fprintf(file, "$RESULT_TYPE = %.*s\n", length, scalar);
  } else if (type_line != nullptr) {
    fprintf(file, "%s\n", type_line);
  }
  fprintf(file, "%s\n", hyperview_time_line);
}

void hyperview_row(FILE *file, int number, int n, const double *values) {
  fprintf(file, "%8d ", number);
  for (int i = 0; i < n; ++i) fprintf(file, wide() != 0 ? "%17.8e" : "%14.5e", values[i]);
  fputc('\n', file);
}

// ---- DUDIV --------------------------------------------------------------

RowStore dudiv;

// Element record: fields, then the nodes with breaks after the 6th and the
// 15th node (the next line indented by eight blanks).
void dudiv_element(FILE *file, int number, int code, int material, int n, const int *listed) {
  fprintf(file, "  %8d%6d%8d%8d", number, code, material, material);
  for (int i = 0; i < n; ++i) {
    fprintf(file, "%8d", listed[i]);
    if ((i == 5 || i == 14) && i != n - 1) fputs("\n        ", file);
  }
  fputc('\n', file);
}

// ---- CADAS --------------------------------------------------------------

RowStore cadas;

const char *cadas_label(const char *tag, int c) {
  static const struct {
    const char *tag;
    const char *labels[5];
  } table[] = {
      {"DISP", {"disp-x  ", "disp-y  ", "disp-z  ", "disp-sqr"}},
      {"BMAG", {"B-X     ", "B-Y     ", "B-Z     ", "B-SQR   ", "FLUX    "}},
      {"CURR", {"J-X     ", "J-Y     ", "J-Z     ", "J-SQR   ", "Q       "}},
      {"ELEC", {"E-X     ", "E-Y     ", "E-Z     ", "E-SQR   ", "V       "}},
      {"SCUR", {"JS-X    ", "JS-Y    ", "JS-Z    ", "JS-SQR  "}},
      {"LFOR", {"LFOR-X  ", "LFOR-Y  ", "LFOR-Z  ", "LFOR-SQR"}},
      {"NFOR", {"NFOR-X  ", "NFOR-Y  ", "NFOR-Z  ", "NFOR-SQR"}},
      {"HEAT", {"HEAT-DEN", "HEAT-VOL"}},
      {"SHET", {"SHET-DEN", "SHET-SUF"}},
      {"MAGNET", {"M-X     ", "M-Y     ", "M-Z     ", "M-SQR   "}},
      {"IRON_LOSS", {"EL-DEN  ", "EL-VOL  ", "HL-DEN  ", "HL-VOL  "}},
  };
  if (tag == nullptr || c < 0 || c >= 5) return "";
  for (const auto &row : table)
    if (std::string(row.tag) == tag) return row.labels[c] != nullptr ? row.labels[c] : "";
  return "";
}

// One value block per component: label line, then three entries a line.
void cadas_blocks(FILE *file, const char *tag, int code, const std::vector<int> &numbers,
                  const std::vector<double> &data, int width) {
  const int rows = static_cast<int>(numbers.size());
  const int components = width == 3 || width == 4 ? 4 : width;
  for (int c = 0; c < components; ++c) {
    fprintf(file, "%s  %8d%13.5e\n", cadas_label(tag, c), code, 0.0);
    for (int r = 0; r < rows; ++r) {
      const double *v = &data[static_cast<size_t>(r * width)];
      const double value = c < width ? v[c] : std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      fprintf(file, "%8d%13.5e", numbers[static_cast<size_t>(r)], value);
      if (r % 3 == 2 || r == rows - 1) fputc('\n', file);
    }
    fputc('\n', file);
  }
}

}  // namespace

// ---- HyperView ----------------------------------------------------------

void HYPERVIEW_write_post_file_header(FILE *file) {
  fputs("ALTAIR ASCII FILE\n$TITLE   = $TITLE = ELECTROMAGNETIC ANALYSIS BY QUORVANE\n$SUBCASE = 1\tSubcase 1\n",
        file);
}

void HYPERVIEW_write_step(FILE *, int, int, double time) {
  snprintf(hyperview_time_line, sizeof hyperview_time_line, wide() != 0 ? "$TIME = %18.9e" : "$TIME = %12.3e",
           time);
}

void HYPERVIEW_write_eval_header(FILE *file, int, int data_kind, double, char *, int columns) {
  hyperview_block(file, "ELEMENT", result_type(data_kind), columns);
}
void HYPERVIEW_write_nval_header(FILE *file, int, int data_kind, double, char *, int columns) {
  hyperview_block(file, "NODE", result_type(data_kind), columns);
}
void HYPERVIEW_write_disp_header(FILE *file, int, int, double, char *, int) {
  hyperview_block(file, "NODE", "$RESULT_TYPE = DISP(v)(Anim Source)");
}
void HYPERVIEW_write_nval_data(FILE *file, int number, int n, double *values) {
  hyperview_row(file, number, n, values);
}
void HYPERVIEW_write_eval_data(FILE *file, int number, int n, double *values, int) {
  hyperview_row(file, number, n, values);
}
void HYPERVIEW_write_disp_data(FILE *file, int number, double d[3]) { hyperview_row(file, number, 3, d); }

void set_HYPERVIEW_type() {
  _FILE_TYPE &t = output_file_type;
  snprintf(hyperview_time_line, sizeof hyperview_time_line, "$TIME = ");
  t.write_file_header = no_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = no_record;
  t.write_terminator2 = no_record;
  t.write_node_header = NASTRAN_write_node_header;
  t.write_node = NASTRAN_write_node;
  t.write_v_element_header = NASTRAN_write_v_element_header;
  t.write_v_element = NASTRAN_write_v_element;
  t.write_s_element = NASTRAN_write_s_element;
  t.write_l_element = NASTRAN_write_l_element;
  t.write_step = HYPERVIEW_write_step;
  t.write_eval_header = HYPERVIEW_write_eval_header;
  t.write_nval_header = HYPERVIEW_write_nval_header;
  t.write_DISP_header = HYPERVIEW_write_disp_header;
  t.write_nval_data = HYPERVIEW_write_nval_data;
  t.write_eval_data = HYPERVIEW_write_eval_data;
  t.write_disp_data = HYPERVIEW_write_disp_data;
  t.file_terminator = close_only;
  t.post_data_output = no_output;
  t.set_stored_area = no_store;
}

// ---- DUDIV --------------------------------------------------------------

const char *DUDIV_label(int data_kind) {
  switch (data_kind) {
    case 1: return "J -E-";
    case 2: return "J -N-";
    case 3: return "B -E-";
    case 4: return "B -N-";
    case 5: return "M -E-";
    case 6: return "JxB -E-";
    case 7: return "JxB -N-";
    case 8: return "ForceNodal -E-";
    case 9: return "ForceNodal -N-";
    case 10: return "Dispacement -N-";
    case 11: return "JSurface -E-";
    case 12: return "JSurface -N-";
    case 13: return "Joule Heat -E-";
    case 14: return "Joule HeatSurface-E-";
    case 15: return "RegPotential -N-";
    case 16: return "RegField -E-";
    case 17: return "E -E-";
    case 18: return "E -N-";
    case 19: return "Joule Heat t -E-";
    case 20: return "Joule Heat t -N-";
    case 101: return "Phi -N-";
    case 102: return "Q -E-";
    case 103: return "Q -N-";
    case 104: return "QSurface -E-";
    case 105: return "Qvol -E-";
    case 106: case 107: return "QSurfacevol-E-";
    case 108: return "Joule Heat tvol -E-";
    case 109: return "Hysteresis  -E-";
    case 110: return "Hysteresisvol -E-";
    case 111: return "Joule Heat tvol -N-";
    case 112: return "Hysteresis  -N-";
    case 113: return "Hysteresisvol -N-";
    default: return "";
  }
}

void DUDIV_write_file_header(FILE *file, postfile_type) {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  fputs(" 1\n", file);
  fprintf(file, "VERSION %5.1f DATE %4d/%02d/%02d TIME %2d:%02d:%02d\n", frelease, t.tm_year + 1900, t.tm_mon + 1,
          t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  fputs(" 2\n ***** Quorvane Results *****\n 3\n \n", file);
}

void DUDIV_write_terminator(FILE *file) { fputs("-1\n", file); }
void DUDIV_write_node_header(FILE *file) { fputs("12\n", file); }
void DUDIV_write_node(FILE *file, int number, double xyz[3]) {
  fprintf(file, "  %8d       0       0  000000       %13.5e%13.5e%13.5e\n", number, xyz[0], xyz[1], xyz[2]);
}
void DUDIV_write_v_element_header(FILE *file) { fputs("13\n", file); }

void DUDIV_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double) {
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->VUZAV_nodes, n, listed);
  dudiv_element(file, number, 300 + n, material, n, listed);
}

void DUDIV_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->VUZAV_nodes, n, listed);
  dudiv_element(file, number, 200 + n, material, n, listed);
}

void DUDIV_write_l_element(FILE *file, int number, int nodes[2], int material) {
  fprintf(file, "  %8d%6d%8d%8d%8d%8d\n", number, 102, material, material, nodes[0], nodes[1]);
}

void DUDIV_write_nval_data(FILE *, int number, int n, double *values) { dudiv.add_node(number, n, values); }
void DUDIV_write_eval_data(FILE *, int number, int n, double *values, int code) {
  dudiv.add_element(number, n, values, code);
}
void DUDIV_write_disp_data(FILE *, int number, double d[3]) { dudiv.add_node(number, 3, d); }

void DUDIV_file_terminator(_FFILE *file) {
  if (file == nullptr || file->state != FFILE_WRITING || file->fp == nullptr) return;
  fputs("99\n", file->fp);
  ffile_close(file);
}

void DUDIV_post_data_output(FILE *, int, char *, int, int, double) { dudiv.release(); }

void DUDIV_set_stored_area(int element_rows, int element_width, int node_rows, int node_width, int, int) {
  dudiv.reset(element_rows, element_width, node_rows, std::min(node_width, 6));
}

void DUDIV_write_index_header(FILE *file, int data_kind, double time, int record_code) {
  fprintf(file, "%2d%8d %s\n         1     4\n  %13.5e\n", record_code, data_kind, DUDIV_label(data_kind), time);
}

static void dudiv_values(FILE *file, const double *v, int column, int count, int width) {
  for (int k = 0; k < count; ++k) fprintf(file, "%13.5e", column + k < width ? v[column + k] : 0.0);
}

void DUDIV_write_92_data(FILE *file, int column) {
  for (int r = 0; r < dudiv.node_rows(); ++r) {
    fprintf(file, "  %8d     ", dudiv.node_no[static_cast<size_t>(r)]);
    dudiv_values(file, &dudiv.node_data[static_cast<size_t>(r * dudiv.node_width)], column, 1, dudiv.node_width);
    fputc('\n', file);
  }
}

void DUDIV_write_93_data(FILE *file, int column) {
  for (int r = 0; r < dudiv.node_rows(); ++r) {
    fprintf(file, "  %8d     ", dudiv.node_no[static_cast<size_t>(r)]);
    dudiv_values(file, &dudiv.node_data[static_cast<size_t>(r * dudiv.node_width)], column, 3, dudiv.node_width);
    fputc('\n', file);
  }
}

void DUDIV_write_94_data(FILE *file, int column) {
  for (int r = 0; r < dudiv.element_rows(); ++r) {
    const size_t i = static_cast<size_t>(r);
    fprintf(file, "  %8d%6d            ", dudiv.element_no[i], dudiv.element_code[i]);
    dudiv_values(file, &dudiv.element_data[i * static_cast<size_t>(dudiv.element_width)], column, 1,
                 dudiv.element_width);
    fputc('\n', file);
  }
}

void DUDIV_write_95_data(FILE *file, int column) {
  for (int r = 0; r < dudiv.element_rows(); ++r) {
    const size_t i = static_cast<size_t>(r);
    fprintf(file, "  %8d%6d            ", dudiv.element_no[i], dudiv.element_code[i]);
    dudiv_values(file, &dudiv.element_data[i * static_cast<size_t>(dudiv.element_width)], column, 3,
                 dudiv.element_width);
    fputc('\n', file);
  }
}

void DUDIV_end_step(FILE *file, double time, std::initializer_list<DUDIV_data_set> sets) {
  _FILE_TYPE &w = output_file_type;
  for (const DUDIV_data_set &set : sets) {
    if (!set.written) continue;
    DUDIV_write_index_header(file, set.data_kind, time, set.record);
    switch (set.record) {
      case 92: DUDIV_write_92_data(file, set.column); break;
      case 93: DUDIV_write_93_data(file, set.column); break;
      case 94: DUDIV_write_94_data(file, set.column); break;
      default: DUDIV_write_95_data(file, set.column); break;
    }
    w.write_terminator(file);
  }
  w.write_terminator2(file);
  w.post_data_output(file, 0, nullptr, 0, 0, 0.0);
}

void set_DUDIV_type() {
  _FILE_TYPE &t = output_file_type;
  dudiv.release();
  t.write_file_header = DUDIV_write_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = DUDIV_write_terminator;
  t.write_terminator2 = no_record;
  t.write_node_header = DUDIV_write_node_header;
  t.write_node = DUDIV_write_node;
  t.write_v_element_header = DUDIV_write_v_element_header;
  t.write_v_element = DUDIV_write_v_element;
  t.write_s_element = DUDIV_write_s_element;
  t.write_l_element = DUDIV_write_l_element;
  t.write_step = no_step;
  t.write_eval_header = no_values_header;
  t.write_nval_header = no_values_header;
  t.write_DISP_header = no_values_header;
  t.write_nval_data = DUDIV_write_nval_data;
  t.write_eval_data = DUDIV_write_eval_data;
  t.write_disp_data = DUDIV_write_disp_data;
  t.file_terminator = DUDIV_file_terminator;
  t.post_data_output = DUDIV_post_data_output;
  t.set_stored_area = DUDIV_set_stored_area;
}

// ---- CADAS --------------------------------------------------------------

void CADAS_write_file_header(FILE *file, postfile_type) {
  fprintf(file, "%-76s%4s\n", "QUORVANE-MJ OUTPUT", wide() != 0 ? "EX8D" : "EXPA");
}

void CADAS_write_node(FILE *file, int number, double xyz[3]) {
  fprintf(file, wide() != 0 ? "%8d%24.15e%24.15e%24.15e\n" : "%8d%13.5e%13.5e%13.5e\n", number, xyz[0], xyz[1],
          xyz[2]);
}

void CADAS_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double) {
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->CADAS_nodes, n, listed);
  fprintf(file, "%8d%8d%8d\n", number, 3000 + 10 * n, material);
  for (int i = 0; i < n; ++i) {
    fprintf(file, "%8d", listed[i]);
    if (i == 8 || i == 17 || i == n - 1) fputc('\n', file);
  }
}

void CADAS_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->CADAS_nodes, n, listed);
  fprintf(file, "%8d%8d%8d\n", number, 2000 + 10 * n, material);
  for (int i = 0; i < n; ++i) fprintf(file, "%8d", listed[i]);
  fputc('\n', file);
}

void CADAS_write_l_element(FILE *file, int number, int nodes[2], int material) {
  fprintf(file, "%8d%8d%8d\n%8d%8d\n", number, 1020, material, nodes[0], nodes[1]);
}

void CADAS_write_nval_data(FILE *, int number, int n, double *values) { cadas.add_node(number, n, values); }
void CADAS_write_eval_data(FILE *, int number, int n, double *values, int code) {
  cadas.add_element(number, n, values, code);
}
void CADAS_write_disp_data(FILE *, int number, double d[3]) { cadas.add_node(number, 3, d); }

void CADAS_post_data_output(FILE *file, int, char *tag, int, int, double) {
  if (cadas.element_rows() > 0) cadas_blocks(file, tag, 11, cadas.element_no, cadas.element_data, cadas.element_width);
  if (cadas.node_rows() > 0) cadas_blocks(file, tag, 10, cadas.node_no, cadas.node_data, cadas.node_width);
  cadas.release();
}

void CADAS_set_stored_area(int element_rows, int element_width, int node_rows, int node_width, int, int) {
  cadas.reset(element_rows, element_width, node_rows, node_width);
}

void CADAS_write_model_control_data(FILE *file, int nodes, int elements) {
  fprintf(file, "%8d%8d%8d%8d%8d%8d%8d\n", nodes, elements, max_no_nodes_in_v_element, 999, 0, 2, 1);
}

void CADAS_write_step_header(FILE *file, int step, double time) {
  fprintf(file, "%8d%13.5e%8d       2%13.5e\n", step, time, 0, 0.0);
}

void CADAS_write_step_end(FILE *file) { fputs("!\n", file); }

void set_CADAS_type() {
  _FILE_TYPE &t = output_file_type;
  cadas.release();
  t.write_file_header = CADAS_write_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = no_record;
  t.write_terminator2 = no_record;
  t.write_node_header = no_record;
  t.write_node = CADAS_write_node;
  t.write_v_element_header = no_record;
  t.write_v_element = CADAS_write_v_element;
  t.write_s_element = CADAS_write_s_element;
  t.write_l_element = CADAS_write_l_element;
  t.write_step = no_step;
  t.write_eval_header = no_values_header;
  t.write_nval_header = no_values_header;
  t.write_DISP_header = no_values_header;
  t.write_nval_data = CADAS_write_nval_data;
  t.write_eval_data = CADAS_write_eval_data;
  t.write_disp_data = CADAS_write_disp_data;
  t.file_terminator = close_only;
  t.post_data_output = CADAS_post_data_output;
  t.set_stored_area = CADAS_set_stored_area;
}
