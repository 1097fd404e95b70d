// The hysteresis laws of the material table: Jiles-Atherton (MagneticType 6)
// and the vector play model (MagneticType 7), and the memory of their points.
//
// Every point of a hysteresis material (the element centre, or every Gauss
// point when material properties are taken at the Gauss points) has a record:
// the flux density it was last moved to, the model's state there (H for
// Jiles-Atherton, the hysteron states for the play model) and the co-energy
// and energy densities gathered along its history. Records are addressed by
// the element and the local point (the nearest point of the element's
// records), not by the order of evaluation, so evaluations may come in any
// order and from any thread; one evaluation writes only its own record.
//
// Solve: the Newton evaluator moves a point from its record to the asked B
// in sub-steps and returns H and the tangent dH/dB; it writes the reached
// state back only while the renewal is on (the first assembly of a step).
// Post-processing: the memory is moved to each replayed step's solution once
// (hysteresis_memory_move for every record, in record order), and the energy
// evaluator then gives H and the densities at B without writing anything.
#pragma once

#include <vector>

struct _V_ELEMENT;
struct _MAT_PROPERTY;
struct _FFILE;

// A point with a record: the element and the local coordinates.
struct HysteresisPoint {
  const _V_ELEMENT *element;
  const _MAT_PROPERTY *material;
  double xi, eta, zeta;
};

// Reads the law cards of a new hysteresis law of the material (type 6: the
// three Jiles-Atherton cards; type 7: the play-model card) and sets the
// switches of the run.
void read_hysteresis_law(_MAT_PROPERTY *material);
// Gives every play-model law its model of the shape file; a PLAY_ID that
// no model has stops the run.
void link_play_model_laws();
// The number of threads whose buffers each play model needs.
int play_model_threads();

// The memory: one demagnetized record per point, the points of one element
// consecutive. Replaces any memory made before.
void hysteresis_memory_create(int count, const HysteresisPoint *points);
void hysteresis_memory_free();
// Keeps a copy of the state of every record; restore goes back to it (the
// points as they were when it was kept).
void hysteresis_memory_save();
void hysteresis_memory_restore();
int hysteresis_memory_count();
const HysteresisPoint *hysteresis_memory_points();
void set_hysteresis_renewal(int on);
int hysteresis_renewal();
// Moves record k to the flux density B (global components) at its point and
// adds the co-energy and energy densities of the path. Single thread.
void hysteresis_memory_move(int k, const double *B);
// Settles record k on the closed path of flux densities B (3N doubles, sample
// j at 3j, global components: one period in equal steps, the last joined to
// the first): from the demagnetized state the point walks the samples 1 ..
// N - 1, 0 period after period until the field of a period repeats the one
// before (to 1e-9 of its largest component, at most 100 periods), and ends
// at sample 0 in the steady state, so that moves to the samples 1, 2, ...
// follow the steady loop. Its energy and co-energy densities are then B.H / 2
// each (as a linear law's), gathered from there on along the loop: over one
// period the energy gains the loop's area, the hysteresis loss. previous:
// the caller's scratch of 3N doubles. Records may be settled on several
// threads at once, each record by one.
void hysteresis_memory_settle(int k, int N, const double *B, double *previous);
// The densities gathered by record k.
void hysteresis_memory_energies(int k, double *coenergy, double *energy);

// The play-model state of a run that starts from an earlier solution, file
// "playmodel_solutions" (binary): int32 step, int32 count, then per
// play-model record int32 n, int32 d, float64 B[3], float64 values[d] (0),
// float64 co-energy, float64 energy, float64 states[n d]. The reader checks
// that the file holds the memory's records (count and sizes) and stops the
// run with a message naming the file when it does not or ends early.
extern _FFILE *ffile_playmodel_solutions;
void file_solutions_write_playModels(_FFILE *file, int step);
int file_solutions_read_playModels2(_FFILE *file);

// The evaluators (see magnetic_property.h for the signatures).
void J_A_H_and_dHdB(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                    double eta, double zeta, double *H, double dHdB[3][3]);
void J_A_H_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                      double eta, double zeta, double *H, double *coenergy, double *energy);
void playModelH_and_dHdB(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                         double eta, double zeta, double *H, double dHdB[3][3]);
void playModelH_and_energy(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                           double eta, double zeta, double *H, double *coenergy, double *energy);

// Whether the material's magnetic law is a hysteresis law (type 6 or 7).
bool hysteresis_law(const _MAT_PROPERTY *material);
// The steady periodic response of a hysteresis point to the closed path of
// flux densities B (3N doubles, sample j at 3j, global components: one
// period in equal steps, the last joined to the first): from the
// demagnetized state the law walks the path, in its sub-steps from sample
// to sample, period after period until the field of a period repeats the
// one before (to 1e-9 of its largest component, at most 100 periods); H
// (3N) and the tangent G (9N, row by row; global) are those of the samples
// in the last period. The point has a state of its own: the memory is not
// read or written. scratch: the caller's work array (one per thread), sized
// here; it allocates only when it grows.
void hysteresis_periodic_response(const _MAT_PROPERTY *material, const _V_ELEMENT *element, double xi, double eta,
                                  double zeta, int N, const double *B, double *H, double *G,
                                  std::vector<double> &scratch);
// The fixed-point evaluator of both laws: H as the Newton evaluator gives it
// (committing while the renewal is on) and the vacuum reluctivity on every
// axis. A hysteresis law has no reluctivity of its own (H/B changes sign
// round the loop); the fixed point with the vacuum reluctivity
// (NON_LINEAR_METHOD -1) contracts for every law whose differential
// permeability is at least mu0, and reaches the H(B) of the law.
void hysteresis_H_and_nu(const _MAT_PROPERTY *material, const double *B, const _V_ELEMENT *element, double xi,
                         double eta, double zeta, double *H, double *nu);
