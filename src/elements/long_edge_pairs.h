// Long-edge pair tests of the thin-element search: two long edges of one
// narrow face of a flat element, much longer than the face's joining edges,
// are a pair. Test j of an element type names two local edges a and b and
// the edges they are compared with (the longer of which is L); the pair is
// accepted when criterion x L <= min(length(a), length(b)). lengths holds the
// element's edge lengths in local edge order. Returns 0 when not accepted,
// else the relative direction of the two edges (+1 or -1); a and b are
// written in either case.
#pragma once

// The criterion is thin_element_criterion (input/element_controls).
int long_edge_pair_in_HEXA_N8E12(double *lengths, int j, int *a, int *b);
int long_edge_pair_in_PRISM_N6E9(double *lengths, int j, int *a, int *b);
int long_edge_pair_default(double *lengths, int j, int *a, int *b);
