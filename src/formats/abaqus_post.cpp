#include "formats/abaqus_post.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/files.h"
#include "elements/element_types.h"
#include "mesh/meshed_model.h"
#include "formats/format_common.h"
#include "formats/vuzav_post.h"

using namespace post_formats;

namespace {

constexpr int MAX_LISTED = 32;

long line_counter = 0;
char time_line[80] = "";
int element_type_number = 0;

// The element lines of the open geometry block, one section per element
// kind, code and material in the order the sections first appear; written
// when the block ends, so that every section is one "*ELEMENT" line however
// the element kinds and materials alternate in the mesh.
struct Section {
  int kind;  // 1 line, 2 surface, 3 volume
  int code;
  int material;
  const char *name;
  std::string lines;
};
std::vector<Section> sections;

// The "*NODE" line waits for the first node: a node list without nodes (a
// model or coil listing that is empty) opens no section.
bool node_section_pending = false;

std::string &section_of(int kind, int code, int material, const char *name) {
  for (Section &s : sections)
    if (s.kind == kind && s.code == code && s.material == material) return s.lines;
  sections.push_back({kind, code, material, name, {}});
  return sections.back().lines;
}

void write_sections(FILE *file) {
  for (const Section &s : sections) {
    fprintf(file, "*ELEMENT, TYPE=%s, ELSET=P%d\n", s.name, s.material);
    fputs(s.lines.c_str(), file);
  }
  sections.clear();
}

const char *type_name_or_null(int vuzav_type) {
  switch (vuzav_type) {
    case 102: return "B31";
    case 203: return "S3R";
    case 204: return "S4";
    case 206: return "STRI65";
    case 208: return "S8R";
    case 304: return "C3D4";
    case 305: return "C3D5";
    case 306: return "C3D6";
    case 308: return "C3D8";
    case 310: return "C3D10";
    case 313: return "C3D13";
    case 315: return "C3D15";
    case 320: return "C3D20";
    default: return nullptr;
  }
}

const char *type_name(int vuzav_type, const char *name) {
  const char *t = type_name_or_null(vuzav_type);
  if (t == nullptr) no_element_code("ABAQUS", name);
  return t;
}

// Element number and nodes: at most 15 nodes on the first line, 16 on each
// further one; a line that is continued ends with its comma.
void element_line(std::string &to, int number, int n, const int *listed) {
  char field[16];
  snprintf(field, sizeof field, "%8d,", number);
  to += field;
  int on_line = 0, room = 15;
  for (int i = 0; i < n; ++i) {
    snprintf(field, sizeof field, "%8d", listed[i]);
    to += field;
    if (i == n - 1) break;
    to += ',';
    if (++on_line == room) {
      to += '\n';
      on_line = 0;
      room = 16;
    }
  }
  to += '\n';
}

// A result line: the text padded to 72 columns (longer text is written
// whole), then the line counter.
void counted_line(FILE *file, const char *text) {
  ++line_counter;
  fprintf(file, "%-72s%8ld\n", text, line_counter);
}

const char *data_set_name(int data_kind) {
  switch (data_kind) {
    case 1: case 2: return "$CURRENT";
    case 3: case 4: return "$MAGNETIC";
    case 5: return "$MAGNETIZATION";
    case 6: case 7: return "$LORENTZ FORCE";
    case 8: case 9: return "$NODAL FORCE";
    case 10: return "$DISPLACEMENT";
    case 11: case 12: return "$SURFACE CURRENT";
    case 13: return "$HEAT";
    case 14: return "$SURFACE HEAT";
    case 15: case 16: return "";
    case 17: case 18: return "$ELECTRIC";
    case 19: return "$IRON_LOSS";
    default: return "$";
  }
}

void data_set_header(FILE *file, int data_kind, const char *label, bool element) {
  char text[512];
  counted_line(file, "$TITLE = MAGNETIC ANALYSIS BY QUORVANE");
  snprintf(text, sizeof text, "$SUBTITLE = %s", label != nullptr ? label : "");
  counted_line(file, text);
  counted_line(file, "$LABEL");
  snprintf(text, sizeof text, "%-24s%48s", data_set_name(data_kind), "");
  counted_line(file, text);
  counted_line(file, "$REAL OUTPUT");
  counted_line(file, "$SUBCASE ID = 1");
  if (element) {
    snprintf(text, sizeof text, "$ELEMENT TYPE = %d", element_type_number);
    counted_line(file, text);
  }
  counted_line(file, time_line);
}

// A row of values: number, "G" and values 1 to 3; then "-CONT-" and values
// 4 to 6; a missing value is written as 0.
void value_row(FILE *file, int number, int n, const double *values) {
  char text[128];
  double v[6];
  for (int k = 0; k < 6; ++k) v[k] = k < n ? values[k] : 0.0;
  snprintf(text, sizeof text, "%12d%12s%16.5e%16.5e%16.5e", number, "G", v[0], v[1], v[2]);
  counted_line(file, text);
  snprintf(text, sizeof text, "-CONT-%18s%16.5e%16.5e%16.5e", "", v[3], v[4], v[5]);
  counted_line(file, text);
}

}  // namespace

void set_ABAQUS_PUNCH_type(int punch) { element_type_number = punch != 0 ? 8 : 5; }

void ABAQUS_write_file_header(FILE *file, postfile_type) {
  sections.clear();
  node_section_pending = false;
  fputs("**\n", file);
}

void ABAQUS_write_node_header(FILE *file) {
  write_sections(file);
  node_section_pending = true;
}

