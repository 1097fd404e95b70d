/*
 * Prints Joule heat tables to the print-out file, mirrors the region tables into the JSON results
 * and writes the heat of one step to a result file the caller has opened. Nothing is computed but
 * scaling, densities and vector lengths, and no state is kept here between calls. Heat arrays are
 * matched to the mesh by position alone, thin conductors following the volume entries, so a
 * skipped row must still use up its slot. Result files are either plain text or a data set built
 * through output_file_type in a fixed order: stored area, step, header, rows, terminator, then the
 * closing call of the format.
 */
#include "post/heat_output.h"

#include <cmath>

#include "core/files.h"
#include "elements/element_types.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "materials/mat_property.h"
#include "mesh/element_temperature.h"
#include "mesh/meshed_model.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "json/tarn_json.h"
#include "post/nastran_heat.h"
#include "quantities/J_and_Q_in_a_v_element.h"
#include "temperature/t_depend_sigma_reader.h"

namespace {

// Both variants take an int and then a double, so callers can pass the same arguments either way;
// 1234.5678 prints as 1.2346e+03, or as 1.23456780e+03 when WIDE is set.
const char *row_format() { return post_file_out.WIDE == 0 ? "         %4d      %11.4e\n" : "         %4d      %16.8e\n"; }
const char *total_format() {
  return post_file_out.WIDE == 0 ? "        Total      %11.4e\n\n" : "        Total      %16.8e\n\n";
}

void heat_stars(FILE *f, int n) {
  for (int i = 0; i < n; ++i) fputc('*', f);
  fputc('\n', f);
}

// The presence of conductivity data decides, not its value.
bool conducting(const _MAT_PROPERTY &m) { return m.sigma != nullptr; }

// The type is tested before the matching prop pointer is read. Any other type, or a null pointer,
// gives 0.0, which the impedance table takes as a reason to print no row.
double impedance_sigma(const _SMAT_PROPERTY &s) {
  if (s.type == SMAT_LINEAR_IMPEDANCE && s.prop.limear_impedance) return s.prop.limear_impedance->sigma;
  if (s.type == SMAT_NONLINEAR_IMPEDANCE && s.prop.nonlinear_impedance) return s.prop.nonlinear_impedance->sigma;
  return 0.0;
}

bool v_output(const _V_ELEMENT &e) { return e.material != nullptr && (e.material->flags & MAT_FLAG_OUTPUT) != 0; }
// A true result also guarantees a non-null property, which the file writers rely on when they read
// s.property->id.
bool s_output(const _S_ELEMENT &s) { return s.property != nullptr && (s.property->flags & 1u) != 0; }

// Heat per volume of a thin-conductor element.
double thin_density(const _S_ELEMENT &s, double q) {
  // Stays 0 unless the property is a thin conductor with data, so callers pass only thin-conductor
  // elements; area and thickness must both be nonzero for the division below.
  double thick = 0.0;
  if (s.property && s.property->type == SMAT_THIN_CONDUCTOR && s.property->prop.thin_conductor)
    thick = s.property->prop.thin_conductor->thick;
  // For example, 6 W in an area of 0.02 m2 with thickness 0.001 m gives 300000 W/m3.
  return q / (s.area * thick);
}

// Fills c[0] to c[2] only, so a caller may pass a longer row and set its heat value afterwards.
void centre_of(const _S_ELEMENT &s, double c[3]) {
  c[0] = c[1] = c[2] = 0.0;
  if (s.centre != nullptr) {
    for (int k = 0; k < 3; ++k) c[k] = s.centre[k];
    return;
  }
  // Without a stored centre the mean of the nodes stands in: x values 0, 1, 1, 0 add up as 0 +
  // 0.25 + 0.25 + 0 = 0.5.
  const int n = s.type->no_nodes;
  for (int k = 0; k < n; ++k) {
    c[0] += s.nodes[k]->x / n;
    c[1] += s.nodes[k]->y / n;
    c[2] += s.nodes[k]->z / n;
  }
}

void text_heading(FILE *file, double time) {
  fprintf(file, "Time=%12.5e\n", time);
  fputs("   No   Prop.No    X(m)         Y(m)        Z(m)        Q(W/m3)\n", file);
}

// In format 4 the hundreds digit tells surface from volume elements: 4 nodes give 204 here, while
// 8 nodes give 308 in volume_code. Other formats get the bare node count.
int surface_code(int n) { return post_data_file == 4 ? 200 + n : n; }
int volume_code(int n) { return post_data_file == 4 ? 300 + n : n; }

// One row (and one JSON entry) per conducting material whose loss is its
// own, then per thin conductor when asked, the loss Q (material index order, the thin
// conductors after the materials) times factor.
void region_rows(FILE *f, const double *Q, double factor, bool thin_conductors) {
  // In the magnetic runs the loss of a conductor source's conducting part
  // is that of the source's current with its own: the sources' table lists
  // it, and the part has no row here (a row would read 0 W).
  const bool sources_carry = calculation.electro_static == 0 && calculation.thermal_static == 0;
  // Q is indexed by material position, not by printed row, so the skips below do not shift later
  // entries. The total is passed separately by the callers and does not change with the rows left
  // out.
  for (int i = 0; i < no_mat_properties; ++i) {
    if (!conducting(mat_properties[i])) continue;
    if (sources_carry && material_loss_with_sources(&mat_properties[i])) continue;
    const double q = Q[i] * factor;
    fprintf(f, row_format(), mat_properties[i].id, q);
    _addTarnJson_TagTag2ID("HEAT", "JOULE", mat_properties[i].id, q);
  }
  if (!thin_conductors) return;
  for (int j = 0; j < no_smat_properties; ++j) {
    if (smat_properties[j].type != SMAT_THIN_CONDUCTOR) continue;
    // Surface properties of other types hold a slot too: with 5 materials, property j = 2 reads
    // Q[7] whatever the types of properties 0 and 1.
    const double q = Q[no_mat_properties + j] * factor;
    fprintf(f, row_format(), smat_properties[j].id, q);
    _addTarnJson_TagTag2ID("HEAT", "JOULE", smat_properties[j].id, q);
  }
}

// A table of one-cycle averages (none when the total is 0): the starred
// title, the rows rows(f) prints, the total in total_line's format and its
// JSON entry ("HEAT", tag, 0).
template <class Rows>
void cycle_average_table(const char *title, const char *tag, const char *total_line, double total, Rows rows) {
  // An exact zero leaves both the print-out and the JSON results without an entry for this table.
  if (total == 0.0) return;
  FILE *f = ffile_print_out->fp;
  fputs("\n\n\n", f);
  heat_stars(f, 92);
  fputs(title, f);
  heat_stars(f, 92);
  fputs("        MAT No.       Q (W)\n", f);
  rows(f);
  // total_line is used as the format itself, so it must hold exactly one conversion for a double.
  fprintf(f, total_line, total);
  _addTarnJson_TagTag2ID("HEAT", tag, 0, total);
  fputs("\n\n\n", f);
  fflush(f);
}

}  // namespace

