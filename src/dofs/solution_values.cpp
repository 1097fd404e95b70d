/*
 * Turns the solved unknowns into values at edges and nodes, and prints those values and the
 * variable lists behind them. Nearly every value goes through S, which sums coefficient times
 * unknown over the entries of one type; the run type in calculation, Direct_Current and Phi_option
 * then decide whether the unknowns, their rates or stored levels are summed. The vectors are
 * shared globals that have to be filled before a value is asked for, and the value functions only
 * read them. A null vector or an entity without a potential mostly counts as zero.
 */
#include "dofs/solution_values.h"

#include <cmath>
#include <cstdio>

#include "core/files.h"
#include "input/calculation.h"
#include "mesh/meshed_model.h"
#include "dofs/upwind_potentials.h"
#include "dofs/variables.h"
#include "input/source_records.h"

// The solution vectors the field values are read from; the analysis drivers
// and the COIL sources fill them.
double *solution = nullptr;
double *t_dot_of_solution = nullptr;
const double *motion_term_solution = nullptr;
double *t_dot2_of_solution = nullptr;
double *A_source = nullptr;
double *A_source_time_derivative = nullptr;
// With L at 0 the on-slide functions return 0 outside steady-current runs. They handle L of 2 and
// 3, and time and work must then hold that many levels, oldest first.
_T_DOT_SOLUTIONS t_dot_solutions_for_slide = {0, nullptr, nullptr};

// With x 5, x_prev 3 and dt 0.5 the stored rate is 4, but an unknown whose potential_index is 0
// stores 5 itself. dt must not be zero, and t_dot_of_solution must already have room for n values.
void set_solution_rates(const double *x, const double *x_prev, int n, double dt,
                        const unsigned char *potential_index) {
  for (int i = 0; i < n; i++)
    t_dot_of_solution[i] = potential_index != nullptr && potential_index[i] == 0 ? x[i] : (x[i] - x_prev[i]) / dt;
}

namespace {

// S(list, type, x): sum of coefficient x x[no - 1] over the entries of the type.
double S(const _VARIABLE *list, int count, int type, const double *x) {
  // A missing list or vector counts as zero, so callers may pass vectors that a run type never
  // fills.
  if (list == nullptr || x == nullptr) return 0.0;
  double s = 0.0;
  // Equation numbers start at 1, hence no - 1. Several entries of the same type add up, and
  // entries of other types are passed over.
  for (int i = 0; i < count; i++)
    if (list[i].type == type) s += list[i].coefficient * x[list[i].no - 1];
  return s;
}

// S0, S1 and S2 read the three variable lists a potential carries. The on-slide functions need all
// three, because each stored level may have to be read through a different list.
double S0(const _POTENTIAL *p, int type, const double *x) { return p ? S(p->variables, p->count, type, x) : 0.0; }
double S1(const _POTENTIAL *p, int type, const double *x) { return p ? S(p->variables1, p->count1, type, x) : 0.0; }
double S2(const _POTENTIAL *p, int type, const double *x) { return p ? S(p->variables2, p->count2, type, x) : 0.0; }

// Up-wind form of steady-current runs; transient runs add rate times the
// rate of the unknowns.
double upwind(const _POTENTIAL *p, int type, double v, double f, double rate = 1.0) {
  // The motion terms may come from a different vector than the rate term below, which is taken
  // from t_dot_of_solution in either case.
  const double *x = motion_term_solution != nullptr ? motion_term_solution : solution;
  double value = f * S0(p, type, x);
  if (calculation.TRANSIENT != 0) value += rate * S0(p, type, t_dot_of_solution);
  // The sign of v picks which neighbour's entries are subtracted, and v = 0 subtracts neither.
  // With f = 3, an own sum of 5 and an UPWIND sum of 2, the value is 15 - 6 = 9.
  if (v > 0.0) value -= f * S0(p, UPWIND, x);
  if (v < 0.0) value -= f * S0(p, DOWNWIND, x);
  return value;
}

// The same for an edge, with the references kept aside for the edges on
// sliding faces (taken through the present potentials).
double upwind_of_edge(const _EDGE *e, double v, double f) {
  double value = upwind(e->potential, A_EDGE, v, f);
  // Without motion no neighbour is selected, so the references need not be looked up.
  if (v == 0.0) return value;
  const UPWIND_FACE_REFERENCE *r = nullptr;
  const int count = upwind_face_references(e, &r);
  if (count == 0) return value;
  // Must be the same vector that upwind reads, or the difference would mix two states of the
  // solution.
  const double *x = motion_term_solution != nullptr ? motion_term_solution : solution;
  const int type = v > 0.0 ? UPWIND : DOWNWIND;
  // Each matching reference is subtracted just as the list entries are in upwind, but through the
  // source edge's own A_EDGE entries and scaled by the reference's factor.
  for (int k = 0; k < count; k++)
    if (r[k].type == type) value -= f * r[k].factor * S0(r[k].source->potential, A_EDGE, x);
  return value;
}

// With x given, unknown no is the pair x[2 no - 2], x[2 no - 1], so unknown 3 sits at x[4] and
// x[5]. Without x, the real part is the solution and the imaginary part is its rate over -omega:
// for a cos(wt) - b sin(wt) the rate at t = 0 is -w b. With omega 100 and rate -50 the imaginary
// part is 0.5; omega must not be zero on that path.
void complex_sum(const _POTENTIAL *p, int type, double omega, const double *x, double *re, double *im) {
  *re = 0.0;
  *im = 0.0;
  if (p == nullptr) return;
  if (x != nullptr) {
    for (int i = 0; i < p->count; i++)
      if (p->variables[i].type == type) {
        *re += p->variables[i].coefficient * x[2 * p->variables[i].no - 2];
        *im += p->variables[i].coefficient * x[2 * p->variables[i].no - 1];
      }
  } else {
    *re = S0(p, type, solution);
    *im = S0(p, type, t_dot_of_solution) / (-omega);
  }
}

const _T_DOT_SOLUTIONS &levels() { return t_dot_solutions_for_slide; }

}  // namespace

