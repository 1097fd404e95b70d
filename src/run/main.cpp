#include <malloc.h>

#include "run/run_control.h"

int main(int argc, char **argv) {
  // Memory freed between phases stays with the process and is handed out
  // again: a run touches each page about once instead of receiving fresh
  // pages (one fault each) for every large array, and faults are serial work
  // that no thread count shortens. Arrays of 32 MB and more still come from
  // and go back to the system.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 16 << 20);
  return run_quorvane(argc, argv);
}
