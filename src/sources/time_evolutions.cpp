/*
 * Keeps the one global table of time functions, which grows an entry at a time and is searched by
 * id or by co-simulator channel. The look-ups hand out pointers to the entries, not copies, so
 * scaling an entry changes it for every holder, and clearing the table leaves earlier pointers
 * dangling. An entry's type says which member of its union is live, and both scaling and clearing
 * branch on it.
 */
#include "sources/time_evolutions.h"

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"

_TIME_EVOLUTIONS time_evolutions = {0, nullptr, 0, 0};

_TIME_EVOLUTION *allocate_time_evolution() {
  if (time_evolutions.data == nullptr) time_evolutions.count = 0;
  auto *entry = CALLOC_T<_TIME_EVOLUTION>(1, "data");
  if (time_evolutions.count == 0) {
    time_evolutions.data = CALLOC_T<_TIME_EVOLUTION *>(1, "data");
  } else {
    // Only the array of pointers is reallocated, not the entries, so a pointer returned earlier
    // stays valid as the table grows.
    time_evolutions.data = static_cast<_TIME_EVOLUTION **>(
        REALLOC(time_evolutions.data, sizeof(_TIME_EVOLUTION *) * (time_evolutions.count + 1UL),
                "time_evolutions.data"));
  }
  time_evolutions.data[time_evolutions.count++] = entry;
  return entry;
}

_TIME_EVOLUTION *time_evolution_pointer(int id) {
  if (id == 0) return nullptr;
  for (int i = 0; i < time_evolutions.count; ++i)
    if (time_evolutions.data[i]->time_id == id) return time_evolutions.data[i];
  error_message("**** Time Evolution ID %d is not found. *******\n", id);
  EXIT(1);
}

_TIME_EVOLUTION *get_PSIM_time_evolution(int psim_id) {
  if (psim_id == 0) return nullptr;
  for (int i = 0; i < time_evolutions.count; ++i) {
    _TIME_EVOLUTION *e = time_evolutions.data[i];
    if (e->type == TIME_EVOLUTION_PSIM && e->form.psim && e->form.psim->psim_id == psim_id) return e;
  }
  return nullptr;
}

void scale_time_evolution(_TIME_EVOLUTION *e, double factor) {
  if (e == nullptr) return;
  // The AC range check reads the amplitude while time stepping evaluates the coefficients or table
  // values, so both are scaled: with factor 2, an amplitude and C4 of 3 both become 6.
  e->amplitude *= factor;
  if (e->type == TIME_EVOLUTION_WAVE_FORM && e->form.wave_form) {
    _WAVE_FORM *w = e->form.wave_form;
    w->C0 *= factor;
    w->C1 *= factor;
    w->C2 *= factor;
    w->C3 *= factor;
    w->C4 *= factor;
    w->C5 *= factor;
    w->C6 *= factor;
  } else if (e->type == TIME_EVOLUTION_TABLE && e->form.time_table) {
    _TIME_TABLE *table = e->form.time_table;
    for (int i = 0; i < table->n; ++i) table->value[i] *= factor;
  }
}

void clear_time_evolutions() {
  for (int i = 0; i < time_evolutions.count; ++i) {
    _TIME_EVOLUTION *e = time_evolutions.data[i];
    switch (e->type) {
      case TIME_EVOLUTION_WAVE_FORM:
        FREE(&e->form.wave_form, "wave_form");
        break;
      case TIME_EVOLUTION_TABLE:
        // The two arrays can be reached only through the table record, so they are released before
        // it.
        if (e->form.time_table) {
          FREE(&e->form.time_table->time, "time_table.time");
          FREE(&e->form.time_table->value, "time_table.value");
        }
        FREE(&e->form.time_table, "time_table");
        break;
      case TIME_EVOLUTION_PSIM:
        FREE(&e->form.psim, "psim");
        break;
      default:  // records owned by the motion and expression code
        break;
    }
    FREE(&e, "data");
  }
  FREE(&time_evolutions.data, "time_evolutions.data");
  time_evolutions = {0, nullptr, 0, 0};
  reset_time_variation_reader();
}
