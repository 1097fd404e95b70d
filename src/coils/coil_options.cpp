// Options of the coil kernels and their once-only notes.
#include <cstdio>

#include "coils/kernel_core.h"
#include "coils/coil_kernels.h"
#include "core/files.h"

int integral_method = 0;
double LINE_APP_LIMIT = 1000.0;
double EPS_k2 = 1e-6;

std::atomic<int> note_GCE_converted{0}, note_GCE2_converted{0}, note_ARC_converted{0},
    note_LOOP_converted{0};

static bool writable(const _FFILE *f) { return f && f->fp && f->state == FFILE_WRITING; }

void coil_kernel_note(std::atomic<int> &flag, const char *text) {
  // The relaxed load keeps repeated calls cheap; the exchange then decides, so that of several
  // threads arriving together only the one that gets 0 back writes the text, once to each of the
  // two files that is open for writing.
  if (flag.load(std::memory_order_relaxed) != 0) return;
  if (flag.exchange(1) != 0) return;
  if (writable(ffile_print_out)) {
    fputs(text, ffile_print_out->fp);
    fflush(ffile_print_out->fp);
  }
  if (writable(ffile_check)) {
    fputs(text, ffile_check->fp);
    fflush(ffile_check->fp);
  }
}
