// The tree gauge: the edges of a spanning forest whose vector-potential
// values are fixed (edge flags bit 6), chosen by TREE_GAUGE.
#pragma once

#include <vector>

// Marks the tree edges of the current model. Returns how many node groups
// the tree leaves apart where the mesh joins them (0 when it spans the
// mesh; always 0 for TREE_GAUGE -1 and 4, which span nothing or the band
// only): each leaves a node gradient free among the edge unknowns.
int identify_tree();
// The same, where the conductor nodes of the input surface elements with
// these ids are terminal faces of surface-current sources: the scalar
// potential there is held or shared by the whole face (on a gap layer the
// layer's node stands for both sides, one fed, one held at zero), so no
// gauge can shift it and no tree path may join two such nodes.
int identify_tree_at_terminals(const std::vector<int> &terminal_surface_ids);
// Squared-cosine threshold of the edges that take part.
constexpr double TREE_EDGE_WEIGHT_THRESHOLD = 0.933;
