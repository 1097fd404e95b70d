// The SOURCE section of the control input.
#include <cstring>
#include <string>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/kav_io.h"
#include "core/text_input.h"
#include "input/calculation.h"
#include "sources/field_sources.h"
#include "sources/wave_guide_mode.h"
#include "sources/DC_current.h"
#include "sources/magnet_regions.h"
#include "sources/node_potential_sources.h"
#include "sources/s_def_coil.h"
#include "sources/phi_coil.h"
#include "sources/internal_current.h"
#include "sources/iter_data.h"

// Starts as a refusing function rather than null, so read_coil_source can call it without a test.
// The two pointers below start as null, and read_source_data tests them before use.
void (*coil_data_reader)(_EXTERNAL_FIELD *record) = refuse_coil_element_cards;
void (*circuit_data_reader)() = nullptr;
void (*network_block_reader)() = nullptr;

namespace {

// Writes nothing when no check file is open, so callers need no test of their own.
void section_write_check(const char *text) {
  if (ffile_check && ffile_check->fp) fputs(text, ffile_check->fp);
}

// A keyword whose analysis does not allow it: its message, then the card error.
[[noreturn]] void refuse_for_analysis(const char *message) {
  section_write_check(message);
  card_error(ffile_control_input);
}

// A keyword whose reader the run sequence did not install: a message naming it,
// then the card error.
[[noreturn]] void refuse_not_built(const std::string &keyword) {
  error_message("*** Internal error: no reader of the SOURCE keyword %s was installed. Job stops.\n", keyword.c_str());
  card_error(ffile_control_input);
}

// Reads one COIL card, appends its entry to the source table and then lets the installed reader
// take the element cards. counter supplies the entry's index and moves on by one.
void read_coil_source(int &counter) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int series_no = 0, time_id = 0, no_elements = 0, motion_id = 0, in_rotor = 0, potential = 0, into_meshed = 0;
  KavIO::fromReadLine(
      in, "*COIL   * SERIES_NO  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * POTENTIAL * INTO_MESHED_COIL *\n",
      "%s %d %d %d %d %d %d %d",
      [&] {
        // INTO_MESHED_COIL is not tested here, and POTENTIAL has only a lower bound, because
        // larger values are reduced further down.
        return series_no >= 1 && time_id >= 0 && no_elements >= 1 && motion_id >= 0 && (in_rotor == 0 || in_rotor == 1) &&
               potential >= 0;
      },
      &word, &series_no, &time_id, &no_elements, &motion_id, &in_rotor, &potential, &into_meshed);
  // MOTIN_ID moves the coil only in coil-motion runs; the MOTION section
  // (read after this one) must define it.
  if (motion_id != 0 && calculation.coil_motion != 1) {
    error_message("**** COIL series %d: MOTIN_ID %d moves the coil, but the run moves no coils (MOTION 1 or 4 on the "
                  "analysis-kind card) ****\n",
                  series_no, motion_id);
    card_error(in);
  }
  KavIO::requireCount(in, "NO_ELEMENTS", no_elements);
  // Counts elements over all COIL cards, not cards: two coils of 3 and 5 elements make 8.
  no_COIL += no_elements;
  auto *record = CALLOC_T<_EXTERNAL_FIELD>(1, "external_field");
  record->no_elements = no_elements;
  record->into_meshed_coil = into_meshed;
  record->motion_id = calculation.coil_motion == 1 ? motion_id : 0;
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = SOURCE_COIL;
  s->field.external = record;
  s->SERIES_NO = series_no;
  s->IN_ROTOR = static_cast<unsigned short>(in_rotor);
  s->time_id = time_id;
  // A card value of 0 becomes region 1; other values keep their two low bits, so 2 stays 2, 6
  // becomes 2 and 4 becomes 0.
  record->potential = potential != 0 ? (static_cast<unsigned>(potential) & 3u) : 1u;
  // The value as typed is kept beside the reduced one, since the reduction cannot be undone.
  record->potential_card = potential;
  s->index = counter++;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
  s->sigma_given = 0;
  s->joule_loss = 0.0;
  field_sources.has_coil = 1;
  // Called once the record is filled and linked to its entry, so the reader finds no_elements and
  // the potential region already set. The default reader ends in the card error.
  coil_data_reader(record);
  // Only the low two bits of POTENTIAL name the region; a larger value is
  // most likely a typing error, so the region it falls on is said (after
  // the coil's cards, which the check file echoes together).
  // (Region 0 is refused with the regions of the materials.)
  if (potential > 3 && record->potential != 0)
    warning_message("**** Warning: COIL series %d: POTENTIAL %d is taken modulo 4, as reduced-potential region %u. "
                    "Give the region number 1 to 3 (0 counts as 1). ****\n",
                    series_no, potential, record->potential);
}

