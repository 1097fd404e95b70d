/*
 * Ends the run on request or on a signal. EXIT either throws RunStop to a live StopScope or runs
 * finish_stopped_run, which reports, closes files and settles the status, and then calls exit.
 * Signals take a separate path: terminate writes to descriptors registered beforehand and leaves
 * with _exit, so buffered stream data is not flushed. Text gathered by note_error_text is handed
 * to the close_failed service when a run ends with a nonzero code.
 */
#include "core/exit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <omp.h>
#include <string>
#include <unistd.h>

#include "core/files.h"

// The signal handler may only use async-signal-safe calls: it formats its
// messages itself and writes them with write(2), then leaves with _exit.
static volatile sig_atomic_t check_descriptor = -1;

// The file whose content terminate replaces by an error record; -1 means there is none.
static volatile sig_atomic_t json_descriptor = -1;

void set_signal_check_descriptor(int fd) { check_descriptor = fd; }
void set_signal_json_descriptor(int fd) { json_descriptor = fd; }

static size_t format_int(char *out, int value) {
  char digits[16];
  size_t n = 0;
  bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int, whose positive value does not
  // fit in an int.
  unsigned int v = negative ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  size_t len = 0;
  if (negative) out[len++] = '-';
  while (n) out[len++] = digits[--n];
  return len;
}

static size_t append_text(char *out, size_t len, const char *text) {
  while (*text) out[len++] = *text++;
  return len;
}

static void write_all(int fd, const char *buffer, size_t len) {
  while (len > 0) {
    ssize_t w = write(fd, buffer, len);
    // A handler has nowhere to report a failed write, so the rest is dropped.
    if (w <= 0) return;
    buffer += w;
    len -= static_cast<size_t>(w);
  }
}

void terminate(int signal_number) {
  // append_text checks no bounds, so the longest message must fit: the JSON record takes 51
  // characters, up to 11 for the number and 3 to close, 65 in all.
  char line[96];
  size_t len = append_text(line, 0, "TERMINATED NO=");
  len += format_int(line + len, signal_number);
  line[len++] = '\n';
  write_all(STDOUT_FILENO, line, len);
  len = append_text(line, 0, "exception error occured!! no.= -1\n");
  write_all(STDERR_FILENO, line, len);
  int fd = check_descriptor;
  if (fd >= 0) write_all(fd, line, len);
  fd = json_descriptor;
  // Emptying the file first keeps half-written JSON from mixing with the record; a descriptor that
  // cannot seek, such as a pipe, is skipped.
  if (fd >= 0 && lseek(fd, 0, SEEK_SET) == 0 && ftruncate(fd, 0) == 0) {
    len = append_text(line, 0, "{\"ERROR\":{\"EXIT_CODE\":255,\"MESSAGE\":\"TERMINATED NO=");
    len += format_int(line + len, signal_number);
    len = append_text(line, len, "\"}}");
    write_all(fd, line, len);
  }
  write_all(STDOUT_FILENO, "job is finished\n", 16);
  _exit(255);
}

void setCatchErrorFunctions() {
  struct Entry {
    int sig;
    const char *message;
  };
  static const Entry entries[] = {{SIGTERM, "ERROR signal(SIGTERM)"},
                                  {SIGINT, "ERROR signal(SIGINT)"},
                                  {SIGSEGV, "ERROR signal(SIGSEGV)"},
                                  {SIGABRT, "ERROR signal(SIGABRT)"},
                                  {SIGFPE, "ERROR signal(SIGFPE)"}};
  for (const Entry &e : entries) {
    // A handler that cannot be installed is only reported, and the run goes on.
    if (signal(e.sig, terminate) == SIG_ERR) {
      fputs(e.message, stdout);
      fflush(stdout);
    }
  }
}

void clearProcessManagement(int code) {
  if (code != 0) {
    if (stderr) fprintf(stderr, "exception error occured!! no.= %d\n", code);
    if (ffile_check && ffile_check->fp && (ffile_check->state == 1 || ffile_check->state == 2))
      fprintf(ffile_check->fp, "exception error occured!! no.= %d\n", code);
  }
  printf("job is finished\n");
  fflush(stdout);
}

static std::string error_text;
static std::string unconverged_summary;
_STOP_SERVICES stop_services = {nullptr, nullptr};

void note_error_text(const char *text) {
  const size_t keep = 4096;
  try {
    error_text += text;
    // Keeps the newest text: 4000 bytes held plus 200 new ones lose the first 104.
    if (error_text.size() > keep) error_text.erase(0, error_text.size() - keep);
  } catch (...) {
    // Out of memory: the message still reaches standard error and the check file.
  }
}

void report_unconverged_result(const std::string &summary) {
  unconverged_summary = summary;
  if (stop_services.record_failure != nullptr) stop_services.record_failure(EXIT_NOT_CONVERGED, summary);
}

const std::string &unconverged_result() { return unconverged_summary; }

// A count rather than a flag, so scopes can nest; unwinding after a throw lowers it through the
// destructors.
static int stop_scopes = 0;
static bool finishing = false;

StopScope::StopScope() { ++stop_scopes; }
StopScope::~StopScope() { --stop_scopes; }

int finish_stopped_run(int code) {
  static bool stopping = false;
  // Must be set before the service runs: an EXIT inside it would otherwise throw to a live
  // StopScope halfway through the closing.
  finishing = true;  // a stop raised from here on ends the process
  if (code != 0 && !stopping && stop_services.close_failed != nullptr) {
    stopping = true;  // an error while the record is written stops without it
    stop_services.close_failed(code, error_text);
  }
  // Writes its line to the check file, so it has to come before that file is closed.
  clearProcessManagement(code);
  ffile_close(ffile_control_input);
  // The check file's own failed write is said on standard error; a run that
  // would end well ends with status 1 then.
  if (!ffile_close_checked(ffile_check) && code == 0) code = 1;
  // Withdraws the descriptor once the file is closed; the system may give the same number to
  // another file, and a late signal would write there.
  if (ffile_check == nullptr || ffile_check->state == 0) set_signal_check_descriptor(-1);
  ffile_close(&ffile_alloc_out);
  return code;
}

[[noreturn]] static void stop(int code, const char *detail) {
  // An exception must not leave an OpenMP parallel region, so a stop raised inside one ends the
  // process directly. The detail text travels only in the exception.
  if (stop_scopes > 0 && !finishing && !omp_in_parallel()) throw RunStop{code, detail != nullptr ? detail : ""};
  exit(finish_stopped_run(code));
}

void EXIT(int code) { stop(code, nullptr); }

void EXIT_WITH_DETAILED_MESSAGE(int code, const char *text) { stop(code, text); }
