/*
 * Computes eddy-current and hysteresis loss of iron elements, from the waveform of B over an
 * interval of steps or from complex fields. In step runs prepare_iron_loss_files allocates the
 * state, storeB_for_iron_loss sets the value before the interval, iron_loss_calculation_a_step
 * collects increments and turning points, iron_loss_calculation turns them into watts, and
 * output_iron_loss reports and clears. AC and harmonic runs have their own prepare and clear
 * functions and keep no waveform. Per-element arrays are indexed by the rank o of an element among
 * the iron-loss elements in mesh order, so loops over them must apply the same iron_loss_element
 * test.
 */
#include "quantities/iron_loss.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/bit_array.h"
#include "core/coordinate.h"
#include "core/files.h"
#include "core/linked_list.h"
#include "dofs/solution_values.h"
#include "elements/element_types.h"
#include "elements/gauss.h"
#include "elements/jacobian.h"
#include "input/calculation.h"
#include "input/control_input.h"
#include "input/output_controls.h"
#include "input/time_controls.h"
#include "materials/anisotropic_laws.h"
#include "materials/iron_loss_parameters.h"
#include "materials/linear_property.h"
#include "materials/magnetic_property.h"
#include "materials/mat_property.h"
#include "mesh/meshed_model.h"
#include "mesh/v_element_faces.h"
#include "motion/motion.h"
#include "formats/output_file_type.h"
#include "formats/shared_file_post.h"
#include "json/tarn_json.h"
#include "quantities/B_in_a_v_element.h"
#include "quantities/lamination_1D.h"
#include "quantities/play_model_iron_loss.h"

int no_elements_iron_loss = 0;
// Holds two things in turn: during an interval the sum of Ke (dB/dt)^2 over its steps, and after
// iron_loss_calculation the element's eddy-current loss in W. AC and harmonic runs store the loss
// directly.
double *different_B_for_eddy = nullptr;
// Receives the element's hysteresis loss in W, not a flux density.
double *Bmax_for_hysteresis = nullptr;
// Blocks of no_regions values: eddy-current loss, hysteresis loss and, in step runs, lamination
// loss. Material m of block b is at b * no_regions + m.
double *loss_in_regions = nullptr;
// May be null, so it is tested before use. Holds the columns' energy during an interval and their
// mean power after iron_loss_calculation.
double *eddy_loss_by_1D = nullptr;