// A waveguide port: the card, the entry and its mode line. Only the
// rectangular (1) and coaxial (2) guides have a mode to build.
void read_wave_guide_port(int &counter) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int series_no = 0, surface_id = 0, coord_id = 0, type = 0, matching = 0;
  KavIO::fromReadLine(
      in, "*WGMODE  *SERIES_NO * SURFACE_MAT_ID * COORD_ID * TYPE * MATCHING *\n", "%s %d %d %d %d %d",
      [&] {
        // TYPE is limited to the two guide kinds here, so read_wave_guide_mode is not called with
        // another one.
        return series_no > 0 && surface_id > 0 && coord_id >= 0 && (type == WG_RECTANGULAR || type == WG_COAXIAL) &&
               (matching == 0 || matching == 1);
      },
      &word, &series_no, &surface_id, &coord_id, &type, &matching);
  _FIELD_SOURCE *s = allocate_field_source();
  s->type = SOURCE_WGMODE;
  s->SERIES_NO = series_no;
  s->index = counter++;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
  s->joule_loss = 0.0;
  // Comes last, when the entry already has its type, series number and index; the values of the
  // card that are not stored above are passed on as arguments.
  read_wave_guide_mode(s, surface_id, coord_id, type, matching);
}

// SDEFCOIL, PHICOIL and DCCURR: the card, the entry and the kind's reader.
void read_part_source(int type, int &counter, int &part_counter) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int series_no = 0, no_parts = 0, in_rotor = 0;
  const std::string header = type == SOURCE_DCCURR ? "*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\n"
                             : type == SOURCE_PHICOIL ? "*PHICOIL  *SERIES_NO * NO_PARTS * IN_ROTOR *\n"
                                                      : "*SDEFCOIL  *SERIES_NO *NO_PARTS * IN_ROTOR *\n";
  KavIO::fromReadLine(
      in, header.c_str(), "%s %d %d %d",
      [&] { return series_no >= 1 && no_parts >= 1 && (in_rotor == 0 || in_rotor == 1); }, &word, &series_no,
      &no_parts, &in_rotor);
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series_no;
  s->type = type;
  s->IN_ROTOR = static_cast<unsigned short>(in_rotor);
  // Just one of these three tests holds. The reader gets the entry with series number, type and
  // rotor flag set, but before its index and circuit record exist, so it must not rely on those.
  if (type == SOURCE_DCCURR) read_DC_current(s, series_no, no_parts, &part_counter);
  if (type == SOURCE_SDEFCOIL) read_s_def_coil(s, no_parts, &part_counter);
  if (type == SOURCE_PHICOIL) read_phi_coil(s, no_parts, &part_counter);
  s->index = counter++;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
  // Stores the address of a shared table, not a copy; read_source_data fills these tables before
  // it reads the first card.
  s->functions = type == SOURCE_DCCURR ? &DCCURR_FUNC : type == SOURCE_PHICOIL ? &PHICOIL_FUNC : &SDEFCOIL_FUNC;
}

// A SUFCUR (one terminal surface) or SUFCUR2 (NO_PARTS surfaces) source.
_FIELD_SOURCE *append_surface_current_source(int &counter, int series_no, int time_id, int count, int in_rotor) {
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series_no;
  s->type = SOURCE_SUFCUR;
  s->time_id = time_id;
  auto *fix = CALLOC_T<_CURRENT_FIX>(1, "data->field.current_fix");
  // The flux array and the surface array below both have this length, so an index below count is
  // valid in either.
  fix->count = count;
  fix->magnetic_flux = real_allocate(static_cast<unsigned long>(count), "magnetic_flux in SUFCUR");
  fix->fix_surfaces = CALLOC_T<_FIX_SURFACE>(count, "data->field.current_fix->fix_surfaces");
  s->field.current_fix = fix;
  s->index = counter++;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
  s->IN_ROTOR = static_cast<unsigned short>(in_rotor);
  s->sigma_given = 0;
  s->joule_loss = 0.0;
  // The terminal surfaces carry scalar-potential unknowns: no gauge on them.
  Phi_gauge = 0;
  return s;
}

