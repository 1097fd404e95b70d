/*
 * Opens the run's output files at the start and finishes them with a table of phase times.
 * open_files() has to come before the phases print anything, and close_files() after the last
 * phase, since it adds up the times that the phases left in global variables. Both functions share
 * the start and end time texts.
 */
#include "run/run_files.h"

#include <cstdio>

#include "core/exit.h"
#include "core/files.h"
#include "core/release.h"
#include "core/run_log.h"
#include "json/tarn_json.h"
#include "run/run_control.h"

void open_files() {
  asc_date_and_time(start_time);
  // The end time stays empty until close_files() fills it.
  end_time[0] = '\0';
  ffile_set();
  ffile_open(ffile_print_out, "w");
  ffile_open(ffile::print_json, "w");
  // The descriptor is taken from the open stream, so the JSON file must be opened first.
  set_signal_json_descriptor(fileno(ffile::print_json->fp));
  initTarnJson();
  install_failure_record();
  open_check_file();
  print_title(ffile_print_out->fp, start_time);
  // Pushes the banner out of the stream buffer at once, so it can be read while the run is still
  // working.
  fflush(ffile_print_out->fp);
  start_log_file();
}

void close_files() {
  FILE *out = ffile_print_out->fp;
  fflush(out);
  asc_date_and_time(end_time);
  // Phases of 1.0, 0.5, 0.0, 2.0 and 0.5 seconds give a total of 4.0.
  double total_u = utime_pre_processing + utime_make_system_matrices + utime_pre_conditioning +
                   utime_solve_equation + utime_post_processing;
  // CPU_timer() stores 0 as system time, so the phases it times show 0.0 in the second column.
  double total_s = stime_pre_processing + stime_make_system_matrices + stime_pre_conditioning +
                   stime_solve_equation + stime_post_processing;
  fprintf(out, "*************************************************************************************************\n");
  fprintf(out, "*                                                                                               *\n");
  fprintf(out, "*                     CPU Times                               second                            *\n");
  fprintf(out, "*                      TOTAL                            %10.1f : %10.1f                 *\n", total_u, total_s);
  fprintf(out, "*                      Input, Pre-processing            %10.1f : %10.1f                 *\n",
          utime_pre_processing, stime_pre_processing);
  fprintf(out, "*                      Matrix making                    %10.1f : %10.1f                 *\n",
          utime_make_system_matrices, stime_make_system_matrices);
  fprintf(out, "*                      Pre-conditioning                 %10.1f : %10.1f                 *\n",
          utime_pre_conditioning, stime_pre_conditioning);
  fprintf(out, "*                      Equation solving                 %10.1f : %10.1f                 *\n",
          utime_solve_equation, stime_solve_equation);
  fprintf(out, "*                      Post-processing                  %10.1f : %10.1f                 *\n",
          utime_post_processing, stime_post_processing);
  fprintf(out, "*                                                                                               *\n");
  fprintf(out, "*************************************************************************************************\n\n");
  fprintf(out, "                               **********  Start Time  **********\n\n");
  fprintf(out, "                                   %s\n", start_time);
  fprintf(out, "                               **********  End  Time  **********\n\n");
  fprintf(out, "                                   %s", end_time);
  // Comes after the last line of the table and before clear_files(), so the check covers the table
  // as well.
  ffile_check_writes();
  end_log_file();
  clear_files();
}