namespace {

constexpr int IRON_LOSS_DATA = 19;  // data kind of the iron-loss data set

// Per component x, y, z: extremes, turning points, loop ranges and counts.
double *Bmaxes[3], *Bmines[3];
// One list per element and component, newest value first. Bminmax_list holds turning points of B.
// Hysteresis_list gets the first value of the interval, and loop_terms later puts loop ranges in
// front of it.
_LINKED_LIST_WITH_BUFFER *Bminmax_list[3], *Hysteresis_list[3];
// status is the last direction of change, 0 rising and 1 falling. no_minmaxes counts turning
// points not yet paired and is cleared with the interval, while minmax runs on across intervals.
int *no_minmaxes[3], *minmax[3], *status[3];
// Component c of element o is at c * no_elements_iron_loss + o. clear_iron_loss leaves the values
// in place, so the end of one interval serves as the value before the next.
double *B_in_elements = nullptr;     // previous step's frame value, component-major
double *preB_in_elements = nullptr;  // its value before mirroring (AVERAGE < 0)
const signed char *mirror_signs = nullptr;  // per volume element, null: -1 everywhere
double *sum_loss_in_regions = nullptr;
int no_regions = 0;                  // materials of loss_in_regions
int region_blocks = 0;               // 2 or 3 blocks of no_regions values

const LOSS_PROPERTY *loss_of(const _V_ELEMENT *e) {
  return e->material != nullptr && e->material->magnetic != nullptr ? e->material->magnetic->loss : nullptr;
}

bool complex_law(const _MAT_PROPERTY &m) {
  return m.magnetic != nullptr && m.magnetic->type == MAGNETIC_LINEAR && m.magnetic->data != nullptr &&
         static_cast<const _LinearProperty *>(m.magnetic->data)->kind() == 2;
}

int material_index(const _V_ELEMENT *e) { return static_cast<int>(e->material - mat_properties); }

bool any_switch() { return post_file_out.IRON_LOSS != 0 || print_out.IRON_LOSS != 0; }

bool lamination_runs() { return iron_loss_calc.kind == -1 || iron_loss_calc.kind == -2; }

// The data-set file: the shared result file of formats 6 and 9, else "iron_loss".
_FFILE *result_file() { return shared_result_file() ? ffile_CADAS_post : ffile_post_iron_loss; }

// The NASTRAN format (3) has no data set: the loss joins the heat loads.
bool writes_data_set() { return post_file_out.IRON_LOSS != 0 && post_data_file != 0 && post_data_file != 3; }

void make_lists() {
  for (int c = 0; c < 3; ++c) {
    Bminmax_list[c] = create_linked_list_with_buffer(no_elements_iron_loss, 16, nullptr);
    Hysteresis_list[c] = create_linked_list_with_buffer(no_elements_iron_loss, 16, nullptr);
  }
}

void free_lists() {
  for (int c = 0; c < 3; ++c) {
    if (Bminmax_list[c] != nullptr) free_linked_list_with_buffer(Bminmax_list[c]);
    if (Hysteresis_list[c] != nullptr) free_linked_list_with_buffer(Hysteresis_list[c]);
    Bminmax_list[c] = Hysteresis_list[c] = nullptr;
  }
}

// Values go to the front, so a list read from its head runs backwards in time.
void prepend(_LINKED_LIST_WITH_BUFFER *b, int o, double x) {
  _LINKABLE *link = get_linkable_from_buffer(b);
  set_linkable_double(link, x);
  put_n_top(b, link, o);
}

// The oldest link of a list (the start link of a hysteresis list).
_LINKABLE *oldest(_LINKED_LIST *l) {
  _LINKABLE *a = l->head;
  while (a != nullptr && a->next != nullptr) a = a->next;
  return a;
}

// The start value moved to the interval's last value when that lies further
// from 0 on the same side.
double adjusted_start(_LINKABLE *S, double Bend) {
  // A start of 0.5 with the last value 0.8 becomes 0.8; with 0.3 or -0.8 it stays 0.5, and a start
  // of exactly 0 is not moved. The link itself is changed too, not just the returned value.
  double Z = linkable_double(S);
  if ((Z > 0.0 && Bend > Z) || (Z < 0.0 && Bend < Z)) {
    Z = Bend;
    set_linkable_double(S, Bend);
  }
  return Z;
}

// Pairs the turning points of component c of element o into loop ranges
// (links of the hysteresis list); returns the sum of Kh (range / 2)^2.
double loop_terms(int c, int o, int number, double Kh) {
  // Turning points are used up in pairs, and the ranges in the hysteresis list are summed at the
  // end. For the points 1, 0.2, 0.6, -1 in time order the extremes give the range 2, the inner
  // pair gives 0.4, and the sum is Kh (1 + 0.04). The pairing alters the lists and counts, so an
  // interval can be evaluated once.
  FILE *check = ffile_check != nullptr ? ffile_check->fp : nullptr;
  _LINKED_LIST_WITH_BUFFER *Lb = Bminmax_list[c], *Hb = Hysteresis_list[c];
  _LINKED_LIST *L = &Lb->lists[o];
  int &n = no_minmaxes[c][o];
  const double Bend = B_in_elements[c * no_elements_iron_loss + o];
  if (check) {
    fputs("Bminmax_list\n", check);
    fprintf(check, "elemNo.=%d, no_minmax[%d]=%d, minmax[%d]=%d\n", number, c, n, c, minmax[c][o]);
  }
  // Found before ranges are prepended, so S keeps pointing at the start value while the head of
  // the list moves.
  _LINKABLE *S = oldest(&Hb->lists[o]);
  // A component without turning points (only rising or only falling) has no loop.
  if (L->head == nullptr || S == nullptr) return 0.0;
  const auto count = [&](double r) { prepend(Hb, o, r); };
  const auto remove = [&](double x) { remove_n_linkable2(Lb, x, o); };
  {
    double W = linkable_double(L->head), Vm = W;
    for (_LINKABLE *a = L->head; a != nullptr; a = a->next) {
      const double v = linkable_double(a);
      W = v > W ? v : W;
      Vm = v < Vm ? v : Vm;
    }
    if (n >= 2) {
      if (n % 2 == 1) {
        const double Z = adjusted_start(S, Bend);
        if (Z > W) {
          set_linkable_double(S, Z - Vm);
          n -= 1;
          W = 0.0;
        } else if (Z < Vm) {
          set_linkable_double(S, W - Z);
          n -= 1;
          Vm = 0.0;
        } else {
          count(W - Vm);
          n -= 2;
        }
      } else {
        // An even number of points supplies both ends of the major loop: 1 and -1 give the range
        // 2. Their links stay in the list for now; only the count drops.
        count(W - Vm);
        n -= 2;
      }
    }
    for (;;) {
      _LINKABLE *a = L->head;
      _LINKABLE *b = a != nullptr ? a->next : nullptr;
      _LINKABLE *cl = b != nullptr ? b->next : nullptr;
      // The newest point stays in front while the two behind it are tested, so fewer than three
      // links end the pass.
      if (cl == nullptr) break;
      const double va = linkable_double(a), vb = linkable_double(b), vc = linkable_double(cl);
      if (va == 0.0 || vb == 0.0 || vc == 0.0) break;
      // An extreme already counted in the major loop is dropped without a new range and without
      // changing n. Any other middle point pairs with the next older one as a minor loop, and n
      // falls by 2 with the two links. A W or Vm of 0 matches nothing here.
      if ((W != 0.0 && vb == W) || (Vm != 0.0 && vb == Vm)) {
        remove(vb);
      } else {
        count(vb - vc);
        remove(vc);
        remove(vb);
        n -= 2;
      }
    }
    // More than two open points are left when the pass above stopped at a turning point of exactly
    // 0; they are paired with their neighbours.
    if (n > 2) {
      if (check) fprintf(check, "*(no_minmaxes[%d]+%d)/2=%d\n", c, o, n / 2), fflush(check);
      for (int k = n / 2; k > 0; --k) {
        // With an odd count the newest point is left out of the pairs and kept for closing against
        // the start value.
        _LINKABLE *a = n % 2 == 1 && L->head != nullptr ? L->head->next : L->head;
        if (a == nullptr || a->next == nullptr) break;
        const double va = linkable_double(a), vn = linkable_double(a->next);
        count(va - vn);
        remove(vn);
        remove(va);
      }
      n -= 2 * (n / 2);
    }
    if (n == 1 && L->head != nullptr) {
      // One open point closes its loop with the start of the interval. A wave that starts at 1,
      // falls to -1 and returns to 1 has the single turning point -1; the start link becomes 1 -
      // (-1) = 2, an amplitude of 1.
      const double Z = adjusted_start(S, Bend);
      const double newest = linkable_double(L->head);
      set_linkable_double(S, Z - newest);
      remove(newest);
      n = 0;
      minmax[c][o] += 1;
    } else if (n == 2 && L->head != nullptr && L->head->next != nullptr) {
      const double newest = linkable_double(L->head), next = linkable_double(L->head->next);
      set_linkable_double(S, newest - next);
      remove(next);
      remove(newest);
    } else if (n == 0) {
      // After 1 and -1 of an even list are paired, the start link still holds a flux density; the
      // sum below would take it for a loop range.
      remove_n_linkable2(Hb, linkable_double(S), o);
    } else if (check) {
      fprintf(check, "warning: no. %d of Bmax, Bmin is odd number!\n", n);
    }
    if (check) fprintf(check, "elemNo.=%d, no_minmax[%d]=%d, minmax[%d]=%d\n", number, c, n, c, minmax[c][o]);
    if (check) fflush(check);
  }
  double sum = 0.0;
  int k = 0;
  for (_LINKABLE *a = Hb->lists[o].head; a != nullptr; a = a->next, ++k) {
    // Half the range is the amplitude. Squaring removes the sign, so a range may be stored as
    // maximum minus minimum or the reverse.
    const double h = linkable_double(a) / 2.0;
    sum += Kh * h * h;
    if (check) fprintf(check, "%d: %d %d  %.5e\n", k, number, c, h);
  }
  if (check) fflush(check);
  return sum;
}

// Iron share of the stack's volume, 1 for a material without layers. The element must have a
// magnetic property, which holds for those with loss coefficients.
double packing_of(const _V_ELEMENT *e) {
  const _MagneticProperty *m = e->material->magnetic;
  return m->type == MAGNETIC_PACKED_LAYERS ? static_cast<const _PackedLayers *>(m->data)->packing : 1.0;
}

void star_line(FILE *f, int n) {
  for (int i = 0; i < n; ++i) fputc('*', f);
  fputc('\n', f);
}

}  // namespace

// Gives power per unit volume, with the mass density turning coefficients per mass into that. The
// amplitudes must not be negative, since pow has no real value there for a broken exponent;
// element_iron_losses passes half of maximum minus minimum. B[2] takes no part.
double eddy_current_loss_Bmax(const double *B, const LOSS_PROPERTY *p) {
  const IRON_LOSS_CALC &c = iron_loss_calc;
  return p->MASS_DENSITY * std::pow(c.FREQUENCY, c.ALPHA) *
         (p->Ke[0] * std::pow(B[0], c.BETA) + p->Ke[1] * std::pow(B[1], c.BETA));
}

