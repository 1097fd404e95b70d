#include "coils/source_regularization.h"

#include <cmath>

#include "elements/element_types.h"
#include "elements/gauss.h"
#include "mesh/meshed_model.h"

void regularization_element_matrices(_S_ELEMENT *face, double *node_to_node, double *node_to_edge) {
  const _S_ELEMENT_TYPE *type = face->type;
  const int p = type->no_nodes, q = type->no_edges;
  for (int i = 0; i < 45; ++i) node_to_node[i] = 0.0;
  for (int i = 0; i < 108; ++i) node_to_edge[i] = 0.0;
  const GAUSSN *rule = *type->gauss;
  double N[REGULARIZATION_MAX_NODES], dN[REGULARIZATION_MAX_NODES][2], E[REGULARIZATION_MAX_EDGES][2];
  double G[REGULARIZATION_MAX_NODES][3], W[REGULARIZATION_MAX_EDGES][3];
  for (int g = 0; g < rule->no_points; ++g) {
    const double u = rule->p[0][g], v = rule->p[1][g], w = rule->w[g];
    type->shape_functions(u, v, N);
    type->gradient_functions(u, v, dN);
    type->edge_functions(u, v, E);
    double tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
    for (int j = 0; j < p; ++j) {
      const double X[3] = {face->nodes[j]->x, face->nodes[j]->y, face->nodes[j]->z};
      for (int c = 0; c < 3; ++c) {
        tu[c] += dN[j][0] * X[c];
        tv[c] += dN[j][1] * X[c];
      }
    }
    const double n[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2], tu[0] * tv[1] - tu[1] * tv[0]};
    const double J = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double f = w / J;
    for (int j = 0; j < p; ++j)
      for (int c = 0; c < 3; ++c) G[j][c] = dN[j][0] * tv[c] - dN[j][1] * tu[c];
    for (int k = 0; k < q; ++k)
      for (int c = 0; c < 3; ++c) W[k][c] = E[k][0] * tv[c] - E[k][1] * tu[c];
    for (int j = 0; j < p; ++j)
      for (int i = 0; i <= j; ++i)
        node_to_node[j * (j + 1) / 2 + i] += (G[i][0] * G[j][0] + G[i][1] * G[j][1] + G[i][2] * G[j][2]) * f;
    for (int k = 0; k < q; ++k)
      for (int j = 0; j < p; ++j)
        node_to_edge[k * p + j] += (G[j][0] * W[k][0] + G[j][1] * W[k][1] + G[j][2] * W[k][2]) * f;
  }
}
