#include "assembly/load_vectors.h"

#include <algorithm>
#include <cmath>

#include "core/exit.h"
#include "core/files.h"
#include "input/calculation.h"
#include "input/element_controls.h"
#include "sources/field_sources.h"
#include "sources/time_evolutions.h"

// The sparse-vector record is declared twice on the trunk (sources and
// solvers headers), so the routines used here are declared directly.
void add_sparse_vector(const SPARSE_VECTOR *v, double a, double *y);
void add_sparse_vector_in_complex(const SPARSE_VECTOR *v, double re, double im, double *y);

void total_load_vector(double t, int n, double *rhs) {
  std::fill(rhs, rhs + n, 0.0);
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit != 0 || s->load_vector == nullptr) continue;
    double f;
    switch (s->type) {
      case SOURCE_COIL: case SOURCE_MAGNET: case SOURCE_EPOTVOL: case SOURCE_HEATVOL: case SOURCE_MPOTSUF:
        f = Direct_Current && !calculation.coil_motion ? derivative_of_time_function(t, s->time_evolution)
                                                       : time_function(t, s->time_evolution, 0);
        break;
      case SOURCE_EPOTSUF: case SOURCE_POTNODE: case SOURCE_TEMPSUF:
        f = time_function(t, s->time_evolution, 0);
        break;
      default:
        continue;
    }
    add_sparse_vector(s->load_vector, f, rhs);
  }
}

void total_load_vector_in_AC(double /*omega*/, int n, COMPLEX *rhs) {
  double *y = reinterpret_cast<double *>(rhs);
  std::fill(y, y + 2L * n, 0.0);
  for (int k = 0; k < field_sources.no_field_sources; k++) {
    _FIELD_SOURCE *s = field_sources.data[k];
    if (s->in_circuit != 0) continue;
    const _TIME_EVOLUTION *e = s->time_evolution;
    if (e == nullptr) {
      error_message("*** Error: No set Field_sources in CIRCUIT or NETWORK, id=%d\n", s->SERIES_NO);
      EXIT(1);
    }
    if (s->load_vector != nullptr)
      add_sparse_vector_in_complex(s->load_vector, e->amplitude * std::cos(e->phase), e->amplitude * std::sin(e->phase),
                                   y);
  }
}

void swap_load_vector_of_COIL_MOTION(int levels) {
  if (!calculate_COIL_inductance) return;
  const int k = std::min(std::max(levels, 2), 4);
  for (int i = 0; i < field_sources.no_field_sources; i++) {
    _FIELD_SOURCE *s = field_sources.data[i];
    if (s->type != SOURCE_COIL) continue;
    SPARSE_VECTOR *first = s->motion_load_vectors[0];
    for (int j = 0; j + 1 < k; j++) s->motion_load_vectors[j] = s->motion_load_vectors[j + 1];
    s->motion_load_vectors[k - 1] = first;
  }
}
