// The table of field sources read from the SOURCE section.
#pragma once

struct _FIELD_SOURCE;
struct _FIELD_SOURCES {
  int n;                    // number of sources
  _FIELD_SOURCE **sources;  // the entries
  int has_coil;             // a COIL was read
  int has_meshed_coil;
};
extern _FIELD_SOURCES field_sources;
void clear_field_sources();
