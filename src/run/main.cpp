/*
 * Sets up process memory before the run, whose result becomes the exit status.
 */
#include "core/process_memory.h"
#include "run/run_control.h"

int main(int argc, char **argv) {
  set_up_process_memory();
  return run_quorvane(argc, argv);
}
