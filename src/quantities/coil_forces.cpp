// Forces on the integration elements of COIL sources in the field of the
// listed COIL series (pass 1) and of the solution's magnetized and
// current-carrying elements (pass 2), their table and the meshed-coil file.
#include <algorithm>
#include <cmath>
#include <vector>

#include "coils/coil_integration.h"
#include "coils/external_field.h"
#include "coils/meshed_coil.h"
#include "core/clock.h"
#include "core/allocate.h"
#include "core/files.h"
#include "elements/gauss.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "motion/motion.h"
#include "motion/motion_kinematics.h"
#include "input/output_controls.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "quantities/B_integration.h"
#include "sources/field_sources.h"

namespace {

// These kinds take one force slot per division (ndiv). COIL_MESH takes one slot per mesh element
// instead, and walk_slots gives no slot to a kind that is neither.
bool division_kind(int id) {
  return id == COIL_LOOP || id == COIL_GCE || id == COIL_ARC || id == COIL_RECT || id == COIL_RACE;
}

// The flux density of the listed COIL series at a point.
void total_COIL_B_field(double *point, double *B) {
  B[0] = B[1] = B[2] = 0.0;
  const _B_INTEGRATION_POINTS &b = B_integration_points;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    // A COIL series acts only if the B integration input lists it, so a coil can be left out of
    // the field that loads the others.
    if (s->type != SOURCE_COIL || !int_included(b.NO_COIL_SERIES, b.coil_series, s->SERIES_NO)) continue;
    double Bs[3];
    B_of_COIL_at_a_global_point(s, point, Bs);
    for (int k = 0; k < 3; ++k) B[k] += s->amplitude * Bs[k];
  }
}

// Calls visit(source, element index, first slot) for every element that has
// slots, in slot order, and returns the slot count used.
template <class VISIT>
int walk_slots(VISIT visit) {
  // Every user of F must take its slots from this walk, because the order of sources and elements
  // is the only link between a slot and its coil part. A racetrack with ndiv 4 followed by a mesh
  // of 10 elements gets slots 0 to 3 and 4 to 13, and the next element starts at 14.
  int slot = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    _EXTERNAL_FIELD *ext = s->field.external;
    for (int k = 0; k < ext->no_elements; ++k) {
      const _FIELD_PARAMETER &param = ext->field[k];
      const int id = ext->field_ids[k];
      // This test comes before the kind is looked at, so a meshed coil with ndiv 0 gets no slots
      // either.
      if (param.ndiv <= 0) continue;
      if (division_kind(id)) {
        visit(s, k, slot);
        slot += param.ndiv;
      } else if (id == COIL_MESH) {
        visit(s, k, slot);
        slot += static_cast<MESHED_COIL *>(param.type)->no_elems;
      }
    }
  }
  return slot;
}

// A coil that turns with a sliding rotor is integrated where the rotor
// stands at rest: the field at its present place, turned into the rotor's
// frame (the force is turned back out of it by its IN_ROTOR).
const _MOTION *rotor_of_coil = nullptr;
// A COIL_B_FUNCTION receives only a point and B, so the rotor and the field to evaluate reach
// B_in_rotor_frame through these two variables.
COIL_B_FUNCTION field_of_pass = nullptr;

void B_in_rotor_frame(double *point, double *B) {
  double x[3] = {point[0], point[1], point[2]};
  // The point is moved in a copy, so the caller's integration point keeps its rest position.
  move_point_global(x, rotor_of_coil);
  field_of_pass(x, B);
  // Without a phi_time there is no angle to turn by, and B stays as it was evaluated at the moved
  // point.
  if (rotor_of_coil->phi_time != nullptr)
    rotate_vector(B, rotor_of_coil->coordinate, rotor_of_coil->cos_phi, rotor_of_coil->sin_phi);
}

// Runs CalcForce for each element that has slots, with the given field. F is not cleared here:
// calculate_COIL_forces clears it once and runs two passes into it, relying on CalcForce to add to
// its slots.
void force_pass(VECTOR *F, COIL_B_FUNCTION field) {
  walk_slots([F, field](_FIELD_SOURCE *s, int k, int slot) {
    _EXTERNAL_FIELD *ext = s->field.external;
    coil_integration.integralSource = ext;
    coil_integration.coil_motion = ext->motion;
    rotor_of_coil =
        calculation.sliding_motion == 1 && s->IN_ROTOR != 0 ? motion_of_mesh_number(s->IN_ROTOR) : nullptr;
    field_of_pass = field;
    // The field function is chosen anew for each element, since coils in the rotor and coils at
    // rest can follow one another in the same walk. rotor_of_coil and field_of_pass must be set
    // before CalcForce starts evaluating.
    setBfunc(rotor_of_coil != nullptr ? B_in_rotor_frame : field);
    _FIELD_PARAMETER *param = &ext->field[k];
    param->type->CalcForce(param, s->amplitude, F + slot, s->IN_ROTOR);
  });
}

