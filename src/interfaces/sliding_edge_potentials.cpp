// The potential of a mesh edge on a sliding face: a weighted sum of the
// face's grid unknowns at the edge's present position. An edge along the
// motion takes the fractions of the grid edges it covers; an edge across
// the motion interpolates linearly between the two grid positions beside
// it; a slant edge is cut at the grid positions and each piece takes both.
// Positions within the face's fitness of a grid position snap onto it.
// Beyond one pitch the grid repeats with the sign (and, for a rotation with
// z reversed, the mirror) of the face's periodic condition.
#include <cmath>
#include <cstdlib>

#include "dofs/variables.h"
#include "interfaces/sliding_face.h"
#include "mesh/cyclic.h"

namespace {

// What the interpolation needs of one face.
struct Grid {
  const _SLIDING_FACES &faces;
  const _SLIDING_FACE &f;
  int n, D;
  double dx, dxm1;  // snapping tolerances, in grid steps
  bool periodic;
  bool mirrored;  // rotation with z reversed
  bool anti;      // antiperiodic
  const _BASE_LINE_POINT *points;  // grid positions along the motion (DIV_OPTION), null on a uniform grid
  int *counter;

  Grid(const _SLIDING_FACES &fs, const _SLIDING_FACE &face, int *c)
      : faces(fs), f(face), n(face.no_edges), D(face.division), counter(c) {
    dx = face.fitness == 0.0 ? 1e-10 : face.fitness;
    dxm1 = 1.0 - 0.49 * dx;
    periodic = !(face.nonconformal != 0 && face.cyclic != nullptr && face.cyclic->SYMMETRICITY == -1);
    mirrored = face.cyclic != nullptr && face.cyclic->kind == 3;
    anti = face.cyclic != nullptr && face.cyclic->SYMMETRICITY == 1;
    points = face.moving_direction_mat_id != 0 ? face.moving_direction_line_points : nullptr;
  }

  // Length of grid interval k along the motion.
  double cell(long k) const {
    if (points == nullptr) return f.delta;
    const long j = ((k % D) + D) % D;
    return points[j + 1].s - points[j].s;
  }

  // Grid interval k and fraction f in [0, 1) of a position.
  void locate(double x, long *k, double *frac) const {
    if (points != nullptr) {
      locate_on_points(x, k, frac);
      return;
    }
    const double u = x / f.delta;
    *k = static_cast<long>(std::floor(u));
    *frac = u - static_cast<double>(*k);
    if (*frac < 0.49 * dx) {
      *frac = 0.0;
    } else if (*frac > dxm1) {
      ++*k;
      *frac = 0.0;
    }
  }

  // The same on the positions of a grid along line elements: whole pitches
  // first, then the interval by bisection.
  void locate_on_points(double x, long *k, double *frac) const {
    long H = 0;
    while (x >= points[D].s) {
      x -= f.pitch;
      H++;
    }
    int lo = 0, hi = D;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      if (x > points[mid].s - distance_for_judgement2)
        lo = mid;
      else
        hi = mid;
    }
    const double L = points[lo + 1].s - points[lo].s;
    double r = L > distance_for_judgement ? (x - points[lo].s) / L : 0.0;
    *k = lo + static_cast<long>(D) * H;
    if (r < 0.49 * dx) {
      r = 0.0;
    } else if (r > dxm1) {
      ++*k;
      r = 0.0;
    }
    *frac = r;
  }

  _POTENTIAL *add(_POTENTIAL *p, const _VARIABLE &entry, double weight) const {
    return add_variable_to_potential(p, entry.no, weight * entry.coefficient, A_EDGE, counter);
  }

  // An entry over a part of the face a side leaves open is taken as it is:
  // it is held at zero, as the far boundary there is.
  bool used(const _VARIABLE &entry) const {
    if (f.disconnect_sliding_variables == nullptr) return true;
    const int j = get_defined_varable_no(faces, &f, entry.no - 1);
    if (f.uncovered_sliding_variables != nullptr && f.uncovered_sliding_variables[j] != 0) return true;
    return f.disconnect_sliding_variables[j] == 0;
  }
};