// Linear in the frequency, because a loop costs a fixed energy per cycle. Here the third axis does
// contribute, through Kh[2].
double hysteresis_loss_Bmax(const double *B, const LOSS_PROPERTY *p) {
  const IRON_LOSS_CALC &c = iron_loss_calc;
  return p->MASS_DENSITY * c.FREQUENCY *
         (p->Kh[0] * std::pow(B[0], c.GAMMA) + p->Kh[1] * std::pow(B[1], c.GAMMA) +
          p->Kh[2] * std::pow(B[2], c.GAMMA));
}

// c alternates real and imaginary parts per axis, so the sums are squared amplitudes that do not
// depend on phase. Harmonic n enters as (n f)^2: n = 3 at 50 Hz gives 22500.
double eddy_current_loss_fft(const double *c, int n, const LOSS_PROPERTY *p) {
  const double f = iron_loss_calc.FREQUENCY;
  return p->MASS_DENSITY * n * n * f * f * ((c[0] * c[0] + c[1] * c[1]) * p->Ke[0] + (c[2] * c[2] + c[3] * c[3]) * p->Ke[1]);
}

double hysteresis_loss_fft(const double *c, int n, const LOSS_PROPERTY *p) {
  const double f = iron_loss_calc.FREQUENCY;
  return n * p->MASS_DENSITY * f *
         ((c[0] * c[0] + c[1] * c[1]) * p->Kh[0] + (c[2] * c[2] + c[3] * c[3]) * p->Kh[1] +
          (c[4] * c[4] + c[5] * c[5]) * p->Kh[2]);
}

// Decides which elements own a rank o in the state arrays. AC runs take the loss from a complex
// linear law and ask for no loss coefficients, so loss_of may be null for an element accepted
// there.
bool iron_loss_element(const _V_ELEMENT *e) {
  if (e->material == nullptr) return false;
  return calculation.AC != 0 ? complex_law(*e->material) : loss_of(e) != nullptr;
}

int count_v_elements_iron_loss() {
  int n = 0;
  for (int i = 0; i < no_v_elements; ++i)
    if (iron_loss_element(&v_elements[i])) ++n;
  no_elements_iron_loss = n;
  return n;
}

// The element count is set first because make_lists reads it. Lengths are at least 1, so a model
// without iron-loss elements still gets arrays; the step functions take a non-null B_in_elements
// as the sign that the state exists.
void allocate_iron_loss_state(int n, int m) {
  no_elements_iron_loss = n;
  no_regions = m;
  region_blocks = 3;
  const auto N = static_cast<unsigned long>(n > 0 ? n : 1);
  for (int c = 0; c < 3; ++c) {
    Bmaxes[c] = real_allocate(N, "Bmax_for_iron_loss");
    Bmines[c] = real_allocate(N, "Bmin_for_iron_loss");
    no_minmaxes[c] = int_allocate(N, "no_minmaxes");
    minmax[c] = int_allocate(N, "minmax");
    status[c] = int_allocate(N, "status_in_iron_loss");
  }
  make_lists();
  B_in_elements = real_allocate(3 * N, "B_in_elements");
  // Four blocks are reserved and clear_iron_loss zeroes four, so the two sizes must change
  // together.
  loss_in_regions = real_allocate(4ul * static_cast<unsigned long>(m > 0 ? m : 1), "loss_in_regions");
  different_B_for_eddy = real_allocate(N, "different_B_for_eddy");
  Bmax_for_hysteresis = real_allocate(N, "Bmax_for_hysteresis");
  if (post_file_out.AVERAGE < 0) preB_in_elements = real_allocate(3 * N, "preB_in_elements");
}

void prepare_iron_loss_files() {
  if (writes_data_set() && !shared_result_file()) post_file_open(ffile_post_iron_loss, postfile_iron_loss);
  // Without a switch nothing is allocated; B_in_elements then stays null and the later step calls
  // return at once.
  if (!any_switch()) return;
  allocate_iron_loss_state(count_v_elements_iron_loss(), no_mat_properties);
  if (lamination_runs()) prepare_1D_eddy_current_analysis();
}

// The loss frame of laminated iron is the lamination's (z its normal).
bool laminated(const _V_ELEMENT *e) { return e->material->magnetic->type == MAGNETIC_PACKED_LAYERS; }

