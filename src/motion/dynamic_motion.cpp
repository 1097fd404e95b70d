/*
 * Builds the list of mechanical systems from the control input, frees it again, and evaluates the
 * spring, damper and mass terms of a single body. A body's cards must be read in a fixed sequence,
 * because later ones depend on values already stored: the limits are checked against the initial
 * position, a negative mass calls for a table, and the counts say how many spring and damper cards
 * follow. The evaluators then work on the filled structs and pass each table's stored hint by
 * address.
 */
#include "motion/dynamic_motion.h"

#include <cmath>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/polynomial.h"
#include "core/table.h"
#include "expression/parser.h"
#include "input/calculation.h"
#include "materials/mat_property.h"

_DYNAMIC_MOTIONS dynamic_motions = {0, nullptr};

namespace {

// The bound itself is inside the range, and a bound of exactly -999 switches the test off.
bool below(double x, double lower) { return lower != NO_LOWER_BOUND && x < lower; }
bool above(double x, double upper) { return upper != NO_UPPER_BOUND && x > upper; }

void append_dynamic_motion(_DYNAMIC_MOTION *body) {
  auto **data = CALLOC_T<_DYNAMIC_MOTION *>(dynamic_motions.count + 1UL, "dynamic_motions");
  for (int i = 0; i < dynamic_motions.count; ++i) data[i] = dynamic_motions.data[i];
  data[dynamic_motions.count] = body;
  FREE(&dynamic_motions.data, "dynamic_motions");
  dynamic_motions.data = data;
  dynamic_motions.count++;
}

// A NO_POINTS card and its table of two columns.
_XY_TABLE *read_points_table(_FFILE *in, const char *header) {
  int n = 0;
  KavIO::readInputFile(in, "* NO_POINTS *\n", "%d", [&] { return n >= 1; }, &n);
  return read_table(in, 0, n, header, 2);
}

// Equal bounds pass, reversed ones don't. The no-bound values are ordinary finite numbers here, so
// -999 with 0.5 reads as a range open below.
void read_range(_FFILE *in, const char *header, int &type, int max_type, double &lower, double &upper) {
  KavIO::readInputFile(
      in, header, "%d %lf %lf",
      [&] { return type >= 0 && type <= max_type && KavIO::allFinite({lower, upper}) && lower <= upper; }, &type,
      &lower, &upper);
}

}  // namespace

void input_spring(_SPRING *spring) {
  _FFILE *in = ffile_control_input;
  read_range(in, "* SPRING_TYPE  * LOWER_RANGE * UPPER_RANGE * \n", spring->spring_type, 1, spring->lower_range,
             spring->upper_range);
  if (spring->spring_type == 0) {
    KavIO::readInputFile(
        in, "* SPRING_CONST *  EQUIL_POSITION * \n", "%lf %lf",
        [&] { return KavIO::allFinite({spring->spring_const, spring->equil_position}); }, &spring->spring_const,
        &spring->equil_position);
  } else {
    spring->table_hint = 1;
    spring->table = read_points_table(in, "* POSITION * FORCE *\n");
  }
}

void input_damper(_DAMPER *damper) {
  _FFILE *in = ffile_control_input;
  read_range(in, "* DAMPER_TYPE * LOWER_RANGE * UPPER_RANGE * \n", damper->damper_type, 2, damper->lower_range,
             damper->upper_range);
  switch (damper->damper_type) {
    case 0: {
      // The coefficients wait in a local array because the polynomial is created only after the
      // card is accepted; degree 3 means four of them.
      double c[4] = {0, 0, 0, 0};
      KavIO::readInputFile(
          in, "* C0 * C1 * C2 * C3 *\n", "%lf %lf %lf %lf", [&] { return KavIO::allFinite({c[0], c[1], c[2], c[3]}); },
          &c[0], &c[1], &c[2], &c[3]);
      damper->polynominal = create_polynominal(3);
      for (int k = 0; k < 4; ++k) damper->polynominal->c[k] = c[k];
      break;
    }
    case 1:
      damper->position_table_hint = 1;
      damper->position_table = read_points_table(in, "* POSITION * C1 *\n");
      break;
    default:
      damper->velocity_table_hint = 1;
      damper->velocity_table = read_points_table(in, "* VELOCITY * FORCE *\n");
      break;
  }
}