void print_Q_average_in_elements(double total, double *Q) {
  FILE *f = ffile_print_out->fp;
  // Scales the heat of the modelled part to the whole device. Rows and total must take the same
  // factor to stay consistent: with 4, a region of 2.5 W is reported as 10 W.
  const double factor = number_of_mesh_symmetry;
  fputs("*** Total Joule heatin loss in regions  **********************\n", f);
  fputs("        MAT No.       Q (W)\n", f);
  region_rows(f, Q, factor, calculation.STATIC == 0);
  fprintf(f, total_format(), total * factor);
  // Id 0 marks the total among the entries that carry material ids.
  _addTarnJson_TagTag2ID("HEAT", "JOULE", 0, total * factor);
  fputs("\n", f);
  fflush(f);
}

void print_Q_total_av_in_regions(double total, double *Q) {
  // The factor is 1.0, so unlike print_Q_average_in_elements no mesh symmetry is applied here; the
  // values are reported as the caller gives them.
  cycle_average_table("***      Total Joule heatin loss ( 1 cycle average ) in regions       **********************\n",
                      "JOULE", "        Total      %11.4e\n\n", total, [Q](FILE *f) { region_rows(f, Q, 1.0, true); });
}

void print_Q_total_av_in_imp_regions(double total, double *Qs) {
  cycle_average_table(
      "***      Total Joule heatin loss ( 1 cycle average ) in impedance_elements regions       ***\n", "IMPEDANCE",
      total_format(), total, [Qs](FILE *f) {
        // Qs is indexed by surface property alone, without the offset by no_mat_properties that
        // region_rows uses.
        for (int j = 0; j < no_smat_properties; ++j) {
          const _SMAT_PROPERTY &s = smat_properties[j];
          if (s.type != SMAT_LINEAR_IMPEDANCE && s.type != SMAT_NONLINEAR_IMPEDANCE) continue;
          if (impedance_sigma(s) == 0.0) continue;
          fprintf(f, row_format(), s.id, Qs[j]);
          _addTarnJson_TagTag2ID("HEAT", "IMPEDANCE", s.id, Qs[j]);
        }
      });
}

