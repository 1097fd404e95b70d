// Routines with column-major style arguments (every argument by address,
// 1-based column numbers, row heads 0-based with the diagonal at head +
// count): the symmetric product and the slot-form incomplete-Cholesky
// substitution, on one block of rows or on a block followed by further rows
// held in separate arrays, and the print routines of such solver code.
#pragma once

// Y = A X for the symmetric matrix stored as its lower triangle by rows.
void dprodm_(const int *N, const int *IA, const int *NC, const int *JA, const double *A, const double *X, double *Y);
// The same over N + N2 rows; row N + r takes positions IA2(r) .. IA2(r) +
// NC2(r) of one sequence with the first rows, element k - IOFF of A2 and JA2.
void dprod2_(const int *N, const int *IOFF, const int *IA, const int *NC, const int *JA, const double *A,
             const int *N2, const int *unused, const int *IA2, const int *NC2, const int *JA2, const double *A2,
             const double *X, double *Y);
// Z = M^-1 B with the factor in slot form F: t_ij on the lower positions,
// the reciprocal pivot 1/d_i in each row's diagonal slot.
void icsolv_(const int *N, const int *IA, const int *JA, const int *NC, const double *F, const double *B, double *Z);
void icsol2_(const int *N, const int *IOFF, const int *IA, const int *JA, const int *NC, const double *F,
             const int *N2, const int *unused, const int *IA2, const int *JA2, const int *NC2, const double *F2,
             const double *B, double *Z);

// Headings of an iteration table (check and print-out files).
void ciccg_write1_();
// The line "     %5d  %12.5e\n": to the check file; to the print-out file (flushed).
void cwrite2_(const int *i, const double *e);
void cwrite3_(const int *i, const double *e);
// The final messages with the line, to the check file.
void ciccg_write4_(const int *i, const double *e);
void ciccg_write5_(const int *i, const double *e);