_DYNAMIC_MOTION *read_dynamic_motion_data() {
  _FFILE *in = ffile_control_input;
  // With MOTION 0 the body is still read and listed, but the run's flag is left as it was.
  if (calculation.MOTION != 0) calculation.dynamic_motion = 1;
  auto *body = CALLOC_T<_DYNAMIC_MOTION>(1, "dynamic");
  auto *sys = CALLOC_T<_MECHANICAL_SYSTEM>(1, "MECHANICAL_SYSTEM");
  body->system = sys;

  KavIO::readInputFile(
      in,
      "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * PSIM_POS_OUT * "
      "PSIM_V_OUT * PSIM_CONST_F_IN *\n",
      "%lf %lf %lf %d %d %d %d %d",
      [&] {
        return KavIO::allFinite({body->position, body->velocity, body->position_error}) &&
               body->position_error >= 0 && body->psim_in >= 0 && body->psim_force_out >= 0 &&
               body->psim_pos_out >= 0 && body->psim_v_out >= 0 && body->psim_const_f_in >= 0;
      },
      &body->position, &body->velocity, &body->position_error, &body->psim_in, &body->psim_force_out,
      &body->psim_pos_out, &body->psim_v_out, &body->psim_const_f_in);
  // The coupling switch is global: the last mechanical system that sets it decides.
  if (body->position_error != 0.0) calculation.position_iteration = 1;
  // A co-simulated body is coupled explicitly (its co-simulator links are
  // counted by the TIME section reader).
  if (body->psim_in != 0) calculation.position_iteration = 0;

  // The starting position serves twice: it must lie within the limits, and it picks the first mass
  // from a table. With limits 0 and 0.01 a start at 0.02 is refused, while an upper limit of 999
  // accepts it.
  const double x0 = body->position;
  KavIO::readInputFile(
      in, "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n", "%lf %lf %lf %lf",
      [&] {
        return KavIO::allFinite({sys->lower_limit, sys->upper_limit, sys->lower_reflection, sys->upper_reflection}) &&
               (sys->lower_limit == NO_LOWER_BOUND || x0 >= sys->lower_limit) &&
               (sys->upper_limit == NO_UPPER_BOUND || x0 <= sys->upper_limit) && sys->lower_reflection >= 0 &&
               sys->lower_reflection <= 1 && sys->upper_reflection >= 0 && sys->upper_reflection <= 1;
      },
      &sys->lower_limit, &sys->upper_limit, &sys->lower_reflection, &sys->upper_reflection);

  KavIO::readInputFile(
      in,
      "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * CONST_DISPLACEMENT "
      "*\n",
      "%lf %lf %lf %d %lf %lf",
      [&] {
        return KavIO::allFinite(
                   {sys->mass, sys->const_force, sys->static_friction, sys->mass_acceleration, sys->const_displacement}) &&
               sys->mass != 0 && sys->static_friction >= 0 && sys->time_const_force_id >= 0 &&
               sys->const_displacement >= 0;
      },
      &sys->mass, &sys->const_force, &sys->static_friction, &sys->time_const_force_id, &sys->mass_acceleration,
      &sys->const_displacement);
  sys->mass_option = 0;
  // A negative MASS is a request for a table, not a value. OPTION 0 is stored as 1 and OPTION 1 as
  // 2, since mass_option 0 already means a constant mass.
  if (sys->mass < 0) {
    int n = 0, option = 0;
    KavIO::readInputFile(in, "* NO_POINTS * OPTION *\n", "%d %d", [&] { return n >= 1; }, &n, &option);
    sys->mass_option = option + 1;
    sys->mass_table_hint = 1;
    sys->mass_table = read_table(in, 0, n, "* POSITION * MASS *\n", 2);
    double slope = 0.0;
    // The negative marker is overwritten by the mass at the start: rows (0, 2) and (0.1, 4) with
    // x0 = 0.05 give 3. This is the plain table value, without the per-degree factor that
    // mass_at_position applies for direction 4.
    sys->mass = linear_interpolate_table(sys->mass_table, &sys->mass_table_hint, x0, &slope, 2);
  }

  KavIO::readInputFile(
      in, "* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n", "%d %d %d",
      [&] {
        return sys->no_springs >= 0 && sys->no_dampers >= 0 && (sys->math_eq == 0 || sys->math_eq == 1) &&
               KavIO::countFits(in, "NO_SPRINGS", sys->no_springs, 2) &&
               KavIO::countFits(in, "NO_DAMPERS", sys->no_dampers, 2);
      },
      &sys->no_springs, &sys->no_dampers, &sys->math_eq);
  if (sys->no_springs > 0) sys->springs = CALLOC_T<_SPRING>(sys->no_springs, "system->springs");
  // All springs come before all dampers in the input, and each one consumes its range card plus
  // the cards its type asks for.
  for (int i = 0; i < sys->no_springs; ++i) input_spring(&sys->springs[i]);
  if (sys->no_dampers > 0) sys->dampers = CALLOC_T<_DAMPER>(sys->no_dampers, "system->dampers");
  for (int i = 0; i < sys->no_dampers; ++i) input_damper(&sys->dampers[i]);
  if (sys->math_eq == 1) {
    if (check_file_open())
      fputs("* FUNCTION F(x, v)  * x(m), v(m/s), F(N) or x(deg), v(deg/sec), F(N/m) *\n", ffile_check->fp);
    int lines = 0;
    // The parser reads straight from the file pointer, so the lines it consumed are added by hand;
    // otherwise line_count would fall behind the file position.
    sys->equation = parse_equation(in->fp, "x", "v", nullptr, nullptr, &lines);
    in->line_count += lines;
  }

  int no_mat_ids = 0;
  KavIO::readInputFile(
      in, "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n", "%d %lf %d %d",
      [&] {
        // Motion type 0 needs at least one material, while type 1 accepts any count here and reads
        // no ID cards.
        return (body->motion_type == 0 || body->motion_type == 1) && std::isfinite(body->region_factor) &&
               body->region_factor >= 0 && (no_mat_ids > 0 || body->motion_type == 1) &&
               (body->force_type == 0 || body->force_type == 1) &&
               (body->motion_type == 1 || KavIO::countFits(in, "NO_MAT_IDS", no_mat_ids));
      },
      &body->motion_type, &body->region_factor, &no_mat_ids, &body->force_type);
  if (body->motion_type == 0) {
    body->no_region_mats = no_mat_ids;
    body->region_mat_ids = int_allocate(no_mat_ids, "dynamic->region");
    body->region_mats = CALLOC_T<_MAT_PROPERTY *>(no_mat_ids, "dynamic->region->mats");
    for (int k = 0; k < no_mat_ids; ++k)
      KavIO::readNInputsFile(
          in, "* MAT_IDS *\n", "%d", [&] { return body->region_mat_ids[k] > 0; }, no_mat_ids, k,
          body->region_mat_ids[k], 10);
    for (int k = 0; k < no_mat_ids; ++k) body->region_mats[k] = get_mat_property_ptr(body->region_mat_ids[k]);
  }
  // The body joins the list only once all its cards are accepted. The list owns it, so the
  // returned pointer is valid until clear_dynamic_motions.
  append_dynamic_motion(body);
  return body;
}

