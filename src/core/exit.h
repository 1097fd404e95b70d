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

// What a stop writes beyond its lines: the failure record of "output.json".
// The JSON document (json/tarn_json, install_failure_record) fills the table; while
// an entry is null there is no document to write to.
struct _STOP_SERVICES {
  // Writes "output.json", when it is still open, as the failure record alone.
  void (*close_failed)(int code, const std::string &message);
  // Puts the failure record into the JSON document.
  void (*record_failure)(int code, const std::string &message);
};
extern _STOP_SERVICES stop_services;

// Writes the error number (code != 0) to standard error and the check file,
// then "job is finished" to standard output.
void clearProcessManagement(int code);
// What every stop does before the process ends: for a code other than 0
// writes "output.json" (when it is still open) as the failure record alone,
// then clearProcessManagement(code), closes the control input, the check file
// and the allocation-trace file. Returns the code. A stop raised while it
// runs ends the process at once.
int finish_stopped_run(int code);
// Stops the run with the code (see above).
[[noreturn]] void EXIT(int code);
[[noreturn]] void EXIT_WITH_DETAILED_MESSAGE(int code, const char *text);

// Keeps the text of an error message (the last few kilobytes of them) for the
// failure record that an error stop writes to "output.json".
void note_error_text(const char *text);

// The exit status of a run that wrote its results although a solve in it did
// not converge.
constexpr int EXIT_NOT_CONVERGED = 3;
// Records that the run's results are not converged. The run goes on; the
// summary becomes the failure record of "output.json" at once (the document
// is written before the run ends), and the run ends with the summary on
// standard error and the status EXIT_NOT_CONVERGED.
void report_unconverged_result(const std::string &summary);
// The summary last reported, empty while every result converged.
const std::string &unconverged_result();

// Signal handling: SIGTERM, SIGINT, SIGSEGV, SIGABRT and SIGFPE end the run
// with "TERMINATED NO=%d" and status 255.
void setCatchErrorFunctions();
void terminate(int signal_number);
// Descriptor of the check file for the signal handler (-1 when closed).
void set_signal_check_descriptor(int fd);
// Descriptor of "output.json" while its document is unwritten (-1 else): a
// signal writes the failure record there.
void set_signal_json_descriptor(int fd);
