#include "analysis/dielectric_ac_terms.h"

dielectric_entry_terms dielectric_block_terms(int kind, int block, int tag, bool asymmetric, double w, double l,
                                              double u) {
  dielectric_entry_terms c{0.0, 0.0, 0.0, 0.0};
  auto real = [&](double lower, double upper) { c.lower_re += lower, c.upper_re += upper; };
  auto imag = [&](double lower, double upper) { c.lower_im += lower, c.upper_im += upper; };
  switch (10 * kind + block) {
    case 20:  // gauge e of the plain gauge form
      if (tag == 1 || tag == 2) imag(w * l, w * u);
      break;
    case 30:  // gauge e, gauge in the non-conductors
      if (tag == 1) real(l, u);
      if (tag == 2) imag(w * l, w * l);
      if (tag == -2) imag(w * u, w * u);
      if (tag == 3) real(l, l);
      if (tag == -3) real(u, u);
      break;
    case 40:  // gauge c: sigma grad g in the gauge and edge rows
      if (tag == 1) real(l, u);
      if (tag == 2) c.lower_re += l;
      if (tag == -2) c.upper_re += u;
      break;
    case 41:  // gauge e: j w eps grad g outside conductors
      if (tag == 1) imag(w * l, w * u);
      break;
    case 50:  // gauge e, symmetric or asymmetric: the gauge rows alone
      if (tag == 1) asymmetric ? real(l, u) : real(-l, 0.0);
      if (tag == -1) real(-l, -u);
      if (tag == 2 && asymmetric) imag(w * l, 0.0);
      if (tag == -2) imag(0.0, w * u);
      break;
    case 60:  // charge e
      if (tag == 1) imag(-l / w, -u / w);
      if (tag == -1) real(l, u);
      if (tag == 2) c.lower_re += l, c.upper_im += w * l;
      if (tag == -2) c.lower_im += w * u, c.upper_re += u;
      if (tag == 3 || tag == -3) imag(w * l, w * u);
      if (tag == 4) real(-w * w * l, -w * w * u);  // -w^2 eps A in the edge rows
      break;
    case 61:  // charge matrix
      if (tag == 1) real(l, u);
      if (tag == -1) real(-l, -u);
      break;
    default:
      break;
  }
  return c;
}
