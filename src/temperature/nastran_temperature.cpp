#include "temperature/nastran_temperature.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/table.h"
#include "core/text_input.h"
#include "temperature/temperature_data.h"

namespace {

constexpr long MAX_LINES = 100000000;
constexpr int LINE = 100;  // 99 characters and the end

bool read_piece(FILE *stream, char *line) {
  if (fgets(line, LINE, stream) == nullptr) return false;
  line[strcspn(line, "\r\n")] = '\0';
  return true;
}

bool begins(const char *line, const char *name) {
  for (size_t k = 0; name[k] != '\0'; k++)
    if (std::toupper(static_cast<unsigned char>(line[k])) != name[k]) return false;
  return true;
}

// Field k (1: the first after the name) of a line of field width w.
int int_field(const char *line, int k, int w) { return int_read(line, 8 + (k - 1) * w, w); }

struct TempRecord {
  int node;
  double T;
};

bool temp_record(const char *line, TempRecord *r) {
  if (!begins(line, "TEMP")) return false;
  const bool large = line[4] == '*';
  const int w = large ? 16 : 8;
  r->node = int_field(line, 2, w);
  r->T = real_read(line, 8 + 2 * w, w);
  return true;
}

struct CardKind {
  const char *name;
  int first, second, decide;  // node counts and the 1-based node that decides
};
const CardKind kCards[] = {{"CHEXA", 8, 20, 9}, {"CPENTA", 6, 15, 7}, {"CPYRAM", 5, 13, 6}, {"CTETRA", 4, 10, 5}};

// The card an element line begins, and its first line's field width.
const CardKind *element_card(const char *line, int *width) {
  for (const CardKind &c : kCards) {
    std::string star = std::string(c.name) + "*", padded = std::string(c.name);
    padded.resize(7, ' ');
    padded += "*";
    if (begins(line, star.c_str()) || begins(line, padded.c_str())) {
      *width = 16;
      return &c;
    }
  }
  for (const CardKind &c : kCards)
    if (begins(line, c.name)) {
      *width = 8;
      return &c;
    }
  return nullptr;
}

[[noreturn]] void incomplete(const char *name) {
  error_message("**** temperature.bdf: a %s card ends before the node numbers it needs. Job stops. ****\n", name);
  EXIT(1);
}

}  // namespace

namespace {

// Reads the next line into line (at most 99 characters) and tells whether it
// continues the card: 0 yes (width 8 or 16 of its fields), 2 no and it
// begins another card ("C" or "G"), 1 no otherwise or at the end of the file,
// which sets *end (the buffer then keeps its text).
int continues(FILE *stream, char *line, int *width, bool *end) {
  // The marker: columns 74-80 of the card's present line.
  const size_t n = strlen(line);
  std::string marker = n > 73 ? std::string(line + 73, std::min<size_t>(7, n - 73)) : "";
  while (!marker.empty() && marker.back() == ' ') marker.pop_back();
  char next[LINE];
  *end = !read_piece(stream, next);
  if (*end) return 1;
  strcpy(line, next);
  const bool marked = strlen(line) >= 1 && strncmp(line + 1, marker.c_str(), marker.size()) == 0;
  if (marked && (line[0] == '+' || line[0] == ' ')) {
    *width = 8;
    return 0;
  }
  if (marked && line[0] == '*') {
    *width = 16;
    return 0;
  }
  const int first = std::toupper(static_cast<unsigned char>(line[0]));
  return first == 'C' || first == 'G' ? 2 : 1;
}

}  // namespace

void refuse_free_field_temperature_cards(FILE *stream) {
  rewind(stream);
  char line[LINE];
  for (long k = 1; k <= MAX_LINES && read_piece(stream, line); k++) {
    int width = 8;
    const CardKind *card = element_card(line, &width);
    const char *name = card != nullptr ? card->name : begins(line, "TEMP") ? "TEMP" : nullptr;
    // A comma in the columns of the name and the fields (1-72).
    if (name == nullptr || std::memchr(line, ',', std::min<size_t>(strlen(line), 72)) == nullptr) continue;
    error_message("**** temperature.bdf line %ld: the %s card is written in the free-field form (fields separated by "
                  "commas); temperature.bdf is read in fixed fields only: the small field of 8 columns a field "
                  "after the 8 columns of the name, or the large field of 16 columns after a name with \"*\" "
                  "(TEMP*, CHEXA*, ...). Job stops. ****\n",
                  k, name);
    EXIT(1);
  }
  rewind(stream);
}

