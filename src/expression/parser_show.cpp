// Listings of compiled action lists and values, for inspection.
#include <cstring>

#include "core/files.h"
#include "expression/parser.h"

// Writes compiled action lists to stderr and single values to a chosen stream. disp_at prints one
// line per action, uses disp_value for constants and calls itself for the lists of called
// functions. Numbers are formatted in a small ring of static buffers, so a few texts can be in use
// at once without allocation.
enum { NUMBER_BUFFERS = 4, NUMBER_TEXT = 25 };
static char number_texts[NUMBER_BUFFERS][NUMBER_TEXT];
static int next_number_text = 0;

// "%.15g", with ".0" appended when the text does not read as a floating value.
static const char *number_text(double x) {
  char *s = number_texts[next_number_text];
  // A returned text stays intact until the fourth call after it, which reuses its buffer.
  next_number_text = (next_number_text + 1) % NUMBER_BUFFERS;
  snprintf(s, NUMBER_TEXT, "%.15g", x);
  // So 3 prints as "3.0", while 2.5 and 1e+20 stay as they are.
  if (strchr(s, '.') == nullptr && strchr(s, 'e') == nullptr && strchr(s, 'E') == nullptr) {
    size_t n = strlen(s);
    if (n + 2 < NUMBER_TEXT) memcpy(s + n, ".0", 3);
  }
  return s;
}

// No newline is added. A complex value with a zero imaginary part prints as a plain number.
void disp_value(FILE *f, const _VALUE *v) {
  if (v->type == VALUE_INTEGER) {
    fprintf(f, "%d", v->int_value);
  } else if (v->type == VALUE_COMPLEX) {
    if (v->im == 0.0) {
      fputs(number_text(v->re), f);
    } else {
      const char *re = number_text(v->re);
      const char *im = number_text(v->im);
      fprintf(f, "{%s, %s}", re, im);
    }
  } else {
    Warning("Unknown type in disp_value()");
  }
}

// The level is both the indentation and the depth limit. Each nested list adds 2, and from 6 on
// only the names of called functions are printed, which also stops the listing of a function that
// calls itself.
void disp_at(_AT_TYPE *at, int level) {
  for (int i = 0; i < at->count; ++i) {
    const AT_ENTRY &e = at->actions[i];
    fprintf(stderr, "\t%*s%s", level, "", ft[e.opcode].name);
    switch (e.opcode) {
      case OP_PUSH:
        fprintf(stderr, " %s\n", e.arg.udv->name);
        break;
      case OP_PUSHC:
        fputc(' ', stderr);
        disp_value(stderr, &e.arg.value);
        fputc('\n', stderr);
        break;
      case OP_PUSHD1:
        fprintf(stderr, " %c dummy\n", e.arg.udf->name[0]);
        break;
      case OP_PUSHD2:
        fprintf(stderr, " %c dummy\n", e.arg.udf->name[0] ? e.arg.udf->name[1] : '\0');
        break;
      case OP_CALL:
      case OP_CALLN:
        fprintf(stderr, " %s", e.arg.udf->name);
        if (level >= 6) {
          fputc('\n', stderr);
        } else if (e.arg.udf->at != nullptr) {
          fputc('\n', stderr);
          disp_at(e.arg.udf->at, level + 2);
        } else {
          fputs(" (undefined)\n", stderr);
        }
        break;
      default:
        fputc('\n', stderr);
    }
  }
}

// A starting level of 6 or more lists the actions without opening any called function.
void show_command(At_Records *records, int level) {
  fputc('\n', stderr);
  _AT_TYPE *at = temp_at(records);
  disp_at(at, level);
}

void show_at(At_Records *records, int level) { show_command(records, level); }
