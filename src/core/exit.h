// Orderly stop of the run: every end, normal or after an error, passes here.
#pragma once

// Writes the error number (code != 0) to standard error and the check file,
// then "job is finished" to standard output.
void clearProcessManagement(int code);
// Stops the run: clearProcessManagement(code), closes the control input, the
// check file and the allocation-trace file, ends the process with the code.
[[noreturn]] void EXIT(int code);
[[noreturn]] void EXIT_WITH_DETAILED_MESSAGE(int code, const char *text);

// Signal handling: SIGTERM, SIGINT, SIGSEGV, SIGABRT and SIGFPE end the run
// with "TERMINATED NO=%d" and status 255.
void setCatchErrorFunctions();
void terminate(int signal_number);
// Descriptor of the check file for the signal handler (-1 when closed).
void set_signal_check_descriptor(int fd);
