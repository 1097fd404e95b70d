// The result file "temperature": the element temperatures of a run with the
// adiabatic temperature rise, one row per step, read back by
// post-processing in place of the temperature input.
#pragma once

struct _FFILE;

// Mode 1: creates the file and writes its head (row count, element list) and
// the row of the present time; any other mode opens it for reading.
_FFILE *open_temperature_file(int mode);
void write_header_in_temperature_file();
// Appends the row of the present time of the time controls.
void write_temperature_file();
void close_temperature_file();
// Reads the file back as element data and links the elements of the current
// mesh to it.
void read_temperature_file_for_post_processing();