double A_on_an_edge(int with_source, _EDGE *e) { return A_on_an_edge_of(e, solution, with_source ? A_source : nullptr); }

// Unknowns and source potentials are summed from separate vectors, because A_EDGE and
// A_EDGE_SOURCE entries number into different arrays.
double A_on_an_edge_of(const _EDGE *e, const double *x, const double *source) {
  const _POTENTIAL *p = e->potential;
  if (p == nullptr) return 0.0;
  double a = S0(p, A_EDGE, x);
  if (source != nullptr) a += S0(p, A_EDGE_SOURCE, source);
  // A given entry adds its stored value as it stands, without the coefficient that S would apply.
  if (given_potentials != nullptr)
    for (int i = 0; i < p->count; i++)
      if (p->variables[i].type == A_EDGE_GIVEN) a += given_potentials[p->variables[i].no - 1];
  return a;
}

double A_on_an_edge_in_total_region(_EDGE *e, double *x) { return S0(e->potential, A_EDGE, x); }

void A_on_an_edge_complex(double omega, double *x, _EDGE *e, double *re, double *im) {
  const _POTENTIAL *p = e->potential;
  // Has to come first: it sets both results, and the given values are added on top of them.
  complex_sum(p, A_EDGE, omega, x, re, im);
  // Given edge values (MPOTSUF surfaces) as phasors, with a complex solution.
  if (p == nullptr || x == nullptr || given_potentials_in_AC == nullptr) return;
  for (int i = 0; i < p->count; i++)
    if (p->variables[i].type == A_EDGE_GIVEN) {
      *re += given_potentials_in_AC[2 * p->variables[i].no - 2];
      *im += given_potentials_in_AC[2 * p->variables[i].no - 1];
    }
}

double A_dot_on_an_edge(_EDGE *e, double v) {
  // The magnitude of v scales the motion term, while its sign only selects the neighbour.
  if (calculation.STEADY_CURRENT != 0) return upwind_of_edge(e, v, std::fabs(v));
  // The derivative is indexed by the edge's position, so e must point into the global edges array.
  if (Direct_Current != 0)
    return A_source_time_derivative != nullptr ? A_source_time_derivative[e - edges] : 0.0;
  const _POTENTIAL *p = e->potential;
  double a = S0(p, A_EDGE, t_dot_of_solution);
  // The rates of given edge values (MPOTSUF surfaces in AC runs).
  if (p != nullptr && given_potential_rates != nullptr)
    for (int i = 0; i < p->count; i++)
      if (p->variables[i].type == A_EDGE_GIVEN) a += given_potential_rates[p->variables[i].no - 1];
  return a;
}