void print_B_at_element_centers(double *B) {
  FILE *f = ffile_print_out->fp;
  fputs("***    B ( Magnetic flux density at element centers )  (T)      *************************\n", f);
  fputs("           No.               Bx               By               Bz               |B|\n", f);
  for (int i = 0; i < no_v_elements; ++i) {
    // B is packed by element position, so element i = 2 starts at B[6]; no element is skipped,
    // with or without a material.
    const double *b = B + 3 * i;
    fprintf(f, "        %5d:          %11.4e      %11.4e      %11.4e      %11.4e \n", v_elements[i].number, b[0], b[1],
            b[2], std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
  }
  fputs("\n\n", f);
}

void print_J_and_Q_at_element_centers(double *J, double *Q) {
  FILE *f = ffile_print_out->fp;
  fputs("***   J ( Eddy current density )  (A/m**2)  and Q (Joule heat loss at element centers) (W/m**3)   ***\n", f);
  fputs("          No.         Jx             Jy             Jz             |J|             Q \n", f);
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    // Skipped elements keep their places in J and Q, which are indexed by i and not by row.
    if (e.material == nullptr || !conducting(*e.material)) continue;
    const double *j = J + 3 * i;
    // Q is printed undivided under a W/m**3 heading, so it must hold densities here, whereas
    // output_heat_file takes watts and divides by the volume itself.
    fprintf(f, "       %5d:    %11.4e    %11.4e    %11.4e    %11.4e    %11.4e \n", e.number, j[0], j[1], j[2],
            std::sqrt(j[0] * j[0] + j[1] * j[1] + j[2] * j[2]), Q[i]);
  }
  fputs("\n\n", f);
}

void output_heat_file_by_element_center(FILE *file, int, double time, double *Q) {
  text_heading(file, time);
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    // Volume elements with exactly zero heat get no row; thin conductors below are written even at
    // zero.
    if (!v_output(e) || Q[i] == 0.0) continue;
    double values[4] = {e.centre ? e.centre[0] : 0.0, e.centre ? e.centre[1] : 0.0, e.centre ? e.centre[2] : 0.0,
                        Q[i] / e.volume};
    write_elem_data(file, e.number, e.material_id, 4, values, 0);
  }
  if (no_thin_conductor_elements != 0) {
    int k = no_v_elements;
    for (int i = 0; i < no_input_s_elements; ++i) {
      const _S_ELEMENT &s = input_s_elements[i];
      if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      // k advances before the output test, so an unselected element still uses up its entry. With
      // 100 volume elements the second thin conductor reads Q[101] even if the first is not
      // written.
      const double q = Q[k++];
      if (!s_output(s)) continue;
      double values[4];
      centre_of(s, values);
      values[3] = thin_density(s, q);
      write_elem_data(file, s.number, s.property->id, 4, values, 0);
    }
  }
  fputs("\n", file);
}