// Both positions into [0, 2P) of the lower one: one full cycle of the grid.
void wrap(const Grid &g, double *s, double *e) {
  if (!g.periodic) return;
  const double cycle = 2.0 * g.f.pitch;
  const double low = std::fmin(*s, *e);
  if (low < 0.0 || low >= cycle) {
    const double shift = std::floor(low / cycle) * cycle;
    *s -= shift;
    *e -= shift;
    // Rounding may leave the lower end a hair outside the cycle.
    if (std::fmin(*s, *e) < 0.0) {
      *s += cycle;
      *e += cycle;
    }
  }
}

// The grid cells an edge from s to e crosses, lowest first: cells kL..kU,
// the lower end at fraction fL of cell kL, the upper at fU of cell kU;
// forward when e lies above s.
struct Span {
  bool forward;
  long kL, kU;
  double fL, fU;
};

Span span_of(const Grid &g, double s, double e) {
  long kS, kE;
  double fS, fE;
  g.locate(s, &kS, &fS);
  g.locate(e, &kE, &fE);
  const bool forward = e > s;
  return {forward, forward ? kS : kE, forward ? kE : kS, forward ? fS : fE, forward ? fE : fS};
}

_POTENTIAL *longitudinal(const Grid &g, int a, double s, double e) {
  const Span span = span_of(g, s, e);
  const bool forward = span.forward;
  const long kL = span.kL, kU = span.kU;
  const double fL = span.fL, fU = span.fU;
  if (kL > kU) return nullptr;
  const double E = forward ? 1.0 : -1.0;
  _POTENTIAL *p = nullptr;
  for (long k = kL; k <= kU; k++) {
    const double w = kL == kU ? fU - fL : (k == kL ? 1.0 - fL : (k == kU ? fU : 1.0));
    if (w == 0.0) continue;
    const long q = k / g.D;
    const int j = static_cast<int>(k - q * g.D);
    int row = a;
    double sign = E;
    if (g.periodic && q % 2 == 1) {
      if (g.mirrored) row = g.n - a;
      if (g.anti) sign = -E;
    }
    const _VARIABLE *r = g.f.h_variables[row];
    if (r == nullptr) continue;
    p = g.add(p, r[j], sign * w);
  }
  return p;
}

_POTENTIAL *transverse(const Grid &g, int a, int b, double s, double e, _POTENTIAL *p = nullptr) {
  const _SLIDING_FACE &f = g.f;
  double x = s;
  int r = a < b ? a : b;
  double J = a < b ? 1.0 : -1.0;
  if (f.first_point_on_axis == 1 && a == 0) {
    x = e, r = 0, J = 1.0;
  } else if (f.first_point_on_axis == 1 && b == 0) {
    x = s, r = 0, J = -1.0;
  } else if (f.last_point_on_axis == 1 && a == g.n) {
    x = e, r = g.n - 1, J = -1.0;
  } else if (f.last_point_on_axis == 1 && b == g.n) {
    x = s, r = a, J = 1.0;
  }
  long k;
  double frac;
  g.locate(x, &k, &frac);
  if (g.periodic && k >= g.D) {
    const long q = k / g.D;
    k -= q * g.D;
    if (q % 2 == 1) {
      if (g.mirrored) r = g.n - 1 - r;
      if (g.mirrored != g.anti) J = -J;
    }
  }
  if (r < 0 || r >= g.n || k < 0 || k > g.D) return p;
  const _VARIABLE *row = f.v_variables[r];
  if (frac != 0.0) {
    if (k + 1 > g.D) return p;
    return g.add(g.add(p, row[k], J * (1.0 - frac)), row[k + 1], J * frac);
  }
  if (g.used(row[k])) return g.add(p, row[k], J);
  // A grid position no fixed-side edge uses: interpolate between the
  // nearest used positions of the row, below and above.
  long w = k;
  while (w >= 0 && !g.used(row[w])) w--;
  long u = w + 1;
  while (w >= 0 && u <= g.D && !g.used(row[u])) u++;
  if (w < 0 || u > g.D) return g.add(p, row[k], J);
  const double t2 = static_cast<double>(k - w) / static_cast<double>(u - w);
  return g.add(g.add(p, row[w], J * (1.0 - t2)), row[u], J * t2);
}

