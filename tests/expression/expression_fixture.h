// Helpers of the expression-language tests: compiling definition texts from
// memory and evaluating them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "expression/parser.h"

// Compiles a definition block given as text with the external-variable names.
inline _UD *compile_text(const std::string &text, const char *n1 = "t", const char *n2 = nullptr,
                         const char *n3 = nullptr, const char *n4 = nullptr, int *lines_out = nullptr) {
  std::string copy = text;
  FILE *stream = fmemopen(copy.data(), copy.size(), "r");
  int lines = 0;
  _UD *ud = parse_equation(stream, n1, n2, n3, n4, &lines);
  fclose(stream);
  if (lines_out) *lines_out = lines;
  return ud;
}

// The machine result of one evaluation, read without the stop of the run
// that the caller interface applies to undefined results.
struct MachineResult {
  _VALUE value;
  int undefined, deriv_undefined, deriv_uncomputable;
};

// Evaluates the last function of ud with the external variable "t" (or the
// set's first external variable) at x, derivative variable var.
inline MachineResult run_machine(_UD *ud, double x, const char *var) {
  for (UDVT_ENTRY *v = ud->first_udv; v != nullptr; v = v->next) {
    if (strcmp(v->name, ud->ext_vars->name[0]) == 0) {
      v->is_undefined = 0;
      Gcomplex(&v->value, x, 0.0);
    }
  }
  _VALUE cells[STACK_DEPTH];
  _PARSER_EVAL pe = {cells, -1, 0, 0, 0, ud->equation, 0};
  MachineResult r;
  memset(&r, 0, sizeof(r));
  pe.deriv_undefined = pe.deriv_uncomputable = 0;
  evaluate_at(&pe, ud->udf->at, &r.value, var);
  r.undefined = pe.undefined;
  r.deriv_undefined = pe.deriv_undefined;
  r.deriv_uncomputable = pe.deriv_uncomputable;
  return r;
}

// The machine result of the expression "expr" as body of f(t).
inline MachineResult machine(const std::string &expr, double t = 0.0, const char *var = nullptr) {
  return run_machine(compile_text("f(t) = " + expr + ";;"), t, var);
}

// Escapes a literal text for a death-test regular expression.
inline std::string literal(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (strchr("\\.^$|()[]{}*+?", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}