void output_heat_file(FILE *file, int step, double time, double *Q) {
  // This format is handled wholly by its own writer, which gets neither the file nor the time.
  if (post_data_file == 3) {
    output_NASTRAN_heat(step, Q);
    return;
  }
  // The text table (HEAT 2) is a plain file of its own; a format of one
  // shared file holds the heat as its data set.
  if (post_file_out.HEAT == 2 && !shared_result_file()) {
    output_heat_file_by_element_center(file, step, time, Q);
    fflush(file);
    return;
  }
  _FILE_TYPE &w = output_file_type;
  // A third value, the element temperature, with the adiabatic temperature
  // rise (0 for elements without a temperature-dependent property).
  const int columns = calculation.TEMP_DEPEND != 0 && IsCalculateAdiabaticTemperatureRise() == 1 ? 3 : 2;
  char label[] = "HEAT - Q, Q*V";
  // The size announced counts all volume and thin-conductor elements, an upper bound, since
  // unselected and zero-heat elements are passed over below.
  w.set_stored_area(no_v_elements + no_thin_conductor_elements, columns, 0, 0, post_file_out.ELEM_OUT,
                    post_file_out.NODE_OUT);
  w.write_step(file, step, data_JouleHeat_E, time);
  w.write_eval_header(file, step, data_JouleHeat_E, time, label, columns);
  for (int i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT &e = v_elements[i];
    if (!v_output(e) || Q[i] == 0.0) continue;
    const bool heated = e.material != nullptr && (e.material->flags2 & MAT_FLAG2_T_DEPEND_MASK) != 0;
    // Density comes first and watts second, as in the label: 2 W in 0.5 m3 gives 4 and 2. The
    // third value counts only when columns is 3.
    double values[3] = {Q[i] / e.volume, Q[i], heated ? get_temperature_in_v_element(&e) : 0.0};
    w.write_eval_data(file, e.number, columns, values, volume_code(e.type->no_nodes));
  }
  if (no_thin_conductor_elements != 0) {
    int k = no_v_elements;
    for (int i = 0; i < no_input_s_elements; ++i) {
      const _S_ELEMENT &s = input_s_elements[i];
      if (s.property_type != S_ELEMENT_THIN_CONDUCTOR) continue;
      // Same packing as in the text table: the entry is taken before the output test so that later
      // elements stay aligned.
      const double q = Q[k++];
      if (!s_output(s)) continue;
      double values[3] = {thin_density(s, q), q, 0.0};
      w.write_eval_data(file, s.number, columns, values, surface_code(s.type->no_nodes));
    }
  }
  w.write_terminator2(file);
  if (post_data_file == 4) {
    const bool elements = post_file_out.ELEM_OUT != 0;
    // One data set serves two quantities; the last number of each entry matches the place of
    // density and heat in values.
    DUDIV_end_step(file, time, {{elements, data_JouleHeat_E, 94, 0}, {elements, data_Qvol_E, 94, 1}});
  } else {
    char tag[] = "HEAT";
    w.post_data_output(file, step, tag, 130, 0, time);
  }
  fflush(file);
}

void output_surface_heat_file_by_element_center(FILE *file, int, double time, double *, double *Qdensity) {
  text_heading(file, time);
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (s.property_type != S_ELEMENT_IMPEDANCE || !s_output(s)) continue;
    double values[4];
    centre_of(s, values);
    // Qdensity has an entry for every input surface element and is read at i directly, unlike the
    // thin-conductor part of Q, which is packed.
    values[3] = Qdensity[i];
    write_elem_data(file, s.number, s.property->id, 4, values, 0);
  }
  fputs("\n", file);
}

void output_surface_heat_file(FILE *file, int step, double time, double *QS, double *Qdensity) {
  // A model without impedance elements leaves the file untouched, without even a step header.
  if (no_impedance_elements == 0) return;
  if (post_file_out.HEAT == 2 && !shared_result_file()) {
    output_surface_heat_file_by_element_center(file, step, time, QS, Qdensity);
    fflush(file);
    return;
  }
  _FILE_TYPE &w = output_file_type;
  char label[] = "SURFACE HEAT - Q, Q*S";
  w.set_stored_area(no_impedance_elements, 2, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, step, data_JouleHeatSurface_E, time);
  w.write_eval_header(file, step, data_JouleHeatSurface_E, time, label, 2);
  for (int i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT &s = input_s_elements[i];
    if (s.property_type != S_ELEMENT_IMPEDANCE || !s_output(s)) continue;
    // The density goes first to match the label, the reverse of the parameter order; elements with
    // zero heat are written too.
    double values[2] = {Qdensity[i], QS[i]};
    w.write_eval_data(file, s.number, 2, values, surface_code(s.type->no_nodes));
  }
  w.write_terminator2(file);
  if (post_data_file == 4) {
    const bool elements = post_file_out.ELEM_OUT != 0;
    DUDIV_end_step(file, time, {{elements, data_JouleHeatSurface_E, 94, 0}, {elements, data_QSurfacevol_E, 94, 1}});
  } else {
    char tag[] = "SHET";
    w.post_data_output(file, step, tag, 140, 0, time);
  }
  fflush(file);
}