double A_dot2_on_an_edge(_EDGE *e) {
  if (calculation.STEADY_CURRENT != 0) return 0.0;
  return S0(e->potential, A_EDGE, t_dot2_of_solution);
}

// Each level is read through its own list: the oldest through variables1, the next through
// variables, a third through variables2. Two levels give one slope. Three give the mean of the
// slopes on either side of the middle level: values 1, 3 and 9 at times 0, 1 and 3 have slopes 2
// and 3, so the result is 2.5.
double A_dot_on_an_edge_on_slide(_EDGE *e, double v) {
  if (calculation.STEADY_CURRENT != 0) return upwind_of_edge(e, v, std::fabs(v));
  const _T_DOT_SOLUTIONS &t = levels();
  const _POTENTIAL *p = e->potential;
  if (t.L == 2) {
    double d = S0(p, A_EDGE, t.work[1]) - S1(p, A_EDGE, t.work[0]);
    return t.time[1] != 0.0 ? d / (t.time[1] - t.time[0]) : d;
  }
  if (t.L == 3) {
    double a1 = S0(p, A_EDGE, t.work[1]);
    return 0.5 * ((S2(p, A_EDGE, t.work[2]) - a1) / (t.time[2] - t.time[1]) +
                  (a1 - S1(p, A_EDGE, t.work[0])) / (t.time[1] - t.time[0]));
  }
  return 0.0;
}

// Gives a value divided by the length of a time interval, not a difference of levels. With three
// levels it averages two values first, so 4 and 6 over an interval of 0.5 give 10. That branch
// reads levels k and k + 1, so k may be at most 1 there.
double A_dt_on_an_edge_on_slide(_EDGE *e, double v, int k) {
  if (calculation.STEADY_CURRENT != 0) return upwind_of_edge(e, v, std::fabs(v));
  const _T_DOT_SOLUTIONS &t = levels();
  const _POTENTIAL *p = e->potential;
  if (t.L == 2) {
    double a = S0(p, A_EDGE, t.work[k]);
    return t.time[1] != 0.0 ? a / (t.time[1] - t.time[0]) : a;
  }
  if (t.L == 3)
    return 0.5 * (S2(p, A_EDGE, t.work[k + 1]) + S0(p, A_EDGE, t.work[k])) / (t.time[k + 1] - t.time[k]);
  return 0.0;
}

// Uses the single entry that find_variable returns instead of a sum over the list; a node without
// one has the value 0.
double Omega_at_a_node(_NODE *n) {
  _VARIABLE *v = find_variable(n->potential, OMEGA_NODE);
  return v != nullptr && solution != nullptr ? v->coefficient * solution[v->no - 1] : 0.0;
}

void complex_Omega_at_a_node(double omega, double *x, _NODE *n, double *re, double *im) {
  complex_sum(n->potential, OMEGA_NODE, omega, x, re, im);
}

double V_at_a_node(_NODE *n, double v) {
  // Without PHI_OPTION the node unknown is the scalar potential over v times
  // the difference to the neighbouring layer: the sign of v belongs to it,
  // and in transient runs to its rate as well. With PHI_OPTION the transient
  // potential of a step stands where the rates are (as in the other
  // transient forms).
  if (calculation.STEADY_CURRENT != 0) {
    if (Phi_option != 0 && calculation.TRANSIENT != 0) return S0(n->potential, PHI_NODE, t_dot_of_solution);
    // Without PHI_OPTION the factor is v itself, not its magnitude as for edges. With v = -2, an
    // own sum of 5 and a DOWNWIND sum of 3, the value is -10 + 6 = -4, and a transient rate is
    // subtracted. With PHI_OPTION the factor is 1 and v only selects the neighbour.
    return upwind(n->potential, PHI_NODE, v, Phi_option ? 1.0 : v, v < 0.0 ? -1.0 : 1.0);
  }
  // Direct-current runs solve for the scalar potential itself, not for its
  // time integral.
  if (Direct_Current != 0) return S0(n->potential, PHI_NODE, solution);
  return S0(n->potential, PHI_NODE, t_dot_of_solution);
}