void clear_dynamic_motions() {
  for (int i = 0; i < dynamic_motions.count; ++i) {
    _DYNAMIC_MOTION *body = dynamic_motions.data[i];
    _MECHANICAL_SYSTEM *sys = body->system;
    if (sys != nullptr) {
      // Tables and polynomials are reached through the spring and damper arrays, so they have to
      // go before those arrays do.
      delete_xy_table(&sys->mass_table);
      for (int k = 0; k < sys->no_springs; ++k) delete_xy_table(&sys->springs[k].table);
      for (int k = 0; k < sys->no_dampers; ++k) {
        _DAMPER &d = sys->dampers[k];
        // Only damper type 0 creates a polynomial. Its coefficients are a separate block that must
        // be freed while the polynomial can still be followed.
        if (d.polynominal != nullptr) FREE(&d.polynominal->c, "polynominal->c");
        FREE(&d.polynominal, "polynominal");
        delete_xy_table(&d.velocity_table);
        delete_xy_table(&d.position_table);
      }
      FREE(&sys->springs, "system->springs");
      FREE(&sys->dampers, "system->dampers");
      FREE(&body->system, "MECHANICAL_SYSTEM");
    }
    FREE(&body->region_mat_ids, "dynamic->region");
    // This drops the array of pointers only; the material records it points to are left alone.
    FREE(&body->region_mats, "dynamic->region->mats");
    FREE(&body, "dynamic");
  }
  FREE(&dynamic_motions.data, "dynamic_motions");
  // Resetting the count lets a later read start a fresh list.
  dynamic_motions = {0, nullptr};
}