void read_surface_current_source(int &counter) {
  std::string word;
  int series_no = 0, time_id = 0, surface_id = 0, in_rotor = 0, mat_id = 0;
  double current = 0.0;
  KavIO::fromReadLine(
      ffile_control_input,
      "* SUFCUR  *  SERIES_NO * TIME_ID * SURFACE_MAT_ID * CURRENT * IN_ROTOR * INTEGRATED_MAT_ID *\n",
      "%s %d %d %d %lf %d %d",
      [&] {
        return series_no >= 1 && time_id >= 0 && surface_id >= 1 && (in_rotor == 0 || in_rotor == 1) && mat_id >= 0 &&
               KavIO::allFinite({current});
      },
      &word, &series_no, &time_id, &surface_id, &current, &in_rotor, &mat_id);
  _FIELD_SOURCE *s = append_surface_current_source(counter, series_no, time_id, 1, in_rotor);
  _FIX_SURFACE &surface = s->field.current_fix->fix_surfaces[0];
  surface.surface_mat_id = surface_id;
  // A current of 0 stands for a unit current: 0 is stored as 1.0, while -2.5 stays -2.5. A source
  // of zero strength therefore cannot be given on this card.
  surface.current = current == 0.0 ? 1.0 : current;
  surface.mat_id = mat_id;
}

// Reads the SUFCUR2 card and then one line for each part, in the order in which the parts are
// stored.
void read_surface_current_parts_source(int &counter) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int series_no = 0, no_parts = 0, in_rotor = 0;
  KavIO::fromReadLine(
      in, "* SUFCUR2 * SERIES_NO * NO_PARTS * IN_ROTOR *\n", "%s %d %d %d",
      [&] { return series_no >= 1 && no_parts >= 1 && KavIO::countFits(in, "NO_PARTS", no_parts); }, &word, &series_no,
      &no_parts, &in_rotor);
  // The card has no TIME_ID column, so the time id is 0 for the whole source.
  _FIELD_SOURCE *s = append_surface_current_source(counter, series_no, 0, no_parts, in_rotor);
  // The column header is written once here, and the reads in the loop pass an empty header, so it
  // is not repeated for every part.
  section_write_check("* MAT_ID * S_MAT_ID_IN * CURRENT *\n");
  for (int p = 0; p < no_parts; ++p) {
    int mat_id = 0, s_in = 0, unused = 0;
    double current = 0.0;
    // A fourth number on the line is read but not kept. Both material ids must be at least 1,
    // unlike the SUFCUR card, where the integrated material may be 0.
    KavIO::readInputFile(
        in, "", "%d %d %lf %d", [&] { return mat_id >= 1 && s_in >= 1 && KavIO::allFinite({current}); }, &mat_id, &s_in,
        &current, &unused);
    _FIX_SURFACE &surface = s->field.current_fix->fix_surfaces[p];
    surface.surface_mat_id = s_in;
    // The zero rule of SUFCUR applies to each part on its own: currents of 0 and 3 are stored as
    // 1.0 and 3.0.
    surface.current = current == 0.0 ? 1.0 : current;
    surface.mat_id = mat_id;
  }
}

// An MPOTSUF source: the edges of its surface take a given value, its
// amplitude.
void read_magnetic_potential_surface(int &counter) {
  std::string word;
  int series_no = 0, surface_id = 0, time_id = 0;
  KavIO::fromReadLine(
      ffile_control_input, "*MPOTSUF  *  SERIES_NO  * SURFACE_MAT_ID * TIME_ID *\n", "%s %d %d %d",
      [&] { return series_no >= 1 && surface_id >= 1 && time_id >= 0; }, &word, &series_no, &surface_id, &time_id);
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series_no;
  s->type = SOURCE_MPOTSUF;
  s->time_id = time_id;
  auto *surface = CALLOC_T<_MAGNETIC_POTENTIAL_SURFACE>(1, "data->field.magnetic_potential_surface");
  surface->SURFACE_MAT_ID = surface_id;
  surface->given = 1;
  s->field.magnetic_potential_surface = surface;
  s->index = counter++;
  s->in_circuit = 0;
  s->load_vector = nullptr;
  s->sigma_given = 0;
  s->joule_loss = 0.0;
  // Counts only the sources with a time id; one with TIME_ID 0 is still added to the table but
  // leaves this number alone. read_source_data sets it back to zero at the start of the section.
  if (time_id != 0) ++no_given_potentials;
}