// Takes the frame at the element's centre, the point where iron_loss_frame_value evaluates B.
void iron_loss_frame(_V_ELEMENT *e, double R[3][3]) {
  const double *P = e->type->center;
  _COORDINATE scratch;
  const _COORDINATE *frame;
  const double *at = nullptr;
  double x[3] = {0.0, 0.0, 0.0};
  if (laminated(e)) {
    frame = layered_iron_frame(e->material, e, P[0], P[1], P[2], &scratch);
  } else {
    frame = loss_of(e)->coordinate;
    if (frame != nullptr && frame->type == 2) {
      // The axes of this frame type turn with position, so the centre's coordinates must go to
      // local_vector.
      point_in_v_element(e, P[0], P[1], P[2], x);
      at = x;
    }
  }
  // Row i: axis i in global components, the local components of the global axes.
  for (int j = 0; j < 3; ++j) {
    // Turning the unit vector of global axis j gives column j of R, so R times a global vector
    // gives frame components. For a frame turned by 90 degrees about z, global x becomes (0, -1,
    // 0), the first column.
    const double g[3] = {j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
    double l[3];
    local_vector(frame, g, l, at);
    for (int i = 0; i < 3; ++i) R[i][j] = l[i];
  }
}

void iron_loss_frame_value(_V_ELEMENT *e, double b[3]) {
  const double *P = e->type->center;
  double B[3], R[3][3];
  B_in_a_v_element(e, P[0], P[1], P[2], B);
  iron_loss_frame(e, R);
  for (int i = 0; i < 3; ++i) b[i] = R[i][0] * B[0] + R[i][1] * B[1] + R[i][2] * B[2];
  if (laminated(e)) {
    // The in-plane flux density of the sheets themselves: the stack's
    // in-plane field H = nu_p B is the sheets' field, so B_iron = nu_p B / nu.
    const _PackedLayers *l = static_cast<const _PackedLayers *>(e->material->magnetic->data);
    double nu, dnu, nu_n, nu_p;
    nu_and_dnu_dB2_layered_iron(l, std::sqrt(b[0] * b[0] + b[1] * b[1]), b[2], &nu, &dnu, &nu_n, &nu_p);
    // The normal component b[2] is left alone: that flux crosses sheets and gaps in series, so its
    // density is the same in both.
    b[0] *= nu_p / nu;
    b[1] *= nu_p / nu;
  }
}

void record_iron_loss_values(int o, const double u[3], int step, double rate_weight, const LOSS_PROPERTY *p) {
  const int N = no_elements_iron_loss;
  for (int c = 0; c < 3; ++c) {
    Bmaxes[c][o] = u[c] > Bmaxes[c][o] ? u[c] : Bmaxes[c][o];
    Bmines[c][o] = u[c] < Bmines[c][o] ? u[c] : Bmines[c][o];
  }
  double *q = B_in_elements;
  // The first step sets the start value for the loop pairing and adds no rate term, because the
  // previous value lies before the interval. That is why element_iron_losses divides by steps - 1.
  if (step == 1) {
    for (int c = 0; c < 3; ++c) {
      prepend(Hysteresis_list[c], o, u[c]);
      status[c][o] = 0;
      // The mirrored half starts from the value before the interval, so that
      // its first increment is the reverse of the first increment here.
      if (preB_in_elements != nullptr) preB_in_elements[c * N + o] = q[c * N + o];
      q[c * N + o] = u[c];
    }
    return;
  }
  // In this mode the eddy-current term follows the rate of the frame's z component alone, weighted
  // by Ke[0].
  if (print_out.IRON_LOSS == -2) {
    const double dz = u[2] - q[2 * N + o];
    different_B_for_eddy[o] += p->Ke[0] * rate_weight * dz * dz;
  } else {
    const double dx = u[0] - q[o], dy = u[1] - q[N + o];
    // rate_weight is 1 / dt^2: an increment of 0.1 T in 1 ms adds Ke * 0.01 * 1e6 = 1e4 Ke.
    different_B_for_eddy[o] += p->Ke[0] * rate_weight * dx * dx + p->Ke[1] * rate_weight * dy * dy;
  }
  for (int c = 0; c < 3; ++c) {
    const double prev = q[c * N + o];
    if (u[c] > prev) {
      // A change of direction makes the previous value a turning point. At step 2 the status is
      // just the 0 set by step 1 and no measured direction, so nothing is recorded. Equal values
      // leave the status alone: 0, 1, 1, 0.5 records the plateau value 1 once, at the fourth step.
      if (status[c][o] == 1 && step != 2) {
        prepend(Bminmax_list[c], o, prev);
        ++no_minmaxes[c][o];
        ++minmax[c][o];
      }
      status[c][o] = 0;
    } else if (u[c] < prev) {
      if (status[c][o] == 0 && step != 2) {
        prepend(Bminmax_list[c], o, prev);
        ++no_minmaxes[c][o];
        ++minmax[c][o];
      }
      status[c][o] = 1;
    }
    q[c * N + o] = u[c];
  }
}

void iron_loss_calculation_a_step(double dt, int step, int mirror) {
  if (!any_switch() || B_in_elements == nullptr) return;
  // dt must not be 0.
  const double w = 1.0 / (dt * dt);
  const int N = no_elements_iron_loss;
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!iron_loss_element(e)) continue;
    double b[3], u[3];
    iron_loss_frame_value(e, b);
    const double sign = mirror_signs != nullptr ? mirror_signs[i] : -1.0;
    for (int c = 0; c < 3; ++c) {
      if (mirror != 0 && preB_in_elements != nullptr) {
        // A mirrored step continues from the last value by the signed change of the replayed
        // field. With the last value 0.8, a replayed change from 0.2 to 0.5 and sign -1, u = 0.8 -
        // 0.3 = 0.5.
        u[c] = B_in_elements[c * N + o] + sign * (b[c] - preB_in_elements[c * N + o]);
        preB_in_elements[c * N + o] = b[c];
      } else {
        u[c] = b[c];
      }
    }
    const LOSS_PROPERTY *p = loss_of(e);
    if (lamination_runs()) {
      // Copied before record_iron_loss_values overwrites B_in_elements, since the column starts
      // from the value before this step.
      const double previous[3] = {B_in_elements[o], B_in_elements[N + o], B_in_elements[2 * N + o]};
      start_1D_column(o, e, previous);
    }
    record_iron_loss_values(o, u, step, w, p);
    if (lamination_runs()) {
      double R[3][3];
      iron_loss_frame(e, R);
      calculate_1D_analysis_at_elements(o, e, dt, u, R);
    }
    ++o;
  }
}

// Keeps the pointer and makes no copy, so the array must outlive the mirrored steps. It is indexed
// by volume element, not by the rank o.
void set_iron_loss_mirror_signs(const signed char *signs) { mirror_signs = signs; }

// Sets the value before the first step of an interval and leaves extremes, turning points and sums
// untouched.
void storeB_for_iron_loss() {
  if (B_in_elements == nullptr) return;
  const int N = no_elements_iron_loss;
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!iron_loss_element(e)) continue;
    double b[3];
    iron_loss_frame_value(e, b);
    for (int c = 0; c < 3; ++c) B_in_elements[c * N + o] = b[c];
    ++o;
  }
}

// Tells whether the value before the interval matters: lamination columns start from it, and the
// mirrored half takes its first increment from it. Otherwise step 1 overwrites it unread.
int iron_loss_keeps_history() {
  return B_in_elements != nullptr && (lamination_runs() || preB_in_elements != nullptr) ? 1 : 0;
}

void element_iron_losses(int o, int number, const LOSS_PROPERTY *p, double V, double period, int steps, double *E,
                         double *H) {
  FILE *check = ffile_check != nullptr ? ffile_check->fp : nullptr;
  const int s = print_out.IRON_LOSS;
  *E = *H = 0.0;
  if (s == 1) {
    double A[3];
    // Half the peak-to-peak value is the amplitude, so a constant bias drops out: extremes 1.2 and
    // -0.4 give 0.8.
    for (int c = 0; c < 3; ++c) A[c] = (Bmaxes[c][o] - Bmines[c][o]) / 2.0;
    if (check) fprintf(check, " %d  %.5e  %.5e  %.5e\n", number, A[0], A[1], A[2]);
    *E = eddy_current_loss_Bmax(A, p) * V;
    *H = hysteresis_loss_Bmax(A, p) * V;
  } else if (s == 2 || s == -2) {
    // An interval of one step has no rate: no eddy-current term.
    *E = steps > 1 ? different_B_for_eddy[o] / (steps - 1) * V : 0.0;
    // The loop terms are energies per volume over the interval; divided by the period they become
    // a mean power, and a period of 0 gives no hysteresis loss.
    double S = 0.0;
    for (int c = 0; c < 3; ++c) S += loop_terms(c, o, number, p->Kh[c]);
    *H = period > 0.0 ? S / period * V : 0.0;
  }
}