// The carried sources and the amplitudes of the force between coils.
bool (*carried_source)(const _FIELD_SOURCE *, const void *) = nullptr;
const void *carried_context = nullptr;
// Indexed like field_sources.data, and used in place of each source's own amplitude.
const double *source_amplitudes = nullptr;

void (*field_of_mesh)(double *point, double *B) = nullptr;

// The flux density of the COIL sources that are not carried, and of the
// mesh where it is asked.
void field_of_other_coils(double *point, double *B) {
  B[0] = B[1] = B[2] = 0.0;
  // B has just been cleared, so it does not matter whether the mesh function sets B or adds to it.
  // Called after the loop, a function that sets B would wipe out the coils' sum.
  if (field_of_mesh != nullptr) field_of_mesh(point, B);
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    // Leaving out the carried coils keeps the forces they exert on each other out of the result. A
    // source with zero amplitude is skipped to save its field evaluation.
    if (s->type != SOURCE_COIL || carried_source(s, carried_context) || source_amplitudes[i] == 0.0) continue;
    double Bs[3];
    B_of_COIL_at_a_global_point(s, point, Bs);
    for (int k = 0; k < 3; ++k) B[k] += source_amplitudes[i] * Bs[k];
  }
}

}  // namespace

// Uses the same conditions as walk_slots, so true means that the walk visits at least one element
// of this source. Keep the two in step.
bool coil_source_integrated(const _FIELD_SOURCE *s) {
  if (s->type != SOURCE_COIL || s->field.external == nullptr) return false;
  const _EXTERNAL_FIELD *ext = s->field.external;
  for (int k = 0; k < ext->no_elements; ++k)
    if (ext->field[k].ndiv > 0 && (division_kind(ext->field_ids[k]) || ext->field_ids[k] == COIL_MESH)) return true;
  return false;
}

// Sums the force on the carried coils into f, and hands moment to the integration when it is not
// null. The carried test and the amplitudes travel to field_of_other_coils through file-level
// variables, so calls must not overlap or nest.
void coil_force_from_other_coils(bool (*carried)(const _FIELD_SOURCE *, const void *), const void *context,
                                 const double *amplitudes, double *f, double *moment,
                                 void (*mesh_field)(double *point, double *B)) {
  f[0] = f[1] = f[2] = 0.0;
  if (moment != nullptr) moment[0] = moment[1] = moment[2] = 0.0;
  bool others = mesh_field != nullptr;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    others = others || (s->type == SOURCE_COIL && !carried(s, context) && amplitudes[i] != 0.0);
  }
  // With no mesh field and no other coil carrying current, f and a given moment stay zero and no
  // integration is run.
  if (!others) return;
  carried_source = carried;
  carried_context = context;
  source_amplitudes = amplitudes;
  field_of_mesh = mesh_field;
  // The slots start at zero because CalcForce accumulates, and the minimum size of 1 keeps
  // F.data() a real address when nothing is counted.
  std::vector<VECTOR> F(static_cast<size_t>(std::max(count_COIL_integral_elements(), 1)), VECTOR{0.0, 0.0, 0.0});
  coil_integration.moment_sum = moment;
  walk_slots([&](_FIELD_SOURCE *s, int k, int slot) {
    // Returning here leaves the slot count alone: walk_slots still steps past this element, whose
    // slots stay zero and add nothing to f.
    if (!carried(s, context)) return;
    // The walk passes the source but not its index, which is needed to find its entry in
    // amplitudes. The source comes from the same array, so the search ends on a match.
    int i = 0;
    while (i < field_sources.no_field_sources && field_sources.data[i] != s) ++i;
    _EXTERNAL_FIELD *ext = s->field.external;
    coil_integration.integralSource = ext;
    coil_integration.coil_motion = ext->motion;
    setBfunc(field_of_other_coils);
    _FIELD_PARAMETER *param = &ext->field[k];
    param->type->CalcForce(param, amplitudes[i], F.data() + slot, s->IN_ROTOR);
  });
  // Reset so that a later calculate_COIL_forces does not write moments into this caller's array.
  coil_integration.moment_sum = nullptr;
  for (const VECTOR &v : F) f[0] += v.x, f[1] += v.y, f[2] += v.z;
  carried_source = nullptr;
  source_amplitudes = nullptr;
  field_of_mesh = nullptr;
}