// Elsewhere the potential is the first rate of its unknown, so its own rate is the second.
double V_dot_at_a_node(_NODE *n) {
  if (calculation.STEADY_CURRENT != 0) return 0.0;
  return S0(n->potential, PHI_NODE, t_dot2_of_solution);
}

// Levels are taken or averaged as potentials, with no division by a time step as the edge
// functions do.
double V_at_a_node_on_slide(_NODE *n, double v) {
  if (calculation.STEADY_CURRENT != 0) return V_at_a_node(n, v);
  const _T_DOT_SOLUTIONS &t = levels();
  if (t.L == 2) return S0(n->potential, PHI_NODE, t.work[1]);
  if (t.L == 3) return 0.5 * (S2(n->potential, PHI_NODE, t.work[2]) + S0(n->potential, PHI_NODE, t.work[1]));
  return 0.0;
}

double V_at_a_node_electro_static(_NODE *n) {
  const _POTENTIAL *p = n->potential;
  if (p == nullptr) return 0.0;
  double value = S0(p, PHI_NODE, solution);
  if (given_potentials != nullptr)
    for (int i = 0; i < p->count; i++)
      if (p->variables[i].type == PHI_NODE_GIVEN) value += given_potentials[p->variables[i].no - 1];
  return value;
}

double V_at_a_node_in_solution(_NODE *n, double *x) { return S0(n->potential, PHI_NODE, x); }

void V_at_a_node_complex(double omega, double *x, _NODE *n, double *re, double *im) {
  const _POTENTIAL *p = n->potential;
  // Multiplies the phasor by -j, without a factor omega: the pair (3, 4) with coefficient 1
  // becomes (4, -3).
  if (x != nullptr && Phi_option != 0) {
    *re = 0.0;
    *im = 0.0;
    if (p == nullptr) return;
    for (int i = 0; i < p->count; i++)
      if (p->variables[i].type == PHI_NODE) {
        *re += p->variables[i].coefficient * x[2 * p->variables[i].no - 1];
        *im -= p->variables[i].coefficient * x[2 * p->variables[i].no - 2];
      }
    return;
  }
  complex_sum(p, PHI_NODE, omega, x, re, im);
}

// Applies the same turn by -j whatever Phi_option is, so the caller has to know that the option is
// on. Without x or a potential both parts are zero.
void Gauge_variable_at_a_node_complex(double *x, _NODE *n, double *re, double *im) {
  *re = 0.0;
  *im = 0.0;
  const _POTENTIAL *p = n->potential;
  if (x == nullptr || p == nullptr) return;
  for (int i = 0; i < p->count; i++)
    if (p->variables[i].type == GAUGE_NODE) {
      *re += p->variables[i].coefficient * x[2 * p->variables[i].no - 1];
      *im -= p->variables[i].coefficient * x[2 * p->variables[i].no - 2];
    }
}

double Gauge_variable_at_a_node(_NODE *n) { return S0(n->potential, GAUGE_NODE, solution); }
double Gauge_variable_dot_at_a_node(_NODE *n) { return S0(n->potential, GAUGE_NODE, t_dot_of_solution); }
double Charge_variable_at_a_node(_NODE *n) { return S0(n->potential, CHARGE_NODE, solution); }

