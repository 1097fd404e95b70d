#include "formats/vuzav_post.h"

#include "core/files.h"
#include "elements/element_types.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "formats/vuzav_writer.h"

namespace {

enum Variant { FIXED, COMMA, WITH_VOLUME };

Variant variant() {
  if (post_data_file == 12) return COMMA;
  if (post_data_file == 15) return WITH_VOLUME;
  return FIXED;
}

int wide() { return post_file_out.WIDE; }

// Number, type number and material; then the nodes, with breaks after the
// 5th, the 13th and the last node (fixed columns), or on one line (comma
// form, or with_volume: the volume after the material).
void element_record(FILE *file, int number, int type_number, int n, const int *listed, int material,
                    const double *volume) {
  const Variant v = variant();
  if (v == COMMA) {
    fprintf(file, "%d, %d, %d,", number, type_number, material);
    for (int i = 0; i < n; ++i) fprintf(file, "%d, ", listed[i]);
    fputc('\n', file);
    return;
  }
  const bool w2 = wide() == 2;
  if (volume != nullptr) {
    fprintf(file, w2 ? "%12d%12d%12d%12.5e" : "%8d%8d%8d%12.5e", number, type_number, material, *volume);
    for (int i = 0; i < n; ++i) fprintf(file, w2 ? "%12d" : "%8d", listed[i]);
    fputc('\n', file);
    return;
  }
  fprintf(file, w2 ? "%12d%12d%12d" : "%8d%8d%8d", number, type_number, material);
  for (int i = 0; i < n; ++i) {
    fprintf(file, w2 ? "%12d" : "%8d", listed[i]);
    if (i == 4 || i == 12 || i == n - 1) fputc('\n', file);
  }
  if (n == 0) fputc('\n', file);
}

// The values of a row after its number.
void value_row(FILE *file, int number, int n, const double *values) {
  if (variant() == COMMA) {
    fprintf(file, "%d, ", number);
    for (int i = 0; i < n; ++i) fprintf(file, "%16.8e, ", values[i]);
  } else {
    const int w = wide();
    fprintf(file, w == 2 ? "%12d" : "%8d", number);
    for (int i = 0; i < n; ++i) fprintf(file, w == 0 ? "%13.5e" : "%16.8e", values[i]);
  }
  fputc('\n', file);
}

// Largest listed node count of the types (the 20-node hexahedron).
constexpr int MAX_LISTED = 32;

}  // namespace

int VUZAV_listed_nodes(const _V_ELEMENT_TYPE *type) {
  const int n = type->VUZAV_type % 100;
  return n > 0 ? n : type->no_nodes;
}

int VUZAV_listed_nodes(const _S_ELEMENT_TYPE *type) {
  const int n = type->VUZAV_type % 100;
  return n > 0 ? n : type->no_nodes;
}

void VUZAV_write_file_header(FILE *, postfile_type) {}
void VUZAV_write_file_footer(FILE *) {}
void VUZAV_write_terminator2(FILE *file) { VUZAV_write_terminator(file); }

void VUZAV_write_node_header(FILE *file) {
  if (variant() == COMMA)
    fputs("GRID,\n", file);
  else
    fputs(wide() == 2 ? "GRID    (I12,3E16.8)\n" : wide() == 1 ? "GRID    (I8,3E16.8)\n" : "GRID    (I8,3E13.5)\n",
          file);
}

void VUZAV_write_node(FILE *file, int number, double xyz[3]) {
  const char *format = variant() == COMMA ? "%d, %15.8e, %15.8e, %15.8e,\n"
                       : wide() == 2      ? "%12d %15.8e %15.8e %15.8e\n"
                       : wide() == 1      ? "%8d %15.8e %15.8e %15.8e\n"
                                          : "%8d %12.5e %12.5e %12.5e\n";
  fprintf(file, format, number, xyz[0], xyz[1], xyz[2]);
}

void VUZAV_write_v_element_header(FILE *file) {
  const Variant v = variant();
  if (v == COMMA)
    fputs("CONC,\n", file);
  else if (v == WITH_VOLUME)
    fputs("CONC    (3I8,12X,20I8)\n", file);
  else
    fputs(wide() == 2 ? "CONC    (8I12)\n" : "CONC    (8I8)\n", file);
}

void VUZAV_write_v_element(FILE *file, int number, _V_ELEMENT_TYPE *type, int *nodes, int material, double volume) {
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  for (int i = 0; i < n; ++i) listed[i] = nodes[type->VUZAV_nodes[i] - 1];
  element_record(file, number, 300 + n, n, listed, material, variant() == WITH_VOLUME ? &volume : nullptr);
}