// Reads an ELMCUR card. OPTION may only be 0 or 1 and is not stored here but handed to
// read_internal_current together with the number of materials.
void read_element_current_source(int &counter) {
  _FFILE *in = ffile_control_input;
  std::string word;
  int series_no = 0, no_mat_ids = 0, option = 0, in_rotor = 0;
  KavIO::fromReadLine(
      in, "*ELMCUR  *SERIES_NO *NO_MAT_IDS *OPTION * IN_ROTOR *\n", "%s %d %d %d %d",
      [&] {
        return series_no >= 1 && no_mat_ids >= 1 && (option == 0 || option == 1) && (in_rotor == 0 || in_rotor == 1);
      },
      &word, &series_no, &no_mat_ids, &option, &in_rotor);
  _FIELD_SOURCE *s = allocate_field_source();
  s->SERIES_NO = series_no;
  s->type = SOURCE_ELMCUR;
  s->IN_ROTOR = static_cast<unsigned short>(in_rotor);
  // Runs before the index and the circuit record are set, so it can count only on the series
  // number, type and rotor flag.
  read_internal_current(s, no_mat_ids, option);
  s->index = counter++;
  s->load_vector = nullptr;
  s->in_circuit = 0;
  s->circuit_parm = CALLOC_T<_CIRCUIT_PARM>(1, "data->circuit_parm");
  s->functions = &ELMCUR_FUNC;
}

// The NETWORK card: the region factors, then the network block up to its END.
void read_network_card() {
  std::string word;
  double factor = 0.0, parallel = 0.0;
  KavIO::fromReadLine(
      ffile_control_input, "*NETWORK * REGION_FACTOR * REGION_PARALLEL *\n", "%s %lf %lf",
      [&] { return KavIO::allFinite({factor, parallel}) && factor >= 0.0; }, &word, &factor, &parallel);
  // Zero means the default of 1 for both factors. For REGION_PARALLEL this must come before the
  // division below.
  if (factor == 0.0) factor = 1.0;
  if (parallel == 0.0) parallel = 1.0;
  // With REGION_FACTOR 4 and REGION_PARALLEL 2, region_parallel becomes 0.5 and region_multi 2.
  // With both left at 0, each result is 1.
  region_parallel = 1.0 / parallel;
  region_multi = region_parallel * factor;
  // Called after the factors are set, so the block reader can already use them.
  network_block_reader();
}

}  // namespace

// The initial value of coil_data_reader. It reads the next input line only to quote it in the
// message, then stops with the card error; the record is not touched.
void refuse_coil_element_cards(_EXTERNAL_FIELD *) {
  char first[sizeof(KavIO::BUF)];
  KavIO::readInputFileLine(ffile_control_input, first, sizeof(first));
  error_message("*** Internal error: no reader of COIL elements was installed (element %s). Job stops.\n", first);
  card_error(ffile_control_input);
}

