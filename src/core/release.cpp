/*
 * Holds the release record and turns the current local time into terminated date text in the
 * caller's buffer.
 */
#include "core/release.h"

#include <cstring>
#include <ctime>

const _RELEASE exec_release = {"QUORVANE", "12.0", 19, "July 26, 2022"};

void asc_date_and_time(char *buffer) {
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  char text[64];
  asctime_r(&parts, text);
  size_t len = strnlen(text, 25);
  memcpy(buffer, text, len);
  buffer[len] = '\0';
}
