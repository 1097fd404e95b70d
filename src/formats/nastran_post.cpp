/*
 * Writes the mesh as NASTRAN bulk data cards, along with material, property and heat load cards.
 * The table slots produce BEGIN BULK, the GRID cards and the element cards, and closing the file
 * adds ENDDATA unless heat cards are still to come. The WIDE setting picks small or large fields
 * for nodes and elements, and keyword, field widths and continuation marks must all follow the
 * same choice. Property and heat cards are written by direct calls outside the table.
 */
#include "formats/nastran_post.h"

#include <cstring>

#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "formats/format_common.h"
#include "formats/vuzav_post.h"

using namespace post_formats;

namespace {

bool large() { return wide() != 0; }

constexpr int MAX_LISTED = 32;

// The element keyword (8 characters) of a native type number, null for a
// number without one.
const char *keyword_or_null(int vuzav_type, bool large_form) {
  // Linear and quadratic solids share a keyword, such as 304 and 310 for CTETRA, because the
  // number of nodes on the card tells them apart. Each string is padded to 8 characters so the
  // following fields start in the right column.
  switch (vuzav_type) {
    case 304:
    case 310:
      return large_form ? "CTETRA* " : "CTETRA  ";
    case 305:
    case 313:
      return large_form ? "CPYRAM* " : "CPYRAM  ";
    case 306:
    case 315:
      return large_form ? "CPENTA* " : "CPENTA  ";
    case 308:
    case 320:
      return large_form ? "CHEXA*  " : "CHEXA   ";
    case 203:
      return large_form ? "CTRIA3* " : "CTRIA3  ";
    case 206:
      return large_form ? "CTRIA6* " : "CTRIA6  ";
    case 204:
      return large_form ? "CQUAD4* " : "CQUAD4  ";
    case 208:
      return large_form ? "CQUAD8* " : "CQUAD8  ";
    case 102:
      return large_form ? "CBAR*   " : "CBAR    ";
    default:
      return nullptr;
  }
}

// Resolves the keyword before the card is begun, so a type without one is reported with nothing of
// its card written.
const char *keyword(int vuzav_type, bool large_form, const char *type_name) {
  const char *key = keyword_or_null(vuzav_type, large_form);
  if (key == nullptr) post_formats::no_element_code("NASTRAN", type_name);
  return key;
}

// One element card: keyword, number, material and the listed nodes, with the
// continuation pairs of the small or large field form.
void element_card(FILE *file, const char *key, int number, int material, int n, const int *listed) {
  const bool l = large();
  char field[9];
  NASTRAN_continuation_field(field, l ? "*E" : "+E", number, l);
  fprintf(file, l ? "%8s%16d%16d" : "%8s%8d%8d", key, number, material);
  for (int i = 0; i < n; ++i) {
    fprintf(file, l ? "%16d" : "%8d", listed[i]);
    const int k = i + 1;
    // Breaks fall where a line is full. A small-field line has eight data fields; number and
    // material take two, so 6 nodes fit at first and 8 on the next line. A large-field line has
    // four, giving 2 nodes and then 4 per line. A 20-node CHEXA is thus split 6, 8, 6 or 2, 4, 4,
    // 4, 4, 2.
    const bool pair = l ? (k == 2 || k == 6 || k == 10 || k == 14 || k == 18) : (k == 6 || k == 14);
    // The same text ends one line and starts the next, which is how the reader joins them.
    if (pair) fprintf(file, "%s\n%s", field, field);
  }
  fputc('\n', file);
}

}  // namespace

// Digits come out lowest first and are placed from the right end of the label. Number 1000 is 27 *
// 36 + 28, so with marker +E the field is "+E    RS". Negative numbers are treated as 0. A
// positive 32-bit int needs at most six digits, since 36 to the sixth power is above 2147483647.
// The large form drops the label from 1679616 (36 to the fourth power) upward and keeps just the
// marker.
void NASTRAN_continuation_field(char field[9], const char *marker, int number, bool large_form) {
  char digits[16];
  int n = 0;
  unsigned v = number < 0 ? 0u : static_cast<unsigned>(number);
  do {
    digits[n++] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
    v /= 36;
  } while (v != 0 && n < 15);
  char label[7] = "      ";
  if (!(large_form && n >= 5))
    for (int i = 0; i < n && i < 6; ++i) label[5 - i] = digits[i];
  snprintf(field, 9, "%.2s%s", marker, label);
}

void NASTRAN_write_file_footer(FILE *file) { fputs("ENDDATA\n", file); }
void NASTRAN_write_node_header(FILE *file) { fputs("BEGIN BULK\n", file); }

void NASTRAN_write_node(FILE *file, int number, double xyz[3]) {
  bool fits = !large();
  char small[3][32];
  // snprintf returns the full length even when it cuts the text, so huge values also fail the
  // test. The minimum width is 8, so a fitting text has exactly 8 characters: 12.5 gives
  // "12.50000" and fits, 100.5 gives "100.50000" and does not. One misfit moves the whole card to
  // the large form.
  for (int k = 0; k < 3 && fits; ++k) fits = snprintf(small[k], sizeof small[k], "%8.5f", xyz[k]) <= 8;
  if (fits) {
    fprintf(file, "GRID    %8d%8d%s%s%s%8d%8d\n", number, 0, small[0], small[1], small[2], 0, 0);
    return;
  }
  char field[9];
  // Asks for the large form explicitly, because this branch is also reached in small-field runs.
  NASTRAN_continuation_field(field, "*G", number, true);
  fprintf(file, "GRID*   %16d%16d%16.7e%16.7e%s\n", number, 0, xyz[0], xyz[1], field);
  fprintf(file, "%s%16.7e%16d\n", field, xyz[2], 0);
}