// Call once per interval, after its last step. It overwrites the accumulated rate sums with watts,
// and a second call would take those watts for sums. add_iron_loss_to_heat and output_iron_loss
// read the results afterwards.
void iron_loss_calculation(double period, int steps) {
  if (!any_switch() || B_in_elements == nullptr) return;
  FILE *check = ffile_check->fp;
  const int s = print_out.IRON_LOSS;
  if (s == 1) fputs("*** Elem No. absBmax\n", check);
  if (s == 2 || s == -2) fputs("*** Elem No. No. No. of MinMax Bmax Bmin\n", check);
  const int M = no_regions;
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!iron_loss_element(e)) continue;
    double E, H;
    element_iron_losses(o, e->number, loss_of(e), e->volume, period, steps, &E, &H);
    const double packing = packing_of(e);
    // The element's volume is that of the whole stack, but the loss arises in the iron share: with
    // packing 0.95, 2 W for the full volume become 1.9 W.
    E *= packing;
    H *= packing;
    const int m = material_index(e);
    different_B_for_eddy[o] = E;
    Bmax_for_hysteresis[o] = H;
    loss_in_regions[m] += E;
    loss_in_regions[M + m] += H;
    if (lamination_runs() && eddy_loss_by_1D != nullptr) {
      // The columns' energy of the interval becomes its mean power.
      eddy_loss_by_1D[o] = period > 0.0 ? eddy_loss_by_1D[o] / period : 0.0;
      loss_in_regions[2 * M + m] += eddy_loss_by_1D[o];
    }
    ++o;
  }
  fflush(check);
}

void print_iron_loss() {
  FILE *f = ffile_print_out->fp;
  // The table is scaled up by the mesh symmetry, while loss_in_regions and the data set keep the
  // values of the meshed part.
  const double k = number_of_mesh_symmetry;
  const int M = no_regions;
  // Harmonic runs allocate just two blocks, so the third may be read only when region_blocks
  // allows it.
  const bool lamination = region_blocks >= 3 && eddy_loss_by_1D != nullptr;
  fputs("\n\n", f);
  star_line(f, 92);
  fputs("***      Total iron loss  in regions                                  **********************\n", f);
  star_line(f, 92);
  fputs("        MAT No.       Q_current (W)       Q_hysteresis (W)\n", f);
  double te = 0.0, th = 0.0, tl = 0.0;
  for (int m = 0; m < no_mat_properties && m < M; ++m) {
    const _MAT_PROPERTY &mat = mat_properties[m];
    if (mat.magnetic == nullptr || mat.magnetic->loss == nullptr) continue;
    const double e = k * loss_in_regions[m], h = k * loss_in_regions[M + m];
    const double l = lamination ? k * loss_in_regions[2 * M + m] : 0.0;
    fprintf(f, "         %4d      %11.4e      %11.4e", mat.id, e, h);
    if (l != 0.0)
      fprintf(f, "      %11.4e\n", l);
    else
      fputs("\n", f);
    // The lamination loss joins the pair when the lamination analysis runs.
    std::vector<double> v = {e, h};
    if (lamination) v.push_back(l);
    _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", mat.id, &v);
    te += e, th += h, tl += l;
  }
  fprintf(f, "        Total      %11.4e      %11.4e", te, th);
  if (tl != 0.0)
    fprintf(f, "      %11.4e\n\n", tl);
  else
    fputs("\n\n", f);
  // The totals go out under id 0 in the same layout as the materials.
  std::vector<double> v = {te, th};
  if (lamination) v.push_back(tl);
  _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", 0, &v);
  fflush(f);
}

void output_iron_loss_file(FILE *f, int step, double time) {
  _FILE_TYPE &w = output_file_type;
  const int N = no_elements_iron_loss;
  w.set_stored_area(N, 6, 0, 0, post_file_out.ELEM_OUT, post_file_out.NODE_OUT);
  w.write_step(f, step, IRON_LOSS_DATA, time);
  char label[] = "IRON_LOSS - Q-J, Q-H, DENS(Q-J), DENS(Q-H)";
  w.write_eval_header(f, step, IRON_LOSS_DATA, time, label, 6);
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!iron_loss_element(e)) continue;
    const double V = e->volume, E = different_B_for_eddy[o], H = Bmax_for_hysteresis[o];
    const double L = lamination_runs() && eddy_loss_by_1D != nullptr ? eddy_loss_by_1D[o] : 0.0;
    // Per unit mass with the Bmax method, else per unit volume.
    const LOSS_PROPERTY *p = loss_of(e);
    // With V = 1e-6 and MASS_DENSITY 7650, post IRON_LOSS 1 divides by 0.00765, so 0.02 W is
    // written as 2.61 per unit mass. An AC material may lack loss coefficients; its density is
    // then per volume.
    const double d = post_file_out.IRON_LOSS == 1 && p != nullptr ? V * p->MASS_DENSITY : V;
    double values[6] = {E / d, E, H / d, H, L / d, L};
    const int n = e->type->no_nodes;
    w.write_eval_data(f, e->number, 6, values, post_data_file == 4 ? 300 + n : n);
    ++o;
  }
  w.write_terminator2(f);
  if (post_data_file == 4) {
    DUDIV_iron_loss(f, time);
  } else {
    char tag[] = "IRON_LOSS";
    w.post_data_output(f, step, tag, 190, 0, time);
  }
  fflush(f);
}

void DUDIV_iron_loss(FILE *f, double time) {
  // One data set per stored column; columns past the stored ones read 0.
  const bool e = post_file_out.ELEM_OUT != 0, nd = post_file_out.NODE_OUT != 0;
  DUDIV_end_step(f, time, {{e, 19, 94, 0}, {e, 108, 94, 1}, {e, 109, 94, 2}, {e, 110, 94, 3},
                           {nd, 20, 92, 0}, {nd, 111, 92, 1}, {nd, 112, 92, 2}, {nd, 113, 92, 3}});
}

// Both arguments are ignored; step and time come from time_controls. The losses are cleared last,
// so heat loads must be taken from them before this call. With print 3 the state is not cleared
// here.
void output_iron_loss(double, int) {
  if (print_out.IRON_LOSS != 0 && print_out.IRON_LOSS != 3 && B_in_elements != nullptr) print_iron_loss();
  // With the play-model loss (print 3) the data set is the play model's.
  if (writes_data_set() && different_B_for_eddy != nullptr && print_out.IRON_LOSS != 3)
    output_iron_loss_file(result_file()->fp, time_controls.step, time_controls.time);
  if (print_out.IRON_LOSS != 3) clear_iron_loss();
}

// Adds watts, not densities. Q has one entry per volume element and the loss arrays one per
// iron-loss element, hence the two indices. Before iron_loss_calculation the arrays hold no watts
// yet.
void add_iron_loss_to_heat(double *Q) {
  if (B_in_elements == nullptr) return;
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i)
    if (iron_loss_element(&v_elements[i])) {
      Q[i] += different_B_for_eddy[o] + Bmax_for_hysteresis[o];
      ++o;
    }
}

