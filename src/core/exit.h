// Orderly stop of the run: every end, normal or after an error, passes here.
//
// Where a fault is found its message is written (standard error and the check
// file, error_message) and EXIT is called with the exit code. Inside a run
// (while a StopScope lives: run/run_control) EXIT raises the one stop type,
// RunStop; the top of the run catches it, finishes the stopped run and ends
// the process with its code. Outside a run, and inside a parallel team that
// no stop may leave, EXIT finishes the stopped run and ends the process
// itself. Either way the same lines are printed and the same files closed.
#pragma once
#include <string>

struct RunStop {
  int code;            // the exit code of the process
  std::string detail;  // what the caller added (EXIT_WITH_DETAILED_MESSAGE); not printed
};

// While one lives, EXIT raises RunStop instead of ending the process.
class StopScope {
 public:
  StopScope();
  ~StopScope();
  StopScope(const StopScope &) = delete;
  StopScope &operator=(const StopScope &) = delete;
};

// Writes the error number (code != 0) to standard error and the check file,
// then "job is finished" to standard output.
void clearProcessManagement(int code);
// What every stop does before the process ends: clearProcessManagement(code),
// closes the control input, the check file and the allocation-trace file.
// Returns the code.
int finish_stopped_run(int code);
// Stops the run with the code (see above).
[[noreturn]] void EXIT(int code);
[[noreturn]] void EXIT_WITH_DETAILED_MESSAGE(int code, const char *text);

// Signal handling: SIGTERM, SIGINT, SIGSEGV, SIGABRT and SIGFPE end the run
// with "TERMINATED NO=%d" and status 255.
void setCatchErrorFunctions();
void terminate(int signal_number);
// Descriptor of the check file for the signal handler (-1 when closed).
void set_signal_check_descriptor(int fd);
