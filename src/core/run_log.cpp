/*
 * Writes the START and END lines, each as one complete cycle: open the log, take an exclusive
 * flock, write the formatted line, unlock and close. log_descriptor links these steps and is -1
 * outside a cycle, in which case lockProcess and unLockProcess return 0 without locking. A failure
 * to open or lock stops the run, while a failed write only leaves a warning in the check file.
 */
#include "core/run_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exit.h"
#include "core/files.h"
#include "core/release.h"

char log_directory[200] = "/tmp/";
static const char *const log_name = "kav.log";
static int log_descriptor = -1;

void getPathForLog(char *buffer, int, int) { strcpy(buffer, log_directory); }
void getPath(char *buffer, int a, int b) { getPathForLog(buffer, a, b); }

// The user name comes from the password database of the effective user.
void getUsername(char *buffer, int) {
  struct passwd entry;
  struct passwd *result = nullptr;
  char scratch[4096];
  // getpwuid_r places the strings in scratch, so the name is copied out before returning; at most
  // 255 bytes are taken, and the caller's buffer needs 256.
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof(scratch), &result) == 0 && result && result->pw_name &&
      result->pw_name[0]) {
    size_t len = strnlen(result->pw_name, 255);
    memcpy(buffer, result->pw_name, len);
    buffer[len] = '\0';
  } else {
    strcpy(buffer, "unknown");
  }
}
void getUser(char *buffer, int n) { getUsername(buffer, n); }

int system_command(const char *command, char *output) {
  FILE *pipe = popen(command, "r");
  if (pipe == nullptr) {
    strcpy(output, "unknown");
    return 1;
  }
  char line[4096] = "";
  if (fgets(line, sizeof(line), pipe) == nullptr) line[0] = '\0';
  pclose(pipe);
  line[strcspn(line, "\r\n")] = '\0';
  // Cuts the text so that an output buffer of 256 bytes is enough; a command that starts but
  // prints nothing gives an empty string and 0.
  line[255] = '\0';
  memcpy(output, line, strlen(line) + 1);
  return 0;
}

int initializeLockProcess(const char *, int) { return 1; }

int lockProcess() {
  if (log_descriptor < 0) return 0;
  // A signal may interrupt the blocking wait with EINTR, which is no failure, so the lock is asked
  // for again.
  while (flock(log_descriptor, LOCK_EX) != 0) {
    if (errno != EINTR) {
      note_error_text("Failed to lockProcess ! (ERC1000)\n");
      if (stderr) fputs("Failed to lockProcess ! (ERC1000)\n", stderr);
      EXIT(1);
    }
  }
  return 1;
}

int unLockProcess() {
  if (log_descriptor < 0) return 0;
  if (flock(log_descriptor, LOCK_UN) != 0) {
    note_error_text("Failed to unlockProcess ! (ERC1001)\n");
    if (stderr) fputs("Failed to unlockProcess ! (ERC1001)\n", stderr);
    EXIT(1);
  }
  return 1;
}

int releaseLockProcess() { return 1; }

// Opens the log for appending without following a symbolic link. A log this
// run creates is made readable and writable for every user; an existing
// log's permissions are left as its owner set them.
static int open_log() {
  // O_EXCL makes success mean that this run created the file, so the fchmod, needed because the
  // umask can narrow the 0666 given here, does not touch an existing log.
  int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    fchmod(fd, 0666);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return open(log_path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

// A log that cannot be opened (a START line gets a second try) stops the run.
static void open_log_or_stop(bool second_try) {
  snprintf(log_path, sizeof(log_path), "%s%s", log_directory, log_name);
  log_descriptor = open_log();
  if (log_descriptor < 0 && second_try) {
    snprintf(log_path, sizeof(log_path), "%s%s", log_directory, log_name);
    log_descriptor = open_log();
  }
  if (log_descriptor < 0) {
    error_message("error of opening kav.log file in %s!\n", log_path);
    EXIT(1);
  }
}

static void append_line(const char *tag, const char *time_text, bool second_try) {
  open_log_or_stop(second_try);
  initializeLockProcess("QUORVANE_LOG", 69);
  lockProcess();
  char user[256];
  getUsername(user, 0);
  char when[26];
  snprintf(when, sizeof(when), "%s", time_text);
  when[strcspn(when, "\n")] = '\0';
  char line[700];
  int len = snprintf(line, sizeof(line), "%s@%s[%s][%s r%s.%d  %s]\n", tag, when, user, exec_release.name,
                     exec_release.release, exec_release.build, exec_release.date);
  // snprintf returns the length the full text would have had, so for a cut line the count must
  // come down to the 699 characters held, or write would read past the array.
  if (len > static_cast<int>(sizeof(line)) - 1) len = static_cast<int>(sizeof(line)) - 1;
  if (write(log_descriptor, line, static_cast<size_t>(len)) != len && check_file_open())
    fprintf(ffile_check->fp, "**** warning: run log %s cannot be written: %s\n", log_path, strerror(errno));
  unLockProcess();
  close(log_descriptor);
  log_descriptor = -1;
}

void start_log_file() { append_line("START", start_time, true); }

void end_log_file() {
  if (end_time[0] == '\0') asc_date_and_time(end_time);
  append_line("END", end_time, false);
}