void VUZAV_write_s_element(FILE *file, int number, _S_ELEMENT_TYPE *type, int *nodes, int material) {
  int listed[MAX_LISTED];
  const int n = VUZAV_listed_nodes(type);
  for (int i = 0; i < n; ++i) listed[i] = nodes[type->VUZAV_nodes[i] - 1];
  element_record(file, number, 200 + n, n, listed, material, nullptr);
}

void VUZAV_write_l_element(FILE *file, int number, int nodes[2], int material) {
  const Variant v = variant();
  if (v == COMMA) {
    fprintf(file, "%d, %d, %d,%d, %d, \n", number, 102, material, nodes[0], nodes[1]);
    return;
  }
  const char *format = wide() == 2 ? "%12d%12d%12d%12d%12d\n" : "%8d%8d%8d%8d%8d\n";
  fprintf(file, format, number, 102, material, nodes[0], nodes[1]);
}

void VUZAV_write_step(FILE *file, int step, int, double time) {
  if (variant() == COMMA) {
    fputs("STEP,\n", file);
    fprintf(file, "%d, %d, %11.3e,\n", step, 1, time);
  } else if (wide() == 0) {
    fputs("STEP    (2I5,E11.0)\n", file);
    fprintf(file, "%5d%5d%11.3e\n", step, 1, time);
  } else {
    fputs("STEP    (2I5,E17.0)\n", file);
    fprintf(file, "%5d%5d%17.9e\n", step, 1, time);
  }
}

static void values_header(FILE *file, const char *keyword, int step) {
  if (variant() == COMMA) {
    fprintf(file, "%s, %d,\n", keyword, step);
    return;
  }
  const char *columns = wide() == 2 ? "(I12,6E16.0)" : wide() == 1 ? "(I8,6E16.0)" : "(I8,6E13.0)";
  fprintf(file, "%s%4d%s\n", keyword, step, columns);
}

void VUZAV_write_EVAL_header(FILE *file, int step, int, double, char *, int) { values_header(file, "EVAL", step); }
void VUZAV_write_STRE_header(FILE *file, int step, int, double, char *, int) { values_header(file, "STRE", step); }

void VUZAV_write_DISP_header(FILE *file, int step, int, double, char *, int) {
  if (variant() == COMMA)
    fprintf(file, "DISP, %d,\n", step);
  else
    fputs(wide() == 2 ? "DISP    (I12,3E16.0)\n" : wide() == 1 ? "DISP    (I8,3E16.0)\n" : "DISP    (I8,3E13.0)\n",
          file);
}

void VUZAV_write_nval_data(FILE *file, int number, int n, double *values) { value_row(file, number, n, values); }
void VUZAV_write_eval_data(FILE *file, int number, int n, double *values, int) { value_row(file, number, n, values); }

void VUZAV_file_terminator(_FFILE *file) { ffile_close(file); }
void VUZAV_post_data_output(FILE *, int, char *, int, int, double) {}
void VUZAV_set_stored_area(int, int, int, int, int, int) {}

void VUZAV_write_CONC0(FILE *file, int number, int type_number, int *nodes, int material) {
  element_record(file, number, type_number, type_number % 100, nodes, material, nullptr);
}

void set_VUZAV_type() {
  _FILE_TYPE &t = output_file_type;
  t.write_file_header = VUZAV_write_file_header;
  t.write_file_footer = VUZAV_write_file_footer;
  t.write_terminator = VUZAV_write_terminator;
  t.write_terminator2 = VUZAV_write_terminator2;
  t.write_node_header = VUZAV_write_node_header;
  t.write_node = VUZAV_write_node;
  t.write_v_element_header = VUZAV_write_v_element_header;
  t.write_v_element = VUZAV_write_v_element;
  t.write_s_element = VUZAV_write_s_element;
  t.write_l_element = VUZAV_write_l_element;
  t.write_step = VUZAV_write_step;
  t.write_eval_header = VUZAV_write_EVAL_header;
  t.write_nval_header = VUZAV_write_STRE_header;
  t.write_DISP_header = VUZAV_write_DISP_header;
  t.write_nval_data = VUZAV_write_nval_data;
  t.write_eval_data = VUZAV_write_eval_data;
  t.write_disp_data = VUZAV_write_node;
  t.file_terminator = VUZAV_file_terminator;
  t.post_data_output = VUZAV_post_data_output;
  t.set_stored_area = VUZAV_set_stored_area;
}