// Must run between intervals, or sums, extremes and the old start value would carry over into the
// next one. The lists are rebuilt, which drops leftover turning points and ranges together.
void clear_iron_loss() {
  if (B_in_elements == nullptr) return;
  const int N = no_elements_iron_loss;
  for (int o = 0; o < N; ++o) {
    different_B_for_eddy[o] = Bmax_for_hysteresis[o] = 0.0;
    if (eddy_loss_by_1D != nullptr) eddy_loss_by_1D[o] = 0.0;
    for (int c = 0; c < 3; ++c) Bmaxes[c][o] = Bmines[c][o] = 0.0, no_minmaxes[c][o] = status[c][o] = 0;
  }
  for (int m = 0; m < 4 * no_regions; ++m) loss_in_regions[m] = 0.0;
  free_lists();
  make_lists();
}

void free_iron_loss() {
  // A separate iron-loss file is closed here; a shared result file is left open, as it is not this
  // code's own.
  if (writes_data_set() && ffile_post_iron_loss != nullptr && ffile_post_iron_loss->fp != nullptr &&
      !shared_result_file())
    ffile_post_iron_loss = post_file_close(ffile_post_iron_loss);
  if (B_in_elements == nullptr) return;
  for (int c = 0; c < 3; ++c) {
    FREE(&Bmaxes[c], "Bmax_for_iron_loss");
    FREE(&Bmines[c], "Bmin_for_iron_loss");
    FREE(&no_minmaxes[c], "no_minmaxes");
    FREE(&minmax[c], "minmax");
    FREE(&status[c], "status_in_iron_loss");
  }
  free_lists();
  FREE(&B_in_elements, "B_in_elements");
  FREE(&preB_in_elements, "preB_in_elements");
  FREE(&different_B_for_eddy, "different_B_for_eddy");
  FREE(&Bmax_for_hysteresis, "Bmax_for_hysteresis");
  FREE(&loss_in_regions, "loss_in_regions");
  if (eddy_loss_by_1D != nullptr) free_1D_eddy_current_analysis();
}

int isIronLossCalInSTATIC() {
  return calculation.STATIC != 0 &&
                 (print_out.IRON_LOSS != 0 || (post_file_out.IRON_LOSS != 0 && post_data_file != 0))
             ? 1
             : 0;
}

// ---- AC runs ---------------------------------------------------------------------

void prepare_iron_loss_files_fft(int) {
  if (writes_data_set() && !shared_result_file()) post_file_open(ffile_post_iron_loss, postfile_iron_loss);
  const int n = count_v_elements_iron_loss();
  const int M = no_mat_properties;
  // Two blocks, without a lamination part. B_in_elements is not allocated on this path, so the
  // step functions find no state and return.
  no_regions = M;
  region_blocks = 2;
  const auto N = static_cast<unsigned long>(n > 0 ? n : 1);
  loss_in_regions = real_allocate(2ul * static_cast<unsigned long>(M > 0 ? M : 1), "loss_in_regions");
  // Collects region losses over successive harmonics or frequencies, while loss_in_regions goes
  // back to 0 after each one.
  sum_loss_in_regions = real_allocate(2ul * static_cast<unsigned long>(M > 0 ? M : 1), "loss_in_regions");
  different_B_for_eddy = real_allocate(N, "different_B_for_eddy");
  Bmax_for_hysteresis = real_allocate(N, "Bmax_for_hysteresis");
}

int element_iron_loss_in_AC(_V_ELEMENT *e, double omega, double *solution_values, double *q) {
  const _V_ELEMENT_TYPE *t = e->type;
  double a[54], b[54];
  for (int j = 0; j < t->no_edges; ++j) {
    A_on_an_edge_complex(omega, solution_values, e->edges[j], &a[j], &b[j]);
    // Values are stored per mesh edge; a direction bit of 0 means the element runs along the edge
    // the other way, so both parts change sign.
    if (!get_bit(e->edge_directions, j)) a[j] = -a[j], b[j] = -b[j];
  }
  const _LinearProperty *P = static_cast<const _LinearProperty *>(e->material->magnetic->data);
  V_ELEMENT_POSITIONS positions;
  _V_ELEMENT_GEOMETRY *g = v_element_geometry(e, &positions);
  const GAUSSN *rule = *t->gauss;
  *q = 0.0;
  // q becomes the volume integral of beta |B|^2. The factor omega / 2 is left to the caller, which
  // applies the slip along with it.
  for (int k = 0; k < rule->no_points; ++k) {
    const double u = rule->p[0][k], v = rule->p[1][k], w = rule->p[2][k];
    double rot[54][3];
    const double J = Jacobian_and_rotations(g, u, v, w, rot);
    double Br[3] = {0.0, 0.0, 0.0}, Bi[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < t->no_edges; ++j)
      for (int c = 0; c < 3; ++c) Br[c] += a[j] * rot[j][c], Bi[c] += b[j] * rot[j][c];
    // Mean loss density (omega / 2) beta |B|^2, beta the imaginary part of
    // the reluctivity: independent of the phase of B, zero without loss.
    double wq = 0.0;
    if (!P->anisotropic()) {
      const COMPLEX &z = *P->complex_value();
      // The size of the imaginary part of 1 / z: z = 4 + 3i gives 3 / 25 = 0.12.
      const double beta = z.im / (z.re * z.re + z.im * z.im);
      for (int c = 0; c < 3; ++c) wq += beta * (Br[c] * Br[c] + Bi[c] * Bi[c]);
    } else {
      const ComplexLinearAnisotropy *an = P->complex_anisotropy();
      double x[3] = {0.0, 0.0, 0.0};
      const bool cylindrical = P->cylindrical() != 0;
      // Axes that turn with position differ from one Gauss point to the next, so the point is
      // worked out anew each time.
      if (cylindrical) point_in_v_element(e, u, v, w, x);
      double br[3], bi[3];
      // A rotation is linear, so real and imaginary parts can be turned separately; after that
      // each axis applies its own beta.
      local_vector(an->coordinate, Br, br, cylindrical ? x : nullptr);
      local_vector(an->coordinate, Bi, bi, cylindrical ? x : nullptr);
      const COMPLEX *axes[3] = {&an->x, &an->y, &an->z};
      for (int c = 0; c < 3; ++c) {
        const double beta = axes[c]->im / (axes[c]->re * axes[c]->re + axes[c]->im * axes[c]->im);
        wq += beta * (br[c] * br[c] + bi[c] * bi[c]);
      }
    }
    *q += wq * rule->w[k] * J;
  }
  return 0;
}

namespace {

// Coefficients stored per unit volume (the min-max method) already hold the
// mass density.
bool per_volume() { return print_out.IRON_LOSS == 2 || print_out.IRON_LOSS == -2; }

}  // namespace

