#include "core/run_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exit.h"
#include "core/files.h"

const char *const name_run_lock = "quorvane.lock";

// Kept open (and so locked) until the process ends; never removed, so that a
// later run locks the same file that a waiting or running one holds.
static int lock_descriptor = -1;

void lock_run_directory() {
  if (lock_descriptor >= 0) close(lock_descriptor);
  lock_descriptor = -1;
  const std::string path = path_in_run_directory(name_run_lock);
  const char *directory = (run_directory != nullptr && run_directory[0] != '\0') ? run_directory : "./";
  // No symbolic link is followed and nothing blocks on a special file of that
  // name; only a regular file is taken as the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const char *reason = fd < 0 ? strerror(errno) : "not a regular file";
    if (fd >= 0) close(fd);
    error_message("**** lock file %s of the run directory %s cannot be opened: %s. Job stops. ****\n", path.c_str(),
                  directory, reason);
    EXIT(1);
  }
  int result;
  while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const bool busy = errno == EWOULDBLOCK;
    const char *reason = strerror(errno);
    close(fd);
    if (busy)
      error_message("**** another run is using the run directory %s (lock file %s). Job stops. ****\n", directory,
                    path.c_str());
    else
      error_message("**** lock file %s of the run directory %s cannot be locked: %s. Job stops. ****\n",
                    path.c_str(), directory, reason);
    EXIT(1);
  }
  lock_descriptor = fd;
}
