// The stored-matrix accumulators combine matrices stored one after another in
// the system-matrix file into the matrices of a time step. Each reads one
// value (or value pair) per profile entry and, when Phi_option is on, one
// int32 member code per entry from "ce_matrix_members", which selects the
// weight of the entry.
#pragma once
#include "core/files.h"

// The member-code file "ce_matrix_members" (binary); its record is created by
// the system-matrix phase that writes it.
extern _FFILE *ffile_ce_matrix_members;
// Its record, made on first use: a solve on the matrices of an earlier run
// reads the file that run wrote.
_FFILE *ce_matrix_members_file();

// Member code of the edge-edge entries of the permittivity block, the
// displacement current of the rate of A: eps d2A/dt2 in the dielectric
// transient run (weight factor^2 in the step matrices, where code 2
// (node-edge) takes factor and code 1 (node-node) 1), -w^2 eps A in the AC
// dielectric forms.
constexpr int MEMBER_RATE_OF_RATE = 4;
// Whether the permittivity block holds those entries: the dielectric
// transient run (TRANSIENT 3, dielectric forms 1 and 2) and every AC
// dielectric form (AC 3 on either matrix, AC -3 to -6; AC -6, which has no
// permittivity block of its own, keeps them in its charge-e block). AC 4
// writes its edge-edge entries with code 0.
bool displacement_of_A_entries();

// dst[i] = keep dst[i] + s w (s = factor, 1/factor for code 1, 1 for code 2).
// twice != 0 in dielectric runs adds a second block (code 1: w, code 2:
// factor w, code 4: factor^2 w) and closes the member-code file; twice == 0
// leaves it open.
void load_and_add_data_from_file(_FFILE *file, int n, int piece, double *dst, double keep, double *work,
                                 double factor, int twice);
// The conductivity blocks of dielectric runs with an asymmetric matrix.
void load_and_add_data_from_file_for_dielectric_conductivity(_FFILE *file, int n, int piece, double *A, double *B,
                                                             double keep, double *work, double factor, int flag);
// Adds the dielectric blocks into cleared arrays (B may be NULL); reads the
// member codes on from where the previous accumulator left the file.
void load_and_add_data_from_file_for_dielectric_matrix(_FFILE *file, int n, int piece, double *A, double *B,
                                                       double keep, double *work, double factor);
// A[i] = keep A[i] + factor w, B[i] = keep B[i] + factor w.
void load_and_add_data_from_file_for_asymmetric_matrix(_FFILE *file, int n, int piece, double *A, double *B,
                                                       double keep, double *work, double factor);
