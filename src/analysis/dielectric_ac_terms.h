#pragma once

// The complex terms that one stored entry of a gauge or charge block adds to
// the AC system of the dielectric formulations.

struct dielectric_entry_terms {
  double lower_re, lower_im, upper_re, upper_im;
};

// kind: the formulation code (2 to 6); block: 0 for the first block after
// the permittivity block (the charge-e block in place of it for kind 6), 1 for
// the next one (kinds 4 and 6); tag: the entry's member tag; l and u: the
// stored lower and upper values (u = l with symmetric storage); w: the
// angular frequency. With symmetric storage only the lower terms count.
dielectric_entry_terms dielectric_block_terms(int kind, int block, int tag, bool asymmetric, double w, double l,
                                              double u);
