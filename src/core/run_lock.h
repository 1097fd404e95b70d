// One run per run directory: an advisory lock on the lock file "quorvane.lock"
// in the run directory, held for the whole run and released by the system
// when the process ends in any way.
#pragma once

// The lock file's name inside the run directory.
extern const char *const name_run_lock;

// Takes the lock before any file of the run directory is written. When
// another run holds it, or the lock file cannot be opened, the run stops with
// a message naming the directory (status 1) and touches nothing else there.
void lock_run_directory();