int read_temperature_BDF_file(FILE *stream, int n_elements, int n_nodes, _TempeartureData *record) {
  refuse_free_field_temperature_cards(stream);
  record->type = 2;
  record->n = n_elements;
  record->no_node_ids = n_nodes;
  record->ids = int_allocate(n_nodes > 0 ? n_nodes : 1, "ids in set_temperature_data");
  double *times = real_allocate(1, "time in read_temperature");
  double *values = real_allocate(n_nodes > 0 ? n_nodes : 1, "tmp in read_temperature");
  if (check_file_open()) fputs("\n* Start temperature.dat file *\n", ffile_check->fp);
  char line[LINE];
  // The TEMP records' nodes, sorted, with a mark for the nodes of counted cards.
  std::vector<int> listed;
  rewind(stream);
  for (long k = 0; k < MAX_LINES && read_piece(stream, line); k++) {
    TempRecord r;
    if (temp_record(line, &r)) listed.push_back(r.node);
  }
  sortInt(static_cast<int>(listed.size()), listed.data());
  std::vector<char> marks(listed.size(), 0);
  const int m = static_cast<int>(listed.size());
  int counted = 0;
  rewind(stream);
  bool have = read_piece(stream, line);
  for (long k = 0; k < MAX_LINES && have; k++) {
    int width = 8;
    const CardKind *card = element_card(line, &width);
    if (card == nullptr) {
      have = read_piece(stream, line);
      continue;
    }
    const int pid = int_field(line, 2, width);
    bool material = false;
    for (int j = 0; j < record->no_ids && !material; j++) material = record->time_ids[j] == pid;
    if (!material) {
      have = read_piece(stream, line);
      continue;
    }
    counted++;
    std::vector<int> g;
    for (int f = 3; f <= (width == 8 ? 8 : 4); f++) g.push_back(int_field(line, f, width));
    // Whether a line after the card's own was read that does not continue
    // it (it begins the rest of the pass), or the file ended.
    bool stopped = false, end = false;
    auto more = [&]() {
      if (stopped) return false;
      int w = 8;
      if (continues(stream, line, &w, &end) != 0) {
        stopped = true;
        return false;
      }
      for (int f = 1; f <= (w == 8 ? 8 : 4); f++) g.push_back(int_field(line, f, w));
      return true;
    };
    int count;
    if (card->decide == 7) {  // CPENTA: the first field of its next line decides
      while (static_cast<int>(g.size()) < card->first)
        if (!more()) incomplete(card->name);
      const bool next = static_cast<int>(g.size()) >= card->decide || more();
      count = next && g[static_cast<size_t>(card->decide - 1)] != 0 ? card->second : card->first;
    } else {
      while (static_cast<int>(g.size()) < card->decide)
        if (!more()) incomplete(card->name);
      count = g[static_cast<size_t>(card->decide - 1)] != 0 ? card->second : card->first;
    }
    while (static_cast<int>(g.size()) < count)
      if (!more()) incomplete(card->name);
    for (int j = 0; j < count; j++) {
      const int at = binsearch(m, listed.data(), g[static_cast<size_t>(j)]);
      if (at >= 0) marks[static_cast<size_t>(at)] = 1;
    }
    // The line that ended the card begins the next one; a card that needed
    // no look beyond its lines is followed by the next line read.
    have = stopped ? !end : read_piece(stream, line);
  }
  if (counted != n_elements) {
    error_message("Number of elements in temperature.bdf is not equal to necessary number %d.", n_elements);
    std::string ids;
    for (int j = 0; j < record->no_ids && j < 20; j++) ids += (j ? " " : "") + std::to_string(record->time_ids[j]);
    error_message("\n     temperature.bdf holds %d element cards (CTETRA, CPYRAM, CPENTA, CHEXA) whose property id is "
                  "one of the materials that need a temperature (%s); the mesh has %d elements of those materials. "
                  "Job stops.\n",
                  counted, ids.empty() ? "none" : ids.c_str(), n_elements);
    EXIT(1);
  }
  // The records of the marked nodes, in file order, the first one of a node.
  std::vector<char> kept(listed.size(), 0);
  int filled = 0;
  rewind(stream);
  for (long k = 0; k < MAX_LINES && read_piece(stream, line); k++) {
    TempRecord r;
    if (!temp_record(line, &r)) continue;
    int at = binsearch(m, listed.data(), r.node);
    if (at < 0) continue;
    while (at > 0 && listed[static_cast<size_t>(at - 1)] == r.node) at--;
    bool marked = false, done = false;
    for (int j = at; j < m && listed[static_cast<size_t>(j)] == r.node; j++) {
      marked = marked || marks[static_cast<size_t>(j)] != 0;
      done = done || kept[static_cast<size_t>(j)] != 0;
    }
    if (!marked || done) continue;
    kept[static_cast<size_t>(at)] = 1;
    if (filled >= n_nodes) {
      error_message("**** temperature.bdf holds temperatures of more nodes than the %d nodes that need one ****\n",
                    n_nodes);
      EXIT(1);
    }
    record->ids[filled] = r.node;
    values[filled] = r.T;
    filled++;
  }
  record->no_steps = 1;
  times[0] = 0.0;
  record->times = times;
  record->values = values;
  return 0;
}
