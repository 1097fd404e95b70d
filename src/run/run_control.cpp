#include "run/run_control.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "analysis/solve_equation.h"
#include "core/bit_array.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/run_lock.h"
#include "elements/gauss.h"
#include "input/control_input.h"
#include "json/tarn_json.h"
#include "run/phases.h"
#include "run/read_control_input.h"
#include "run/source_checks.h"
#include "run/run_files.h"
#include "run/run_requests.h"
#include "sources/field_sources.h"

double utime_pre_processing = 0, stime_pre_processing = 0;
double utime_make_system_matrices = 0, stime_make_system_matrices = 0;
double utime_pre_conditioning = 0, stime_pre_conditioning = 0;
double utime_solve_equation = 0, stime_solve_equation = 0;
double utime_post_processing = 0, stime_post_processing = 0;

static double timer_previous = 0;

void CPU_timer(double *utime, double *stime) {
  // A monotonic clock to the microsecond: phases of a small run take
  // fractions of a second, and a calendar clock may be set back during a run.
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  *utime = now - timer_previous;
  *stime = 0;
  timer_previous = now;
}

void initiallize_global_quantities() {
  clear_field_sources();
  INT_BIT_SIZE = int_bit_size();
}

static const char usage_text[] =
    "usage: quorvane [-d RUNDIR/] [-f CONTROL_INPUT]\n"
    "  -d RUNDIR/        the run directory, put in front of every file name (default: the current directory)\n"
    "  -f CONTROL_INPUT  the control input file in the run directory (default: input)\n"
    "  -h, --help        print this text and stop\n";

[[noreturn]] static void usage_stop(const char *problem, const char *argument) {
  if (problem != nullptr) fprintf(stderr, "quorvane: %s: %s\n", problem, argument);
  fputs(usage_text, problem != nullptr ? stderr : stdout);
  exit(problem != nullptr ? 2 : 0);
}

// The note for the check file when the run directory was completed.
static std::string run_directory_note;