void harmonic_iron_losses(const double *c, double fh, const LOSS_PROPERTY *p, double *eddy, double *hysteresis) {
  const double bx = c[0] * c[0] + c[1] * c[1], by = c[2] * c[2] + c[3] * c[3], bz = c[4] * c[4] + c[5] * c[5];
  // Coefficients of the min-max method multiply the mean of (dB/dt)^2, which for a sinusoid of
  // amplitude B is 2 pi^2 f^2 B^2, so a constant takes the place of the mass density. Hysteresis
  // needs no such constant, as its energy per loop is Kh B^2.
  const double me = per_volume() ? TWO_PI_SQUARED : p->MASS_DENSITY;
  const double mh = per_volume() ? 1.0 : p->MASS_DENSITY;
  *eddy = me * fh * fh * (bx * p->Ke[0] + by * p->Ke[1]);
  *hysteresis = mh * fh * (bx * p->Kh[0] + by * p->Kh[1] + bz * p->Kh[2]);
}

void iron_loss_calculation_fft(int n, double frequency, double *harmonic) {
  const int M = no_regions;
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!iron_loss_element(e)) continue;
    const double *P = e->type->center;
    double B[6];
    complex_B_in_a_v_element(e, 2.0 * M_PI * frequency, harmonic, P[0], P[1], P[2], B);
    const LOSS_PROPERTY *p = loss_of(e);
    double x[3] = {0.0, 0.0, 0.0};
    _COORDINATE scratch;
    const _COORDINATE *frame =
        laminated(e) ? layered_iron_frame(e->material, e, P[0], P[1], P[2], &scratch) : p->coordinate;
    const bool cylindrical = frame != nullptr && frame->type == 2;
    if (cylindrical) point_in_v_element(e, P[0], P[1], P[2], x);
    const double re[3] = {B[0], B[2], B[4]}, im[3] = {B[1], B[3], B[5]};
    double lr[3], li[3];
    local_vector(frame, re, lr, cylindrical ? x : nullptr);
    local_vector(frame, im, li, cylindrical ? x : nullptr);
    // Laminated iron: the in-plane flux runs in the sheets, 1/packing of the stack.
    const double packing = packing_of(e);
    // With packing 0.95 the in-plane squares grow by 1 / 0.9025 and the volume factor below brings
    // 0.95, so the in-plane loss is 1 / 0.95 = 1.053 times that of the averaged field. The normal
    // component is not scaled.
    const double c[6] = {lr[0] / packing, li[0] / packing, lr[1] / packing, li[1] / packing, lr[2], li[2]};
    double eddy, hysteresis;
    harmonic_iron_losses(c, frequency, p, &eddy, &hysteresis);
    eddy *= e->volume * packing;
    hysteresis *= e->volume * packing;
    different_B_for_eddy[o] = eddy;
    Bmax_for_hysteresis[o] = hysteresis;
    const int m = material_index(e);
    loss_in_regions[m] += eddy;
    loss_in_regions[M + m] += hysteresis;
    ++o;
  }
  if (print_out.IRON_LOSS != 0) {
    print_iron_loss();
    for (int m = 0; m < no_mat_properties && m < M; ++m) {
      const _MAT_PROPERTY &mat = mat_properties[m];
      if (mat.magnetic == nullptr || mat.magnetic->loss == nullptr) continue;
      sum_loss_in_regions[m] += loss_in_regions[m];
      sum_loss_in_regions[M + m] += loss_in_regions[M + m];
    }
  }
  if (writes_data_set()) output_iron_loss_file(result_file()->fp, n, frequency);
  // The region sums are added to, not set, so they return to 0 before the next harmonic.
  for (int k = 0; k < no_elements_iron_loss; ++k) different_B_for_eddy[k] = Bmax_for_hysteresis[k] = 0.0;
  for (int m = 0; m < 2 * M; ++m) loss_in_regions[m] = 0.0;
}

void iron_loss_calculation_in_AC(int step, double frequency, double *solution_values) {
  const double omega = 2.0 * M_PI * frequency;
  const int M = no_regions;
  int o = 0;
  for (int i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT *e = &v_elements[i];
    if (!iron_loss_element(e)) continue;
    double q;
    element_iron_loss_in_AC(e, omega, solution_values, &q);
    // A sliding rotor's elements see the field at the slip frequency.
    const double Q = q * omega * element_slip_factor(*e) / 2.0;
    different_B_for_eddy[o] = Q;
    loss_in_regions[material_index(e)] += Q;
    ++o;
  }
  if (print_out.IRON_LOSS != 0) {
    for (int m = 0; m < no_mat_properties && m < M; ++m)
      if (complex_law(mat_properties[m])) sum_loss_in_regions[m] += loss_in_regions[m];
    print_iron_loss_in_AC();
  }
  if (writes_data_set()) output_iron_loss_file(result_file()->fp, step, frequency);
  for (int k = 0; k < no_elements_iron_loss; ++k) different_B_for_eddy[k] = Bmax_for_hysteresis[k] = 0.0;
  for (int m = 0; m < 2 * M; ++m) loss_in_regions[m] = 0.0;
}

void print_iron_loss_in_AC() {
  FILE *f = ffile_print_out->fp;
  fputs("\n\n", f);
  star_line(f, 92);
  fputs("***      Total iron loss  in regions  ( 1 cycle average )             **********************\n", f);
  star_line(f, 92);
  fputs("        MAT No.       Q (W)\n", f);
  double total = 0.0;
  for (int m = 0; m < no_mat_properties && m < no_regions; ++m) {
    if (!complex_law(mat_properties[m])) continue;
    const double q = sum_loss_in_regions[m];
    fprintf(f, "         %4d      %11.4e\n", mat_properties[m].id, q);
    std::vector<double> v = {q};
    _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", mat_properties[m].id, &v);
    total += q;
  }
  fprintf(f, "        Total      %11.4e\n\n", total);
  std::vector<double> v = {total};
  _addTarnJson_TagTag2IDVec("IRON_LOSS", "LOSS", 0, &v);
  fflush(f);
}

// Frees the arrays, unlike clear_iron_loss, which keeps them for another interval. A further
// harmonic needs prepare_iron_loss_files_fft again.
void clear_iron_loss_fft() {
  if (writes_data_set() && ffile_post_iron_loss != nullptr && ffile_post_iron_loss->fp != nullptr &&
      !shared_result_file())
    ffile_post_iron_loss = post_file_close(ffile_post_iron_loss);
  FREE(&loss_in_regions, "loss_in_regions");
  FREE(&sum_loss_in_regions, "loss_in_regions");
  FREE(&different_B_for_eddy, "different_B_for_eddy");
  FREE(&Bmax_for_hysteresis, "Bmax_for_hysteresis");
}