void ABAQUS_write_node(FILE *file, int number, double xyz[3]) {
  if (node_section_pending) fputs("*NODE, NSET=GLOBAL\n", file);
  node_section_pending = false;
  fprintf(file, wide() != 0 ? "%8d,%16.8e,%16.8e,%16.8e\n" : "%8d,%13.5e,%13.5e,%13.5e\n", number, xyz[0], xyz[1],
          xyz[2]);
}

void ABAQUS_write_v_element_header(FILE *file) {
  write_sections(file);
  node_section_pending = false;
}

// The end of a geometry block writes its element sections.
void ABAQUS_write_terminator(FILE *file) { write_sections(file); }

void ABAQUS_file_terminator(_FFILE *file) {
  if (file != nullptr && file->fp != nullptr && file->state == FFILE_WRITING) write_sections(file->fp);
  sections.clear();
  close_only(file);
}

// Corners in the type's vertex order, then the mid-side nodes of the
// bottom, the top and the vertical edges (hexahedron and wedge); the bulk
// data order lists the vertical edges before the top ones.
void ABAQUS_write_v_element(FILE *, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double) {
  std::string &to = section_of(3, type->VUZAV_type, material, type_name(type->VUZAV_type, type->name));
  int bulk[MAX_LISTED], listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->NASTRAN_nodes, n, bulk);
  for (int k = 0; k < n; ++k) listed[k] = bulk[k];
  if (n == 20 || n == 15) {
    const int corners = n == 20 ? 8 : 6, edges = n == 20 ? 4 : 3;
    for (int k = 0; k < edges; ++k) {
      listed[corners + edges + k] = bulk[corners + 2 * edges + k];  // top
      listed[corners + 2 * edges + k] = bulk[corners + edges + k];  // vertical
    }
  }
  element_line(to, number, n, listed);
}

void ABAQUS_write_s_element(FILE *, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  const int code = surface_type_number(type);
  std::string &to = section_of(2, code, material, type_name(code, type->name));
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  reorder(nodes, type->CADAS_nodes, n, listed);
  element_line(to, number, n, listed);
}

void ABAQUS_write_l_element(FILE *, int number, int nodes[2], int material) {
  char text[64];
  snprintf(text, sizeof text, "%8d,%8d,%8d\n", number, nodes[0], nodes[1]);
  section_of(1, 102, material, "B31") += text;
}

void ABAQUS_write_step(FILE *, int, int, double time) {
  snprintf(time_line, sizeof time_line, "$TIME STEP = %13.5e", time);
}

void ABAQUS_write_eval_header(FILE *file, int, int data_kind, double, char *label, int) {
  data_set_header(file, data_kind, label, true);
}

void ABAQUS_write_nval_header(FILE *file, int, int data_kind, double, char *label, int) {
  data_set_header(file, data_kind, label, false);
}

void ABAQUS_write_DISP_header(FILE *file, int, int, double, char *label, int) {
  char text[512];
  snprintf(text, sizeof text, "$TITLE %s", label != nullptr ? label : "");
  counted_line(file, text);
  counted_line(file, "$SUBTITLE");
  counted_line(file, "$LABEL");
  counted_line(file, "$REAL OUTPUT");
  counted_line(file, "$SUBCASE ID = 1");
  counted_line(file, "$DISPLACEMENT");
}

void ABAQUS_write_nval_data(FILE *file, int number, int n, double *values) { value_row(file, number, n, values); }
void ABAQUS_write_eval_data(FILE *file, int number, int n, double *values, int) {
  value_row(file, number, n, values);
}
void ABAQUS_write_disp_data(FILE *file, int number, double d[3]) { value_row(file, number, 3, d); }

void ABAQUS_set_stored_area(int, int, int, int, int, int) { line_counter = 0; }

void ABAQUS_write_post_file_header(FILE *file) {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char text[128];
  snprintf(text, sizeof text, "DATE %04d/%02d/%02d TIME %02d:%02d:%02d ELEMENTS %8d NODES %8d", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, no_v_elements, no_nodes);
  fprintf(file, "%-80.80s\n", text);
}

bool ABAQUS_has_element_code(const _V_ELEMENT_TYPE *type) { return type_name_or_null(type->VUZAV_type) != nullptr; }
bool ABAQUS_has_element_code(const _S_ELEMENT_TYPE *type) {
  return type_name_or_null(surface_type_number(type)) != nullptr;
}

void set_ABAQUS_type() {
  _FILE_TYPE &t = output_file_type;
  line_counter = 0;
  time_line[0] = '\0';
  sections.clear();
  t.write_file_header = ABAQUS_write_file_header;
  t.write_file_footer = no_record;
  t.write_terminator = ABAQUS_write_terminator;
  t.write_terminator2 = no_record;
  t.write_node_header = ABAQUS_write_node_header;
  t.write_node = ABAQUS_write_node;
  t.write_v_element_header = ABAQUS_write_v_element_header;
  t.write_v_element = ABAQUS_write_v_element;
  t.write_s_element = ABAQUS_write_s_element;
  t.write_l_element = ABAQUS_write_l_element;
  t.write_step = ABAQUS_write_step;
  t.write_eval_header = ABAQUS_write_eval_header;
  t.write_nval_header = ABAQUS_write_nval_header;
  t.write_DISP_header = ABAQUS_write_DISP_header;
  t.write_nval_data = ABAQUS_write_nval_data;
  t.write_eval_data = ABAQUS_write_eval_data;
  t.write_disp_data = ABAQUS_write_disp_data;
  t.file_terminator = ABAQUS_file_terminator;
  t.post_data_output = no_output;
  t.set_stored_area = ABAQUS_set_stored_area;
}
