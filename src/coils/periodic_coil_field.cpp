#include "coils/periodic_coil_field.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "coils/external_field.h"
#include "core/thread_settings.h"
#include "elements/element_types.h"
#include "mesh/cyclic.h"
#include "mesh/meshed_model.h"
#include "mesh/periodic_pairing.h"
#include "sources/field_sources.h"

namespace {

// The flux density that the image of a field B takes under condition c
// (B is an axial vector: the mirror z -> -z of kind 3 turns (Bx, By, Bz)
// into (-Bx, -By, Bz)); negated across an antiperiodic condition.
void image_B(const _CYCLIC &c, const double *B, double *out) {
  double b[3] = {B[0], B[1], B[2]};
  if (c.kind == 3) {
    b[0] = -b[0];
    b[1] = -b[1];
  }
  if (c.kind == 1 || c.kind == 5) {
    out[0] = b[0];
    out[1] = b[1];
    out[2] = b[2];
  } else {
    out[0] = c.cos_angle * b[0] - c.sin_angle * b[1];
    out[1] = c.sin_angle * b[0] + c.cos_angle * b[1];
    out[2] = b[2];
  }
  if (c.SYMMETRICITY == 1)
    for (int j = 0; j < 3; ++j) out[j] = -out[j];
}

void midpoint(const _EDGE *e, double *m) {
  m[0] = 0.5 * (e->start->x + e->end->x);
  m[1] = 0.5 * (e->start->y + e->end->y);
  m[2] = 0.5 * (e->start->z + e->end->z);
}

double distance2(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

double norm(const double *a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// B of one COIL source, or with k < 0 of every COIL source of the region,
// at unit amplitude.
void region_B(int region, int k, const double *point, double *B) {
  B[0] = B[1] = B[2] = 0.0;
  double at[3] = {point[0], point[1], point[2]};
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    if (k >= 0 && i != k) continue;
    _FIELD_SOURCE *s = field_sources.data[i];
    if (!is_coil_source(s) || !coil_source_selected(s, region, 0)) continue;
    double b[3];
    B_source_field_at_a_point(s->field.external, at, b);
    for (int j = 0; j < 3; ++j) B[j] += b[j];
  }
}

// |B at the image - the image of B| for the edge pair (the source side
// first), k as in region_B.
double pair_mismatch(const _CYCLIC &c, int region, int k, const double *from, const double *to, double *peak) {
  double b_from[3], b_to[3], turned[3];
  region_B(region, k, from, b_from);
  region_B(region, k, to, b_to);
  image_B(c, b_from, turned);
  if (peak != nullptr) *peak = std::fmax(*peak, std::fmax(norm(b_from), norm(b_to)));
  const double d[3] = {b_to[0] - turned[0], b_to[1] - turned[1], b_to[2] - turned[2]};
  return norm(d);
}

}  // namespace

int find_aperiodic_coil_field(AperiodicCoilField *found) {
  if (cyclics.number <= 0 || cyclics.cyclic == nullptr || v_elements == nullptr) return 0;
  unsigned regions_with_coils = 0;
  for (int i = 0; i < field_sources.no_field_sources; ++i) {
    const _FIELD_SOURCE *s = field_sources.data[i];
    if (is_coil_source(s)) regions_with_coils |= 1u << (s->field.external->potential & 3u);
  }
  regions_with_coils &= ~1u;
  if (regions_with_coils == 0) return 0;

  // Edges whose unknowns hold the reduced field (edges of reduced-region
  // elements off the interface) and carry periodic partners. The edges of a
  // mesh being built lie in pools, not in one array: each is met through
  // its elements and taken once.
  struct Pair {
    double from[3], to[3];
    int region, condition;
    const _EDGE *edge, *image;
  };
  std::vector<Pair> pairs;
  std::unordered_set<const _EDGE *> seen;
  const double tol2 = 4.0 * distance_for_judgement2;
  for (int v_index = 0; v_index < no_v_elements; ++v_index) {
    const _V_ELEMENT &v = v_elements[v_index];
    const int r = (v.flags >> V_ELEMENT_FLAG_REGION_SHIFT) & 3;
    if (r == 0 || v.edges == nullptr || ((regions_with_coils >> r) & 1u) == 0) continue;
    for (int j = 0; j < v.type->no_edges; ++j) {
      const _EDGE *e = v.edges[j];
      if (e == nullptr || e->cyclic == nullptr || ((e->flags >> EDGE_FLAG_INTERFACE_SHIFT) & 3) != 0) continue;
      if (!seen.insert(e).second) continue;
      for (int k = 0; k < (e->cyclic->count & 3); ++k) {
        const int ci = e->cyclic->entries[k].code & 3;
        const _EDGE *p = e->cyclic->entries[k].edge;
        if (ci >= cyclics.number || p == nullptr) continue;
        const _CYCLIC &c = cyclics.cyclic[ci];
        Pair pair{};
        double me[3], mp[3], t[3];
        midpoint(e, me);
        midpoint(p, mp);
        cyclic_position_of_point(&c, me, t);
        if (distance2(t, mp) <= tol2) {
          for (int d = 0; d < 3; ++d) pair.from[d] = me[d], pair.to[d] = mp[d];
        } else {
          cyclic_position_of_point(&c, mp, t);
          if (distance2(t, me) > tol2) continue;  // not an image pair of this condition's transformation
          for (int d = 0; d < 3; ++d) pair.from[d] = mp[d], pair.to[d] = me[d];
        }
        pair.region = r;
        pair.condition = ci;
        pair.edge = e;
        pair.image = p;
        pairs.push_back(pair);
      }
    }
  }
  if (pairs.empty()) return 0;

  // The field at both ends of every pair (the costly part: in parallel, each
  // pair's values in its own slots), then the peak of each region.
  const int count = static_cast<int>(pairs.size());
  std::vector<double> mismatch(pairs.size()), pair_peak(pairs.size(), 0.0);
  const int T = numthreads > 1 ? numthreads : 1;
#pragma omp parallel for schedule(dynamic, 64) num_threads(T) if (T > 1 && count > 1)
  for (int i = 0; i < count; ++i) {
    const Pair &q = pairs[static_cast<size_t>(i)];
    mismatch[static_cast<size_t>(i)] =
        pair_mismatch(cyclics.cyclic[q.condition], q.region, -1, q.from, q.to, &pair_peak[static_cast<size_t>(i)]);
  }
  double peak[4] = {0.0, 0.0, 0.0, 0.0};
  for (size_t i = 0; i < pairs.size(); ++i) peak[pairs[i].region] = std::fmax(peak[pairs[i].region], pair_peak[i]);
  long worst = -1;
  double worst_ratio = COIL_PERIODIC_TOLERANCE;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const double p = peak[pairs[i].region];
    if (p <= 0.0) continue;
    const double ratio = mismatch[i] / p;
    if (ratio > worst_ratio) {
      worst_ratio = ratio;
      worst = static_cast<long>(i);
    }
  }
  if (worst < 0) return 0;

  const Pair &q = pairs[static_cast<size_t>(worst)];
  const _CYCLIC &c = cyclics.cyclic[q.condition];
  AperiodicCoilField out;
  out.region = q.region;
  out.condition = q.condition;
  out.mismatch = mismatch[static_cast<size_t>(worst)];
  out.peak = peak[q.region];
  double most = -1.0;
  for (int k = 0; k < field_sources.no_field_sources; ++k) {
    const _FIELD_SOURCE *s = field_sources.data[k];
    if (!is_coil_source(s) || !coil_source_selected(s, q.region, 0)) continue;
    ++out.sources_in_region;
    const double m = pair_mismatch(c, q.region, k, q.from, q.to, nullptr);
    if (m > most) {
      most = m;
      out.source_index = k;
      out.series = s->SERIES_NO;
    }
  }
  out.start = q.edge->start->number;
  out.end = q.edge->end->number;
  out.image_start = q.image->start->number;
  out.image_end = q.image->end->number;
  *found = out;
  return 1;
}