// A run directory named without its closing "/" that exists as a directory
// would make file names beside it; the run uses the directory itself.
static void complete_run_directory() {
  static std::string completed;
  run_directory_note.clear();
  if (run_directory == nullptr || run_directory[0] == '\0') return;
  const std::string given = run_directory;
  struct stat st;
  if (given.back() == '/' || stat(run_directory, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  completed = given + "/";
  run_directory = completed.data();
  run_directory_note = "**** warning: the run directory \"" + given +
                       "\" is given without its closing \"/\": the run reads and writes its files in \"" + completed +
                       "\" ****\n";
}

void parse_command_line(int argc, char **argv) {
  static const char *const options[] = {"-a", "-m", "-d", "-f", "-b", "-z", "-h"};
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (strcmp(arg, "--help") == 0) usage_stop(nullptr, nullptr);
    int match = -1;
    for (int k = 0; k < 7 && match < 0; ++k)
      if (strncmp(arg, options[k], 2) == 0) match = k;
    if (match < 0) usage_stop("unknown option", arg);
    if (match == 6) usage_stop(nullptr, nullptr);
    if (match == 0 || match == 2 || match == 3) {  // "-a" (its value has no effect), "-d", "-f"
      if (i + 1 >= argc) usage_stop("missing value of the option", arg);
      ++i;
      if (match == 2) run_directory = argv[i];
      if (match == 3) name_control_input = argv[i];
    }
    // "-m", "-b", "-z": no effect.
  }
  complete_run_directory();
}

// Block letters of the short name, ten rows per letter.
static const char *const block_letters[8][10] = {
    {" ###### ", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "## ## ##", "##  ####", " ###### ",
     "      ##"},
    {"##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", " ###### ",
     "        "},
    {" ###### ", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", " ###### ",
     "        "},
    {"####### ", "##    ##", "##    ##", "##    ##", "####### ", "## ##   ", "##  ##  ", "##   ## ", "##    ##",
     "        "},
    {"##    ##", "##    ##", "##    ##", "##    ##", " ##  ## ", " ##  ## ", "  ####  ", "  ####  ", "   ##   ",
     "        "},
    {"   ##   ", "  ####  ", " ##  ## ", "##    ##", "##    ##", "########", "##    ##", "##    ##", "##    ##",
     "        "},
    {"##    ##", "###   ##", "####  ##", "## ## ##", "##  ####", "##   ###", "##    ##", "##    ##", "##    ##",
     "        "},
    {"########", "##      ", "##      ", "##      ", "######  ", "##      ", "##      ", "##      ", "########",
     "        "},
};

static void framed_line(FILE *stream, const char *content) {
  fprintf(stream, "    **%-82.82s** \n", content);
}

void print_title(FILE *stream, const char *start) {
  char border[128];
  snprintf(border, sizeof(border), "    *%s * \n", "Quorvane Quorvane Quorvane Quorvane Quorvane Quorvane Quorvane");
  fprintf(stream, "\n\n");
  fputs(border, stream);
  framed_line(stream, "");
  for (int row = 0; row < 10; ++row) {
    char content[83];
    int len = snprintf(content, sizeof(content), "  ");
    for (int letter = 0; letter < 8; ++letter)
      len += snprintf(content + len, sizeof(content) - static_cast<size_t>(len), "%s%s", block_letters[letter][row],
                      letter < 7 ? "  " : "");
    framed_line(stream, content);
  }
  framed_line(stream, "");
  fputs(border, stream);
  framed_line(stream, "");
  char text[83];
  snprintf(text, sizeof(text), "%18s%s", "", "Quorvane is advanced electro-magnetic analysis system,");
  framed_line(stream, text);
  fprintf(stream, "    ");
  for (int i = 0; i < 86; ++i) fputc('*', stream);
  fprintf(stream, " \n");
  fprintf(stream, "%91s\n", "");
  fprintf(stream, "                        %s r%s.%d %s  %s                                           \n",
          exec_release.name, exec_release.release, exec_release.build, " 64bit", exec_release.date);
  fprintf(stream, "  %s has started at %s \n\n", exec_release.name, start);
}

static void phase_done(const char *line, double *utime, double *stime) {
  CPU_timer(utime, stime);
  fprintf(ffile_check->fp, "%s", line);
  fprintf(ffile_check->fp, "          utime  %10.2f  stime  %10.2f\n", *utime, *stime);
  // A phase whose files did not all reach the disk is not completed.
  ffile_check_writes();
}

namespace {

// The run; returns its exit status (0, or EXIT_NOT_CONVERGED when results
// were written although a solve did not converge).
int run_phases(int argc, char **argv) {
  parse_command_line(argc, argv);
  lock_run_directory();
  setCatchErrorFunctions();
  open_files();
  if (!run_directory_note.empty()) fputs(run_directory_note.c_str(), ffile_check->fp);
  double discard_u, discard_s;
  CPU_timer(&discard_u, &discard_s);
  initiallize_global_quantities();
  read_control_input();
  const RunContext run = run_context();
  ffile_post_set(run.post_data_file);
  refuse_unbuilt_requests();
  check_sources_at_input();
  pre_processing(run.pre_processing());
  phase_done("*******  Pre_processing is completed ********\n", &utime_pre_processing, &stime_pre_processing);
  make_system_matrices(run.system_matrices());
  phase_done("*******  Make_system_matrices is completed ********\n", &utime_make_system_matrices,
             &stime_make_system_matrices);
  solve_equation();
  phase_done("*******  Solve_equation is completed ********\n", &utime_solve_equation, &stime_solve_equation);
  post_processing(run.post_processing());
  phase_done("*******  Post_processing is completed ********\n", &utime_post_processing, &stime_post_processing);
  free_gauss(global_gauss);
  // Results that are written but not converged: said on standard error, the
  // check file and "output.json" (also when post-processing did not write it).
  const int status = unconverged_result().empty() ? 0 : EXIT_NOT_CONVERGED;
  if (status != 0) {
    error_message("**** %s ****\n", unconverged_result().c_str());
    ffile::close(0);
  }
  close_files();
  clearProcessManagement(status);
  return status;
}

}  // namespace

// A stop raised anywhere in the run ends here: the stopped run is finished as
// every stop is (core/exit) and its code becomes the process's exit status.
int run_quorvane(int argc, char **argv) {
  StopScope stops;
  try {
    return run_phases(argc, argv);
  } catch (const RunStop &stop) {
    return finish_stopped_run(stop.code);
  }
}
