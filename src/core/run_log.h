// The shared run log "/tmp/kav.log": one START line when a run starts and one
// END line when it ends normally. Appends are serialised by an advisory lock
// on the log's own descriptor, which the system releases when a holder ends.
// A log that cannot be opened (the START line tries twice) stops the run with
// "error of opening kav.log file in <path>!".
#pragma once

void start_log_file();
void end_log_file();
// The lock guarding one append (kept for the callers of the locking calls).
int initializeLockProcess(const char *key_name, int unused);
int lockProcess();
int unLockProcess();
int releaseLockProcess();
void getPathForLog(char *buffer, int, int);
void getPath(char *buffer, int, int);
void getUsername(char *buffer, int);
void getUser(char *buffer, int);
// Runs a command and takes the first line of its output; "unknown" and 1 when
// it cannot be started.
int system_command(const char *command, char *output);
// Directory of the log; tests point it elsewhere.
extern char log_directory[200];
