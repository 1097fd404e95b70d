// The tree gauge: the edges of a spanning forest whose vector-potential
// values are fixed (edge flags bit 6), chosen by TREE_GAUGE.
#pragma once

// Marks the tree edges of the current model.
void identify_tree();
// Squared-cosine threshold of the edges that take part.
constexpr double TREE_EDGE_WEIGHT_THRESHOLD = 0.933;
