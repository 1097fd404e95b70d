// The element-matrix scratch streams. Pre-processing computes the matrices of
// every element once and writes them as records (int32 element number, int32
// value count m, float64 values[m]); each (sub)stream ends with an int32 -1.
// Streams: "element_h_matrices" (volume records, then the gap, reduced-region
// and thermal-boundary sub-streams as the run has them), "element_c_matrices",
// "element_hi_matrices", "element_e_matrices", "element_q_matrices".
#pragma once
#include "mesh_io/element_matrix_records.h"

struct _MESHED_MODEL;
struct _MAT_PROPERTY;
struct _S_ELEMENT;
struct _FFILE;
struct _ELEMENT_MATERIAL;

// Writes the streams of every mesh of the chain. 1: every element matrix was
// computed; 0: at least one element reported a bad volume (all are reported;
// the streams are left unterminated).
int calculate_element_matrices(_MESHED_MODEL *first);

// What the element library reads of a material.
void element_material_of(const _MAT_PROPERTY *material, _ELEMENT_MATERIAL *out);

// Surface matrix of a reduced-region surface element: ne rows (edges) by nn
// columns (nodes), entry (j, k) at j*nn + k; *count = ne*nn. capacity is the
// room of matrix; a type that does not fit stops the run.
void s_element_matrix(const _S_ELEMENT *s, double *matrix, int *count, int capacity);

// A stored element matrix that this run's material properties no longer give:
// the material and element, the stream ("element_h_matrices",
// "element_c_matrices" or "element_e_matrices") and the largest difference
// relative to the largest stored value (-1: the stream holds no record for
// the element where this run gives one, one of another size, or one where
// this run gives none).
struct StoredElementMatrixChange {
  int material = 0, element = 0;
  const char *stream = nullptr;
  double difference = 0.0;
};

// For each material of the mesh chain, the first element of it with a stored
// volume record is computed again and compared with the records that an
// earlier run left in the streams. True, with *change filled, at the first
// material whose record differs (or has another count); false when all agree
// or when the streams are not there.
bool stored_element_matrices_changed(_MESHED_MODEL *first, StoredElementMatrixChange *change);