namespace {

// The lamination analysis of a replayed period: one kind for every
// iron-loss material of the run (the last MAT card's IRON_LOSS sets it), and
// a column across the sheets that has a meaning for each material's law.
const char *lamination_undefined_in_run() {
  // Static because the caller receives a pointer into it; a later message overwrites an earlier
  // one.
  static std::string what;
  const _MAT_PROPERTY *sheets = nullptr, *plain = nullptr;
  for (int m = 0; m < no_mat_properties; ++m) {
    const _MAT_PROPERTY &mat = mat_properties[m];
    if (mat.magnetic == nullptr || mat.magnetic->loss == nullptr) continue;
    // The reference picks the slot by sheet thickness, and the first material of each sort is kept
    // so that the message can name it.
    const _MAT_PROPERTY *&first = mat.magnetic->loss->THICKNESS > 0.0 ? sheets : plain;
    if (first == nullptr) first = &mat;
  }
  if (sheets != nullptr && plain != nullptr) {
    what = "the lamination analysis of material " + std::to_string(sheets->id) +
           " (IRON_LOSS -1 or -2 on its MAT card) beside the loss coefficients alone of material " +
           std::to_string(plain->id) +
           " (IRON_LOSS 1 or 2) is not defined: the lamination analysis runs for every iron-loss material of a "
           "run or for none, and a material without a sheet THICKNESS has no column. Give both materials "
           "IRON_LOSS -1 or -2 with the THICKNESS and 1D_TYPE of their sheets, or both IRON_LOSS 1 or 2.";
    return what.c_str();
  }
  // The mix of materials is tested before this return, since it is refused whatever the run's
  // kind; the laws matter only when columns are calculated.
  if (!lamination_runs()) return nullptr;
  for (int m = 0; m < no_mat_properties; ++m) {
    const _MAT_PROPERTY &mat = mat_properties[m];
    if (mat.magnetic == nullptr || mat.magnetic->loss == nullptr) continue;
    if (const char *why = lamination_undefined(mat)) {
      const std::string id = std::to_string(mat.id);
      what = "the lamination analysis (IRON_LOSS -1, -2 on the MAT card) of material " + id + " (law: " +
             magnetic_law_name(static_cast<MagneticType>(mat.magnetic->type)) + ") is not defined: " + why +
             ". Give material " + id +
             " IRON_LOSS 1 or 2 (the loss coefficients without the lamination analysis), or a single-valued B-H "
             "curve or linear MU for its sheets.";
      return what.c_str();
    }
  }
  return nullptr;
}

}  // namespace

// Returns null when the requested loss is defined, else a message for the user. The order of the
// tests matters: print 3 is settled in its own branch, and the need for a period is tested after
// AC and harmonic runs have left.
const char *iron_loss_undefined() {
  if (!any_switch()) return nullptr;
  if (print_out.IRON_LOSS == 3) {
    // The play-model loss is the change of the law's energies along the
    // stored steps of a period: it needs play-model materials, the steps of
    // a transient run and the period of AVERAGE. A harmonic replay walks no
    // steps.
    if (play_model_iron_loss_mode() == 0 || calculation.TRANSIENT == 0)
      return "the play-model iron loss (print IRON_LOSS 3) is not defined outside transient runs with AVERAGE and "
             "play-model materials: it is the change of the play model's energies along the stored steps of a "
             "period. Ask for IRON_LOSS 1 or 2 (the loss of the B waveform) otherwise.";
    if (post_file_out.POST_FFT != 0)
      return "the play-model iron loss (print IRON_LOSS 3) of a harmonic replay (POST_FFT) is not defined: it is "
             "the change of the play model's energies along the stored steps, which a harmonic replay does not "
             "walk. Set POST_FFT 0.";
    // Its data set holds each element's loss and loss density of the
    // period: one form, per volume; the NASTRAN heat loads add the loss of
    // the B waveform to the Joule heat, not the play model's.
    if (post_file_out.IRON_LOSS != 0 && post_data_file == 3)
      return "the play-model iron-loss data set (post IRON_LOSS with print IRON_LOSS 3) in the NASTRAN format "
             "(POST_DATA_FILE 3) is not defined: that format holds no result data set, and its period heat loads "
             "carry the Joule heat with the loss of the B waveform, not the play model's. Take a format with "
             "result data sets (POST_DATA_FILE 1, 2, 4 to 7, 9, 11, 12 or 15) with post IRON_LOSS 2, or print the "
             "loss table alone (post IRON_LOSS 0).";
    if (post_file_out.IRON_LOSS != 0 && post_file_out.IRON_LOSS != 2)
      return "the play-model iron-loss data set (print IRON_LOSS 3) with post IRON_LOSS 1 is not defined: the "
             "play-model data set has one form, the loss and loss density of each element over the period. Set "
             "post IRON_LOSS 2.";
    // The replayed steps run the lamination columns as well.
    return lamination_undefined_in_run();
  }
  // The NASTRAN format holds no result data set: the loss of a period joins
  // the Joule heat of the period heat loads, written by the period averages
  // of transient runs with post HEAT; no other run writes them.
  if (post_data_file == 3 && post_file_out.IRON_LOSS != 0 &&
      (post_file_out.HEAT == 0 || calculation.TRANSIENT == 0 || post_file_out.AVERAGE == 0 ||
       post_file_out.POST_FFT != 0))
    return "the iron-loss data set (post IRON_LOSS) in the NASTRAN format (POST_DATA_FILE 3) is not defined outside "
           "the period heat loads: that format holds no result data set, and the loss enters only the heat loads "
           "(QVOL) that the period averages of a transient run write with post HEAT. Ask for post HEAT in a "
           "transient run with AVERAGE, take a format with result data sets (POST_DATA_FILE 1, 2, 4 to 7, 9, 11, "
           "12 or 15), or print the loss table alone (post IRON_LOSS 0 with print IRON_LOSS).";
  // Must precede the next return, which accepts the other harmonic replays.
  if (calculation.AC == 0 && post_file_out.POST_FFT == -1)
    return "the iron loss of the force harmonics (POST_FFT -1) is not defined: that replay transforms the forces of "
           "the stored steps and forms no field harmonic, and the loss is that of the field's harmonics or of a "
           "period's B waveform. Set POST_FFT 1 for the loss of the field harmonics, or POST_FFT 0 with AVERAGE "
           "for the loss of a period.";
  // A harmonic brings its own frequency, so these runs need no period from AVERAGE and skip the
  // lamination test.
  if (calculation.AC != 0 || post_file_out.POST_FFT != 0) return nullptr;
  // The loss of a step is that of the B waveform over a period: static and
  // transient runs give it as a period average.
  if (post_file_out.AVERAGE == 0)
    return calculation.STATIC != 0
               ? "the iron loss of a static run without AVERAGE is not defined: it is the loss of the B waveform "
                 "over a period, which a single step does not hold. Set AVERAGE 1 (or -1) with STEP_INTERVAL one "
                 "period of the steps."
               : "the iron loss of a transient run without AVERAGE is not defined: it is the loss of the B waveform "
                 "over a period, which a single step does not hold. Set AVERAGE 1 (or -1) with STEP_INTERVAL one "
                 "period of the steps, or POST_FFT 1 for the loss of the harmonics.";
  return lamination_undefined_in_run();
}
