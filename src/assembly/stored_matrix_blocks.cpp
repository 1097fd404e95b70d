/*
 * Combines the value blocks of a matrix file into the caller's arrays as weighted sums, entry by
 * entry. The accumulators draw entries from StoredBlock, which delivers a value, its paired value
 * and the member code that selects the weight. File positions carry over from one block to the
 * next, so blocks must be taken in the order they were written. With Phi_option on, the code file
 * is shared state too: some calls open it, and a later call may go on reading it and close it.
 * Without Phi_option the codes are 0.
 */
#include "assembly/stored_matrix_blocks.h"

#include <algorithm>
#include <cstdint>

#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "input/calculation.h"

_FFILE *ffile_ce_matrix_members = nullptr;

// AC is tested before TRANSIENT, so dielectric 3 gives true in an AC run but false in a purely
// transient one.
bool displacement_of_A_entries() {
  if (calculation.ac_type4 != 0 || calculation.electro_static != 0) return false;
  if (calculation.AC != 0) {
    const int kind = calculation.dielectric;
    return kind >= 1 && kind <= 6;
  }
  return calculation.TRANSIENT != 0 && (calculation.dielectric == 1 || calculation.dielectric == 2);
}

// Entries of one stored block: the value w, with pairs also the paired value
// x, and the member code m (0 when no codes are read). Blocks of single
// values without codes are read a piece at a time into the work buffer;
// otherwise each entry is read value by value.
namespace {
// One object serves one block, and the caller takes all n entries: the buffered path reads ahead,
// so stopping early would leave the file beyond the last entry used. The work array must hold
// piece doubles, and at least one, because the value-by-value path also reads through its first
// element.
class StoredBlock {
 public:
  StoredBlock(_FFILE *file, int n, int piece, double *work, bool pairs, bool codes)
      : file_(file), left_(n), piece_(std::max(piece, 1)), work_(work), pairs_(pairs), codes_(codes) {}

  void next(double &w, double &x, int &m) {
    if (!pairs_ && !codes_) {
      if (at_ == filled_) {
        // The last piece is cut to what the block still holds, so that the next block stays
        // unread: n = 10 with piece = 4 reads 4, 4 and 2 values.
        int count = std::min(piece_, left_);
        read(work_, sizeof(double), count, file_);
        filled_ = count;
        at_ = 0;
        left_ -= count;
      }
      w = work_[at_++];
      // Without pairs the second value equals the first, so callers may use x in either case.
      x = w;
      m = 0;
      return;
    }
    read(work_, sizeof(double), 1, file_);
    w = work_[0];
    x = w;
    if (pairs_) read(&x, sizeof(double), 1, file_);
    m = 0;
    if (codes_) {
      int32_t code = 0;
      read(&code, sizeof(code), 1, ffile_ce_matrix_members);
      m = code;
    }
  }

 private:
  static void read(void *data, unsigned long size, int count, _FFILE *file) {
    // A return of 0 counts as a short read and ends the run, since a partly summed matrix would be
    // useless.
    if (blocked_read(data, size, static_cast<unsigned long>(count), file) == 0) {
      error_message("**** Error: file %s ends before the stored matrix is complete ****\n", file->name);
      EXIT(1);
    }
  }
  _FFILE *file_;
  // Entries not yet fetched from the file; only the buffered path counts them down.
  int left_;
  int piece_;
  double *work_;
  bool pairs_;
  bool codes_;
  // Equal fill and read positions mean an empty buffer, so the first call of next fetches a piece.
  int filled_ = 0;
  int at_ = 0;
};
}  // namespace

_FFILE *ce_matrix_members_file() {
  if (ffile_ce_matrix_members == nullptr) ffile_ce_matrix_members = ffile_create(name_ce_matrix_members, FFILE_BINARY);
  return ffile_ce_matrix_members;
}

static void open_member_codes() {
  if (!Phi_option) return;
  ffile_open(ce_matrix_members_file(), "r");
}

static void close_member_codes() {
  if (Phi_option) ffile_close(ffile_ce_matrix_members);
}

static bool read_codes() {
  if (!Phi_option) return false;
  ce_matrix_members_file();
  return true;
}

void load_and_add_data_from_file(_FFILE *file, int n, int piece, double *dst, double keep, double *work,
                                 double factor, int twice) {
  open_member_codes();
  double w, x;
  int m;
  StoredBlock first(file, n, piece, work, false, read_codes());
  for (int i = 0; i < n; ++i) {
    first.next(w, x, m);
    // With factor 4, keep 0.5, dst 10 and w 2, code 1 gives 5 + 0.5, code 2 gives 5 + 2 and other
    // codes give 5 + 8.
    double s = m == 1 ? 1.0 / factor : (m == 2 ? 1.0 : factor);
    dst[i] = keep * dst[i] + s * w;
  }
  if (!twice) return;
  if (calculation.dielectric) {
    // The codes of this block follow those of the first. Entries with code 0 add nothing but are
    // still read, which keeps values and codes in step.
    StoredBlock second(file, n, piece, work, false, read_codes());
    for (int i = 0; i < n; ++i) {
      second.next(w, x, m);
      if (m == 1)
        dst[i] += w;
      else if (m == 2)
        dst[i] += factor * w;
      else if (m == MEMBER_RATE_OF_RATE)
        dst[i] += factor * factor * w;
    }
  }
  close_member_codes();
}