// Reads the section keyword by keyword and appends an entry for each source card. The totals and
// flags set here start afresh, but the source table is not emptied, so entries from earlier stay.
// END is the only way to return; an unknown or refused keyword ends in the card error.
void read_source_data() {
  _FFILE *in = ffile_control_input;
  circuit.flag = 0;
  field_sources.has_coil = 0;
  no_COIL = 0;
  // Keyword and word fields are as long as the line they come from.
  char word[sizeof(KavIO::BUF)];
  // Passes over any words ahead of the SOURCE keyword.
  do {
    KavIO::readInputFileSingleString(in, "* SOURCE *\n", word, sizeof(word));
  } while (!equal_string(word, "SOURCE"));
  // The callbacks of the conductor and magnet kinds this build reads.
  MAGNETIZTION_FUNC = {nullptr, nullptr};
  ELMCUR_FUNC = {element_load_vector_by_current_type, ELMCUR_current_density};
  PHICOIL_FUNC = {element_load_vector_by_current_type, PHICOIL_current_density};
  SDEFCOIL_FUNC = {element_load_vector_by_current_type, SDEFCOIL_current_density};
  DCCURR_FUNC = {element_load_vector_by_current_type, DC_current_current_density};
  field_sources.has_meshed_coil = 0;
  no_given_potentials = 0;

  // The running source counter starts from the entries already in the table.
  int counter = field_sources.no_field_sources;
  // Each of the three kinds numbers its parts separately, so a DCCURR card between two PHICOIL
  // cards does not disturb the PHICOIL count.
  int dc_parts = 0, s_def_parts = 0, phi_parts = 0;
  for (;;) {
    // Only chooses the branch; the card readers parse the keyword again as the first field of
    // their format.
    KavIO::readInputFileLine(in, word, sizeof(word));
    const std::string keyword = word;
    auto is = [&](const char *name) { return equal_string(word, name) != 0; };
    // True only for a static run without steady current: STATIC 1 with STEADY_CURRENT 1 still
    // allows SUFCUR and SUFCUR2.
    const bool is_static = calculation.STATIC == 1 && calculation.STEADY_CURRENT == 0;
    if (is("COIL")) {
      read_coil_source(counter);
    } else if (is("END")) {
      std::string w;
      KavIO::fromReadLine(in, "*END of SOURCE *\n", "%s", [] { return true; }, &w);
      return;
    } else if (is("SUFCUR2")) {
      if (is_static) refuse_for_analysis("**** SUFCUR2 cannot be used in static calculation.****\n");
      read_surface_current_parts_source(counter);
    } else if (is("SUFCUR")) {
      if (is_static) refuse_for_analysis("**** SUFCUR cannot be used in static calculation.****\n");
      read_surface_current_source(counter);
    } else if (is("MPOTSUF")) {
      // Refused only in electrostatic runs, the reverse of the EPOTSUF, EPOTVOL and POTNODE tests
      // below.
      if (calculation.electro_static == 1)
        refuse_for_analysis("**** MPOTSUF can be used only in magnetic calculation.****\n");
      read_magnetic_potential_surface(counter);
    } else if (is("EPOTSUF") || is("EPOTVOL")) {
      if (calculation.electro_static == 0) {
        // The two keywords share one test, so the message is put together with the name that was
        // given.
        const std::string message =
            "**** " + std::string(is("EPOTSUF") ? "EPOTSUF" : "EPOTVOL") +
            " can be used only in electro_static calculation.****\n";
        refuse_for_analysis(message.c_str());
      }
      if (is("EPOTSUF"))
        read_electric_surface_source_data(word, counter);
      else
        read_electric_charge_in_volume_source_data(word, counter);
    } else if (is("POTNODE")) {
      if (calculation.electro_static == 0)
        refuse_for_analysis("**** POTNODE can be used only in electro_static calculation.****\n");
      read_electric_node_source_data(word, counter);
    } else if (is("TEMPSUF")) {
      // The thermal keywords depend on thermal_static alone; the electrostatic flag is not looked
      // at.
      if (calculation.thermal_static == 0)
        refuse_for_analysis("**** TEMPSUF can be used only in thermal_static calculation.****\n");
      read_temperature_surface_source_data(word, counter);
    } else if (is("HEATVOL")) {
      if (calculation.thermal_static == 0)
        refuse_for_analysis("**** HEATVOL can be used only in thermal_static calculation.****\n");
      read_heat_in_volume_source_data(word, counter);
    } else if (is("DCCURR")) {
      read_part_source(SOURCE_DCCURR, counter, dc_parts);
    } else if (is("SDEFCOIL")) {
      read_part_source(SOURCE_SDEFCOIL, counter, s_def_parts);
    } else if (is("PHICOIL")) {
      read_part_source(SOURCE_PHICOIL, counter, phi_parts);
    } else if (is("CIRCUIT") && circuit_data_reader != nullptr) {
      section_write_check("*CIRCUIT *\n");
      circuit_data_reader();
    } else if (is("NETWORK") && network_block_reader != nullptr) {
      read_network_card();
    } else if (is("MAGNET")) {
      read_magnet_source(counter);
    } else if (is("ELMCUR")) {
      read_element_current_source(counter);
    } else if (is("ITER")) {
      std::string w, name;
      // The check accepts whatever was read; the file name is passed on as it stands.
      KavIO::fromReadLine(in, "*ITER * FILE_NAME *\n", "%s %s", [&] { return true; }, &w, &name);
      // The counter goes by address, so that the reader can advance it for the entries it adds.
      read_ITER_plasma_position_data(name.c_str(), &counter);
    } else if (is("WGMODE")) {
      read_wave_guide_port(counter);
    } else if (is("CIRCUIT") || is("NETWORK")) {
      refuse_not_built(keyword);
    } else {
      // A keyword that matched no branch stops the job here instead of being skipped, so a
      // mistyped source is not silently lost.
      card_error(in);
    }
  }
}