namespace {

// Five non-zero entries per line.
struct FiveColumns {
  FILE *out;
  int on_line = 0;
  // Zero values are skipped, so gaps in the printed numbers mean zero. The line break is written
  // before a sixth entry, not after the fifth, which leaves the caller to end the last line.
  void add(int number, double value) {
    if (value == 0.0) return;
    if (on_line == 5) {
      fputs("\n", out);
      on_line = 0;
    }
    fprintf(out, " %4d: %11.4e ", number, value);
    on_line++;
  }
};

// Used as a format with five %s fields, so each call has to pass five names.
const char *const kColumns = "   No.      %s         No.      %s         No.      %s         No.      %s         No.      %s         \n";

void box(FILE *out, const char *title_line) {
  const char *stars = "*************************************************************************************************\n";
  const char *blank = "*                                                                                               *\n";
  fputs(stars, out);
  fputs(blank, out);
  fputs(title_line, out);
  fputs(blank, out);
  fputs(stars, out);
  fputs("\n", out);
  fputs("                  Variable\n", out);
  fputs("      No.  name         position    coefficient  \n", out);
}

const char *edge_type_name(int type) {
  switch (type) {
    case A_EDGE: return "  A_EDGE        ";
    case A_EDGE_SOURCE: return "  A_EDGE_SOURCE ";
    case UPWIND: return "  UPWIND        ";
    case DOWNWIND: return "  DOWNWIND        ";
    case A_EDGE_GIVEN: return "  A_EDGE_GIVEN ";
    default: return "";
  }
}

const char *node_type_name(int type) {
  switch (type) {
    case PHI_NODE: return "    PHI_NODE    ";
    case PHI_NODE_GIVEN: return "    PHI_NODE_GIVEN    ";
    case OMEGA_NODE: return "    OMEGA_NODE  ";
    case UPWIND: return "  UPWIND        ";
    case GAUGE_NODE: return "    GAUGE_NODE    ";
    case CHARGE_NODE: return "    CHARGE_NODE    ";
    default: return "";
  }
}

// Reads p without a check; print_potentials leaves out entities that have no potential.
void print_list(FILE *out, int number, const _POTENTIAL *p, const char *(*name)(int)) {
  fprintf(out, "   %5d:", number);
  for (int i = 0; i < p->count; i++)
    fprintf(out, "%s  %6d  %5.1f", name(p->variables[i].type), p->variables[i].no, p->variables[i].coefficient);
  fputs(" \n", out);
}

}  // namespace

// The source part is left out, while given edge values are included.
void print_A_on_edges() {
  FILE *out = ffile_print_out->fp;
  fputs("***    A ( Line integral of magnetic vector potential along edges )  (Tm)       ************\n", out);
  fprintf(out, kColumns, "A", "A", "A", "A", "A");
  FiveColumns columns{out};
  for (int i = 0; i < no_edges; i++) columns.add(i + 1, A_on_an_edge(0, &edges[i]));
  fputs("\n\n\n", out);
}

void print_V_at_nodes(int mode) {
  if (mode == 0) return;
  FILE *out = ffile_print_out->fp;
  fputs("***    V (  Electric scalar potential at nodes    )  (Volt)     *********************************\n", out);
  fprintf(out, kColumns, "V", "V", "V", "V", "V");
  FiveColumns columns{out};
  for (int i = 0; i < no_nodes; i++) columns.add(nodes[i].number, V_at_a_node(&nodes[i], 0.0));
  fputs("\n\n\n", out);
  // Mode 2 adds a second table chosen by calculation.dielectric: gauge values for 2 to 5, charge
  // values for 6. Other non-zero modes print the potential alone.
  if (mode != 2) return;
  const int f = calculation.dielectric;
  if (f >= 2 && f <= 5) {
    fputs("***    Gauge (  Gauge variable at nodes    )  (-)     *********************************\n", out);
    fprintf(out, kColumns, "C", "C", "C", "C", "C");
    FiveColumns gauge{out};
    for (int i = 0; i < no_nodes; i++) gauge.add(nodes[i].number, Gauge_variable_at_a_node(&nodes[i]));
  } else if (f == 6) {
    fputs("***    Charge (  Charge variable at nodes    )  (-)     *********************************\n", out);
    fprintf(out, kColumns, "C", "C", "C", "C", "C");
    FiveColumns charge{out};
    for (int i = 0; i < no_nodes; i++) charge.add(nodes[i].number, Charge_variable_at_a_node(&nodes[i]));
  }
  fputs("\n\n\n", out);
}

void print_potentials() {
  FILE *out = ffile_print_out->fp;
  box(out, "*                              Edge potentials                                                  *\n");
  for (int i = 0; i < no_edges; i++)
    if (edges[i].potential) print_list(out, edges[i].number, edges[i].potential, edge_type_name);
  fputs("\n\n", out);
  box(out, "*                              Node potentials                                                  *\n");
  for (int i = 0; i < no_nodes; i++)
    if (nodes[i].potential) print_list(out, nodes[i].number, nodes[i].potential, node_type_name);
  fputs("\n\n", out);
}
