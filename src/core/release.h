// The program's release record (printed in the banner, the check file and the
// run log) and the local date text of the start and end lines.
#pragma once

struct _RELEASE {
  char name[12];
  char release[12];
  int build;
  char date[20];
};
extern const _RELEASE exec_release;

// Local date and time as asctime text with its newline (buffer >= 26).
void asc_date_and_time(char *buffer);