void spring_force(_SPRING *spring, double x, double *F, double *dFdx) {
  *F = 0.0;
  *dFdx = 0.0;
  // The force is cut off at the range ends, not faded out, so a spring still loaded at a bound
  // makes a step there.
  if (below(x, spring->lower_range) || above(x, spring->upper_range)) return;
  // The linear spring pulls back to its rest position: constant 100, rest 0.01 and x = 0.03 give F
  // = -2 and dFdx = -100. A table's force is used with the sign it was given.
  if (spring->spring_type == 0) {
    *F = -spring->spring_const * (x - spring->equil_position);
    *dFdx = -spring->spring_const;
  } else if (spring->spring_type == 1) {
    *F = linear_interpolate_table(spring->table, &spring->table_hint, x, dFdx, 2);
  }
}

void damper_force(_DAMPER *damper, double x, double v, double *F, double *dFdx, double *dFdv) {
  *F = *dFdx = *dFdv = 0.0;
  if (below(x, damper->lower_range) || above(x, damper->upper_range)) return;
  switch (damper->damper_type) {
    case 0: {
      const _POLYNOMINAL *p = damper->polynominal;
      // The polynomial takes the speed without its sign and the force is then set against the
      // motion. With C0 = 1 and C1 = 2, v = 3 gives F = -7 and v = -3 gives +7, both with dFdv =
      // -2. At v = 0 all outputs stay zero, so C0 exerts nothing at rest.
      if (v > 0) {
        *F = -polynominal_get_value(p, v);
        *dFdv = -polymominal_get_derivative(p, v);
      } else if (v < 0) {
        *F = polynominal_get_value(p, -v);
        *dFdv = -polymominal_get_derivative(p, -v);
      }
      break;
    }
    case 1: {
      double slope = 0.0;
      // The coefficient varies with x, so its slope enters dFdx: C1 = 5, slope 20 and v = 2 give F
      // = -10, dFdv = -5 and dFdx = -40.
      const double c1 = linear_interpolate_table(damper->position_table, &damper->position_table_hint, x, &slope, 2);
      *F = -c1 * v;
      *dFdv = -c1;
      *dFdx = -v * slope;
      break;
    }
    // The table's force is taken as given, with no minus sign added. Position matters only for the
    // range test, so dFdx stays zero.
    case 2: *F = linear_interpolate_table(damper->velocity_table, &damper->velocity_table_hint, v, dFdv, 2); break;
    default: break;
  }
}

double mass_at_position(_DYNAMIC_MOTION *body, double x) {
  _MECHANICAL_SYSTEM *sys = body->system;
  // Without a table x is ignored and the stored mass comes back unscaled, even for a rotation. A
  // table value of 2 under direction 4 becomes about 0.0349.
  if (sys->mass_option == 0) return sys->mass;
  double slope = 0.0;
  const double m = linear_interpolate_table(sys->mass_table, &sys->mass_table_hint, x, &slope, 2);
  return body->direction == 4 ? m * MASS_PER_DEGREE : m;
}

// The sign follows MASS_ACCELERATION: mass 2 and -9.8 give -19.6.
double mass_acceleration_force(_DYNAMIC_MOTION *body, double x) {
  return mass_at_position(body, x) * body->system->mass_acceleration;
}
