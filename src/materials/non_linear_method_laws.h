// The laws a nonlinear method can iterate: the fixed-point method needs the
// secant reluctivity of every nonlinear law, the stored-H method the inverse
// law B(H) of an isotropic B-H curve.
#pragma once

// Stops the run, naming the first material whose nonlinear law the chosen
// method (non_linear_iteration->method) cannot evaluate. Called once the
// materials and their curves are read; nothing for Newton-Raphson.
void check_laws_of_non_linear_method();