// Whether a keyword exists does not depend on the field form, so false is passed here and the
// answer holds for both.
bool NASTRAN_has_element_code(const _V_ELEMENT_TYPE *type) { return keyword_or_null(type->VUZAV_type, false) != nullptr; }
bool NASTRAN_has_element_code(const _S_ELEMENT_TYPE *type) {
  return keyword_or_null(surface_type_number(type), false) != nullptr;
}

void NASTRAN_write_v_element_header(FILE *) {}

// Solids use the NASTRAN_nodes order of the type, unlike the surface cards below.
void NASTRAN_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double) {
  const char *key = keyword(type->VUZAV_type, large(), type->name);
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->NASTRAN_nodes, n, listed);
  element_card(file, key, number, material, n, listed);
}

// Surface cards list the corners first, then the mid-side nodes (the order
// of CQUAD8 and CTRIA6), which is the corner-first order of the type.
void NASTRAN_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  const char *key = keyword(surface_type_number(type), large(), type->name);
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->CADAS_nodes, n, listed);
  element_card(file, key, number, material, n, listed);
}

// Number, material and two nodes fit the first line in both forms, so no continuation is needed.
void NASTRAN_write_l_element(FILE *file, int number, int nodes[2], int material) {
  if (large())
    fprintf(file, "CBAR*   %16d%16d%16d%16d\n", number, material, nodes[0], nodes[1]);
  else
    fprintf(file, "CBAR    %8d%8d%8d%8d\n", number, material, nodes[0], nodes[1]);
}

// With the heat output of a run that post-processes, the heat cards are
// appended to the geometry file later, and that file ends after them.
void NASTRAN_file_terminator(_FFILE *file) {
  if (file == nullptr) return;
  const bool heat_follows = post_file_out.HEAT != 0 && job_task.POST_PROCESSING != 0;
  if (file->fp != nullptr && file->state == FFILE_WRITING && !heat_follows) NASTRAN_write_file_footer(file->fp);
  ffile_close(file);
}

// Three passes group the ids by kind, ascending within each. For {1: 2, 5: 3, 7: 1} the MAT1 order
// is 5, 1, 7, followed by PSOLID 5 and PSHELL 1; line ids get a MAT1 card alone. Property and
// material ids are equal, so the number on an element card finds its property.
void NASTRAN_write_property_data(FILE *file, const std::map<int, int> &materials) {
  std::vector<int> ids, kinds;
  for (int kind : {3, 2, 1})
    for (const auto &[id, k] : materials)
      if (k == kind) {
        ids.push_back(id);
        kinds.push_back(k);
      }
  NASTRAN_write_material(file, ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (kinds[i] == 3) fprintf(file, "PSOLID  %8d%8d\n", ids[i], ids[i]);
    if (kinds[i] == 2) fprintf(file, "PSHELL  %8d%8d\n", ids[i], ids[i]);
  }
}

// Uses large fields whatever WIDE says, as do the TEMP* cards.
void NASTRAN_QVAL_data_output(FILE *file, int load_set, int element, double q) {
  fprintf(file, "QVOL*   %16d%16.8e%16d%16d\n", load_set, q, 0, element);
}

void NASTRAN_dummy_TEMP_data_output(FILE *file, int set, int node) { NASTRAN_TEMP_data_output(file, set, node, 20.0); }

void NASTRAN_TEMP_data_output(FILE *file, int set, int node, double temperature) {
  fprintf(file, "TEMP*   %16d%16d%16.8e\n", set, node, temperature);
}

void NASTRAN_write_material(FILE *file, const std::vector<int> &ids) {
  for (int id : ids) fprintf(file, "MAT1%8d\n", id);
}

void set_NASTRAN_type() {
  _FILE_TYPE &t = output_file_type;
  t.write_file_header = no_file_header;
  t.write_file_footer = NASTRAN_write_file_footer;
  t.write_terminator = no_record;
  t.write_terminator2 = no_record;
  t.write_node_header = NASTRAN_write_node_header;
  t.write_node = NASTRAN_write_node;
  t.write_v_element_header = NASTRAN_write_v_element_header;
  t.write_v_element = NASTRAN_write_v_element;
  t.write_s_element = NASTRAN_write_s_element;
  t.write_l_element = NASTRAN_write_l_element;
  t.write_step = no_step;
  t.write_eval_header = no_values_header;
  t.write_nval_header = no_values_header;
  t.write_DISP_header = no_values_header;
  t.write_nval_data = no_node_row;
  t.write_eval_data = no_element_row;
  t.write_disp_data = no_disp_row;
  t.file_terminator = NASTRAN_file_terminator;
  t.post_data_output = no_output;
  t.set_stored_area = no_store;
}