void load_and_add_data_from_file_for_dielectric_conductivity(_FFILE *file, int n, int piece, double *A, double *B,
                                                             double keep, double *work, double factor, int flag) {
  open_member_codes();
  double w, x;
  int m;
  // The conductivity block of an asymmetric system is stored as pairs for
  // both forms; the left-hand form (flag not 0) takes the lower values.
  StoredBlock first(file, n, piece, work, true, read_codes());
  for (int i = 0; i < n; ++i) {
    first.next(w, x, m);
    double y = flag == 0 ? x : w;
    // Scaling comes before the choice by code, so an entry that adds nothing, such as code 1 with
    // flag 0, is still multiplied by keep.
    A[i] *= keep;
    B[i] *= keep;
    if (m == 2) {
      A[i] += w;
      B[i] += y;
    } else if (m == 1) {
      if (flag) {
        A[i] += w / factor;
        B[i] += w / factor;
      }
    } else {
      A[i] += factor * w;
      B[i] += factor * y;
    }
  }
  if (flag == 0) return;
  // Past the block of pairs that the right-hand form reads.
  if (n > 0 && blocked_fseek(file, 16ul * static_cast<unsigned long>(n), SEEK_CUR) != 0) {
    error_message("**** Error in blocked_fseek: file %s ****\n", file->name);
    EXIT(1);
  }
  // The skip above moves the value file only. The asymmetric block passed over is written without
  // member codes, so the next codes already belong to the permittivity block.
  if (calculation.dielectric) {
    StoredBlock second(file, n, piece, work, true, read_codes());
    for (int i = 0; i < n; ++i) {
      second.next(w, x, m);
      if (m == 1) {
        A[i] += w;
        B[i] += x;
      } else if (m == 2) {
        A[i] += factor * w;
        // Form 1 gives the lower value to both arrays for code 2; other forms use the pair.
        B[i] += factor * (calculation.dielectric == 1 ? w : x);
      } else if (m == MEMBER_RATE_OF_RATE) {
        A[i] += factor * factor * w;
        B[i] += factor * factor * x;
      }
    }
  }
  if (calculation.dielectric == 2) {
    StoredBlock third(file, n, piece, work, true, read_codes());
    for (int i = 0; i < n; ++i) {
      third.next(w, x, m);
      if (m == 1 || m == 2) {
        A[i] += factor * w;
        B[i] += factor * x;
      }
    }
  }
  close_member_codes();
}

// The unnamed argument is the keep factor, which has no effect here. The code file must already be
// open when Phi_option is on, and it is closed at the end even when no dielectric block is read.
void load_and_add_data_from_file_for_dielectric_matrix(_FFILE *file, int n, int piece, double *A, double *B, double,
                                                       double *work, double factor) {
  if (calculation.dielectric) {
    double w, x;
    int m;
    StoredBlock first(file, n, piece, work, B != nullptr, read_codes());
    for (int i = 0; i < n; ++i) {
      first.next(w, x, m);
      if (m == 1) {
        A[i] += w;
        if (B) B[i] += x;
      } else if (m == 2) {
        A[i] += factor * w;
        if (B) B[i] += factor * (calculation.dielectric == 1 ? w : x);
      } else if (m == MEMBER_RATE_OF_RATE) {
        A[i] += factor * factor * w;
        if (B) B[i] += factor * factor * x;
      }
    }
    if (calculation.dielectric == 2) {
      StoredBlock second(file, n, piece, work, B != nullptr, read_codes());
      for (int i = 0; i < n; ++i) {
        second.next(w, x, m);
        if (m == 1) {
          // Code 1 is subtracted here, whereas the conductivity accumulator adds it in its third
          // block; code 2 is added in both.
          A[i] -= factor * w;
          if (B) B[i] -= factor * x;
        } else if (m == 2) {
          A[i] += factor * w;
          if (B) B[i] += factor * x;
        }
      }
    }
  }
  close_member_codes();
}

void load_and_add_data_from_file_for_asymmetric_matrix(_FFILE *file, int n, int piece, double *A, double *B,
                                                       double keep, double *work, double factor) {
  double w, x;
  int m;
  // Single values without codes take the buffered path, and the member-code file does not move.
  StoredBlock block(file, n, piece, work, false, false);
  for (int i = 0; i < n; ++i) {
    block.next(w, x, m);
    A[i] = keep * A[i] + factor * w;
    B[i] = keep * B[i] + factor * w;
  }
}