_POTENTIAL *slant(const Grid &g, int a, int b, double s, double e, _POTENTIAL *p = nullptr) {
  const Span span = span_of(g, s, e);
  const bool forward = span.forward;
  const long kL = span.kL, kU = span.kU;
  const double fL = span.fL, fU = span.fU;
  const int lower_point = forward ? a : b;
  if (kL > kU) return p;
  const double t = forward ? 1.0 : -1.0;
  const int p0 = a < b ? a : b;
  // The base-line coordinate sigma runs linearly along the edge: each piece
  // takes its share of the edge's length along the motion (in grid steps
  // on a uniform grid).
  double V = static_cast<double>(kU - kL) + fU - fL;
  if (g.points != nullptr) {
    V = 0.0;
    for (long k = kL; k <= kU; k++) V += ((k == kU ? fU : 1.0) - (k == kL ? fL : 0.0)) * g.cell(k);
  }
  double sigma = lower_point == p0 ? 0.0 : 1.0;
  const double g_step = (sigma == 0.0 ? 1.0 : -1.0) / V;
  for (long k = kL; k <= kU; k++) {
    const double m = k == kL ? fL : 0.0;
    const double u = k == kU ? fU : 1.0;
    const double w = u - m;
    const double F = g_step * (g.points != nullptr ? w * g.cell(k) : w);
    const double sigma1 = sigma + F;
    const double sm = 0.5 * (sigma + sigma1);
    const double M = 0.5 * (m + u);
    if (w != 0.0) {
      const long q = k / g.D;
      const int j = static_cast<int>(k - q * g.D);
      int first = p0, second = p0 + 1, row = p0;
      double B = t, Dt = 1.0;
      if (g.periodic && q % 2 == 1) {
        if (g.anti) B = -t;
        if (g.mirrored) first = g.n - p0, second = g.n - p0 - 1, row = g.n - p0 - 1, Dt = -1.0;
      }
      if (g.f.h_variables[first] != nullptr) p = g.add(p, g.f.h_variables[first][j], B * w * (1.0 - sm));
      if (g.f.h_variables[second] != nullptr) p = g.add(p, g.f.h_variables[second][j], B * w * sm);
      p = g.add(p, g.f.v_variables[row][j], B * Dt * F * (1.0 - M));
      p = g.add(p, g.f.v_variables[row][j + 1], B * Dt * F * M);
    }
    sigma = sigma1;
  }
  return p;
}

}  // namespace

_POTENTIAL *get_potential_of_sliding_edge(const _SLIDING_FACES &faces, const _SLIDING_FACE *face,
                                          const _SLIDING_EDGE_POSITION *pos, double displacement, int *counter) {
  const Grid g(faces, *face, counter);
  double s = pos->start_position + displacement;
  double e = pos->end_position + displacement;
  wrap(g, &s, &e);
  const int a = pos->start_point, b = pos->end_point;
  if (a == b && face->h_variables[a] != nullptr) return longitudinal(g, a, s, e);
  if (a == b) {
    if (std::fabs(s - e) <= g.dx * face->delta || (face->first_point_on_axis == 1 && a == 0) ||
        (face->last_point_on_axis == 1 && a == g.n))
      return transverse(g, a, b, s, e);
    return nullptr;  // along the motion at a point without grid edges there
  }
  // An edge across more than one segment of the base line (the corner edge
  // of a second-order element whose face has mid-side nodes on the line
  // between its corners): each segment takes its piece, the position along
  // the motion running linearly along the edge, so that the edge holds the
  // integral of the grid's field along all of it.
  const int step = b > a ? 1 : -1;
  const bool split = std::abs(b - a) > 1 && face->circulating == 0;
  const _BASE_LINE_POINT &qa = face->line_nodes[a], &qb = face->line_nodes[b];
  auto apart = [](const _BASE_LINE_POINT &u, const _BASE_LINE_POINT &v) {
    return std::sqrt((u.a - v.a) * (u.a - v.a) + (u.b - v.b) * (u.b - v.b));
  };
  _POTENTIAL *p = nullptr;
  double s_i = s;
  for (int i = a; i != b;) {
    const int j = split ? i + step : b;
    double s_j = e;
    if (j != b) {
      const double to_a = apart(face->line_nodes[j], qa), to_b = apart(face->line_nodes[j], qb);
      s_j = to_a + to_b > 0.0 ? s + (e - s) * to_a / (to_a + to_b) : s;
    }
    if (std::fabs(s_i - s_j) <= g.dx * face->delta || (face->first_point_on_axis == 1 && (i == 0 || j == 0)) ||
        (face->last_point_on_axis == 1 && (i == g.n || j == g.n)))
      p = transverse(g, i, j, s_i, s_j, p);
    else
      p = slant(g, i, j, s_i, s_j, p);
    s_i = s_j;
    i = j;
  }
  return p;
}