int count_COIL_integral_elements() {
  // Gives the size for force arrays. It adds ndiv for kinds that walk_slots passes over as well,
  // so the result can be larger than the number of slots in use.
  int n = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    _EXTERNAL_FIELD *ext = s->field.external;
    for (int k = 0; k < ext->no_elements; ++k)
      n += ext->field_ids[k] == COIL_MESH ? static_cast<MESHED_COIL *>(ext->field[k].type)->no_elems
                                          : ext->field[k].ndiv;
  }
  return n;
}

// F must have room for count_COIL_integral_elements() entries. The coils' field and then the
// elements' field are integrated into the same slots, so the table shows their sum.
void calculate_COIL_forces(VECTOR *F) {
  _StopWatch *watch = createStopWatch();
  startWatch(watch);
  coil_integration.no_B_evaluation_points = 0;
  const int slots = count_COIL_integral_elements();
  for (int i = 0; i < slots; ++i) F[i] = VECTOR{0.0, 0.0, 0.0};
  force_pass(F, total_COIL_B_field);
  if (B_integration_points.NO_MAT_IDS > 0) {
    GAUSS *one = nullptr;
    // INTEG_OPT 1 swaps in a one-point Gauss rule for the element pass alone.
    if (B_integration_points.INTEG_OPT == 1) {
      one = create_gauss(1, 1, 1);
      set_gauss(one);
    }
    force_pass(F, B_integration_by_v_elements_at_a_point);
    if (one != nullptr) {
      // The global rule is put back before the temporary one is freed, so later integrations do
      // not use a released rule.
      set_gauss(global_gauss);
      free_gauss(one);
    }
  }
  FILE *f = ffile_print_out->fp;
  fputs("*** COIL Forces ****************************************************************************************\n", f);
  fputs("  Ser. Type Div.    Fx(N)          Fy(N)          Fz(N)\n", f);
  walk_slots([F, f](_FIELD_SOURCE *s, int k, int slot) {
    const _FIELD_PARAMETER &param = s->field.external->field[k];
    // A meshed coil is printed by a single call that gets its first slot, while the other kinds
    // get one call per division.
    if (s->field.external->field_ids[k] == COIL_MESH) {
      param.type->PrintForce(f, s->SERIES_NO, 0, F + slot);
      return;
    }
    for (int m = 0; m < param.ndiv; ++m) param.type->PrintForce(f, s->SERIES_NO, m, F + slot + m);
  });
  fputs("\n", f);
  stopWatch(watch);
  fprintf(ffile_check->fp, "*** Time for force calculation %15.5e (sec) , Evaluation points: %ld ***\n",
          getUserTime(watch), coil_integration.no_B_evaluation_points);
  FREE(&watch, "stop watch");
}

// F must come from calculate_COIL_forces with the sources unchanged since, because the slots are
// found again by walking them.
void output_MESHED_COIL_force(VECTOR *F, FILE *file, int step, double time) {
  _FILE_TYPE &w = output_file_type;
  w.set_stored_area(count_COIL_integral_elements(), 4, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(file, step, 6, time);
  char label[] = "ELEMENT - FX, FY, FZ, |F| _ JXB";
  w.write_eval_header(file, step, 6, time, label, 4);
  walk_slots([&](_FIELD_SOURCE *s, int k, int slot) {
    if (s->field.external->field_ids[k] != COIL_MESH) return;
    const MESHED_COIL *coil = static_cast<const MESHED_COIL *>(s->field.external->field[k].type);
    for (int i = 0; i < coil->no_elems; ++i) {
      const VECTOR &v = F[slot + i];
      const double m = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      // Hexahedra of converted coils have no element of a mesh to carry the
      // value; their forces are in the printed table and the JSON summary.
      if (m == 0.0 || coil->elems[i].number == 0) continue;
      double values[4] = {v.x, v.y, v.z, m};
      w.write_eval_data(file, coil->elems[i].number, 4, values, post_data_file == 4 ? 308 : 8);
    }
  });
  w.write_terminator2(file);
  if (post_data_file == 4) {
    DUDIV_end_step(file, time, {{post_file_out.ELEM_OUT != 0, data_JxB_E, 95, 0},
                                {post_file_out.NODE_OUT != 0, data_JxB_N, 93, 0}});
  } else {
    char tag[] = "LFOR";
    w.post_data_output(file, step, tag, 60, 2, time);
  }
  // Flushed so that a finished step can be read from the file while the run goes on.
  fflush(file);
}
