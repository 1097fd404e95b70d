/*
 * Builds the catalogue of surface and volume element types: the constant node, edge, face and
 * file-order tables come first, then one record per type that ties those tables to its shape
 * functions, integration points and file codes. set_v_element_types reads the run's orders, has
 * the surface types registered first, then registers hexahedra, prisms, tetrahedra and pyramids,
 * and last points the *_QUAD variables at the types those orders select. Registration runs once
 * per kind, guarded by a flag, and each type's id is its position in the registry. The get_*
 * functions search that registry and return null on no match, so they find nothing before
 * registration. Where several types share a file code, the one registered first is returned, which
 * makes the registration order part of the behaviour.
 */
#include "elements/element_types.h"

#include "core/allocate.h"
#include "elements/edge_functions.h"
#include "elements/long_edge_pairs.h"
#include "elements/element_matrices.h"
#include "elements/face_maps.h"
#include "elements/gauss.h"
#include "elements/shape_functions.h"
#include "input/element_controls.h"

#include <initializer_list>

// The type records are written with designated initializers: fields a type
// leaves out are zero (no routine, no table, code 0).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"


// ---------------------------------------------------------------------------
// Tables (node and edge numbers 1-based)
// ---------------------------------------------------------------------------
static const double node_local_coordinates_L_H[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
// Rows 1 to 8 are the corners; row 8 + e is the middle of edge e of edge_nodes_of_LH. For example
// edge 8 joins nodes 2 and 3, and row 16 is (1, 0, -1), halfway between them. mid_node_of_LH
// relies on this same order.
static const double node_local_coordinates_Q_H[20][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}, {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// The first 20 rows repeat the 20-node table, so corner and mid-edge numbers stay the same in both
// types. Rows 21 to 26 are the face centres, in the order z = -1, z = 1, x = -1, x = 1, y = -1, y
// = 1, and row 27 is the element centre.
static const double node_local_coordinates_Q_H2[27][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}, {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 0}};
// The prism's reference shape is the unit triangle in the first two coordinates, stretched from -1
// to 1 in the third. Node i + 3 lies straight above node i.
static const double node_local_coordinates_L_P[6][3] = {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
// Rows 7 to 9 are mid-edge nodes of the lower triangle, 10 to 12 of the upper one, and 13 to 15
// the middles of the three upright edges, following edges 1 to 9 of edge_nodes_of_L_Prism.
static const double node_local_coordinates_Q_P[15][3] = {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0.5, 0, -1}, {0.5, 0.5, -1}, {0, 0.5, -1}, {0.5, 0, 1}, {0.5, 0.5, 1}, {0, 0.5, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
static const double node_local_coordinates_L_tetra[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Rows 5 to 10 are the middles of edges 1 to 6 of edge_nodes_of_L_Tetra; edge 6 joins nodes 4 and
// 2, so row 10 is (0.5, 0, 0.5).
static const double node_local_coordinates_Q_tetra[10][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
// The apex is node 1 and the square base is nodes 2 to 5 at height 0. The file maps below have to
// move the apex for formats that list the base first.
static const double node_local_coordinates_L_pyramid[5][3] = {{0, 0, 1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// Rows 6 to 9 are the middles of the base edges and rows 10 to 13 the middles of the slanting
// edges, although the slanting edges are numbered first. mid_node_of_L_Pyramid translates between
// the two orders.
static const double node_local_coordinates_Q_pyramid[13][3] = {{0, 0, 1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5}};
static const double node_local_coordinates_L_Q[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// The mid-edge rows do not go round the square: 5 and 6 lie on the two sides running in the first
// coordinate, 7 and 8 on the two running in the second. This matches the edge order of
// edge_nodes_of_LQ, and the file maps must undo it.
static const double node_local_coordinates_Q_Q[8][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
static const double node_local_coordinates_Q_Q2[9][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {0, 0}};
static const double node_local_coordinates_L_triangle[3][2] = {{0, 0}, {1, 0}, {0, 1}};
static const double node_local_coordinates_Q_triangle[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
// Each pair gives an edge's start and end node, and this direction is the edge's positive sense.
// Edges 1 to 4 run along the first coordinate, 5 to 8 along the second and 9 to 12 along the
// third, always towards the larger coordinate, so opposite edges are parallel.
static const int edge_nodes_of_LH[12][2] = {{1, 2}, {4, 3}, {8, 7}, {5, 6}, {1, 4}, {5, 8}, {6, 7}, {2, 3}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
// Twelve edges per direction: eight halves of the element's edges, split at the mid-edge nodes,
// then four that cross a face between opposite mid-edge nodes. Entry 9, {13, 16}, crosses the face
// at -1 of the third coordinate. In total that is 24 halves and two crossings on each of six
// faces.
static const int edge_nodes_of_QH[36][2] = {{1, 9}, {4, 10}, {8, 11}, {5, 12}, {9, 2}, {10, 3}, {11, 7}, {12, 6}, {13, 16}, {20, 19}, {14, 15}, {17, 18}, {1, 13}, {5, 14}, {6, 15}, {2, 16}, {13, 4}, {14, 8}, {15, 7}, {16, 3}, {17, 20}, {12, 11}, {18, 19}, {9, 10}, {1, 17}, {2, 18}, {3, 19}, {4, 20}, {17, 5}, {18, 6}, {19, 7}, {20, 8}, {9, 12}, {16, 15}, {10, 11}, {13, 14}};
// Eighteen edges per direction. The face crossings are now split at the face centre, and two more
// edges pass through node 27. Those inner edges, 17, 18, 35, 36, 53 and 54, lie on no face and so
// are absent from the QHX face tables.
static const int edge_nodes_of_QH2[54][2] = {{1, 9}, {4, 10}, {8, 11}, {5, 12}, {9, 2}, {10, 3}, {11, 7}, {12, 6}, {13, 21}, {20, 26}, {14, 22}, {17, 25}, {21, 16}, {26, 19}, {22, 15}, {25, 18}, {23, 27}, {27, 24}, {1, 13}, {5, 14}, {6, 15}, {2, 16}, {13, 4}, {14, 8}, {15, 7}, {16, 3}, {17, 23}, {12, 22}, {18, 24}, {9, 21}, {23, 20}, {22, 11}, {24, 19}, {21, 10}, {25, 27}, {27, 26}, {1, 17}, {2, 18}, {3, 19}, {4, 20}, {17, 5}, {18, 6}, {19, 7}, {20, 8}, {9, 25}, {16, 24}, {10, 26}, {13, 23}, {25, 12}, {24, 15}, {26, 11}, {23, 14}, {21, 27}, {27, 22}};
// The triangle edges run round each triangle (1 to 2 to 3 to 1), while the upright edges run from
// the lower to the upper one. Since the triangles form closed loops, walking a triangle the other
// way reverses its edges, which is why the prism face tables need negative entries.
static const int edge_nodes_of_L_Prism[9][2] = {{1, 2}, {2, 3}, {3, 1}, {4, 5}, {5, 6}, {6, 4}, {1, 4}, {2, 5}, {3, 6}};
static const int edge_nodes_of_L_Tetra[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {4, 2}};
// The first six are the full tetrahedron edges. The rest are three per face, forming a closed loop
// through that face's mid-edge nodes: 7 to 9 on the face of nodes 1, 2, 3, then 10 to 12, 13 to 15
// and 16 to 18 on the others.
static const int edge_nodes_of_Q_Tetra[18][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {4, 2}, {5, 8}, {6, 5}, {8, 6}, {6, 9}, {7, 6}, {9, 7}, {7, 10}, {5, 7}, {10, 5}, {10, 9}, {8, 10}, {9, 8}};
// Here each tetrahedron edge is split into two halves that both run from a corner to the middle
// node: edge 1-2 becomes {1, 5} and {2, 5}. The two halves therefore point at each other rather
// than along the edge. Entries 13 to 24 repeat the face loops 7 to 18 of the previous table.
static const int edge_nodes_of_Q2_Tetra[24][2] = {{1, 5}, {2, 5}, {1, 6}, {3, 6}, {1, 7}, {4, 7}, {2, 8}, {3, 8}, {3, 9}, {4, 9}, {4, 10}, {2, 10}, {5, 8}, {6, 5}, {8, 6}, {6, 9}, {7, 6}, {9, 7}, {7, 10}, {5, 7}, {10, 5}, {10, 9}, {8, 10}, {9, 8}};
// Edges 1 to 4 run down from the apex. The base edges follow the quad pattern of parallel pairs,
// {2, 3} with {5, 4} and {2, 5} with {3, 4}, so that they match the quad type used for the base
// face.
static const int edge_nodes_of_L_Pyramid[8][2] = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {5, 4}, {2, 5}, {3, 4}};
// Both edges of a pair point the same way, as on the hexahedron. The face edge tables for quad
// faces list element edges in exactly this local order, so changing it here would require changing
// those tables too.
static const int edge_nodes_of_LQ[4][2] = {{1, 2}, {4, 3}, {1, 4}, {2, 3}};
// Eight half edges plus two crossings, {7, 8} and {5, 6}, grouped by direction: five along the
// first coordinate, then five along the second.
static const int edge_nodes_of_QQ[10][2] = {{1, 5}, {4, 6}, {5, 2}, {6, 3}, {7, 8}, {1, 7}, {2, 8}, {7, 4}, {8, 3}, {5, 6}};
static const int edge_nodes_of_QQ2[12][2] = {{1, 5}, {4, 6}, {5, 2}, {6, 3}, {7, 9}, {9, 8}, {1, 7}, {2, 8}, {7, 4}, {8, 3}, {5, 9}, {9, 6}};
static const int edge_nodes_of_LT[3][2] = {{1, 2}, {2, 3}, {3, 1}};
// Entries 4 to 6 are the loop through the mid-edge nodes, each parallel to the full edge three
// places earlier: {6, 5} goes with {1, 2}. It is the face pattern of the tetrahedron with 18
// edges.
static const int edge_nodes_of_QT[6][2] = {{1, 2}, {2, 3}, {3, 1}, {6, 5}, {4, 6}, {5, 4}};
// The six halves run from corner to middle node, as in the tetrahedron with 24 edges, followed by
// the same middle loop as the six-edge triangle.
static const int edge_nodes_of_QT2[9][2] = {{1, 4}, {2, 4}, {2, 5}, {3, 5}, {3, 6}, {1, 6}, {6, 5}, {4, 6}, {5, 4}};
// Face node lists come in two senses. Walking the inward list turns the right-hand normal into the
// element: 1, 2, 3, 4 lies at -1 of the third coordinate and its normal points up, towards nodes 5
// to 8. Position in the list is the local node number of the face's surface type.
static const short inward_surface_nodes_LH_0[] = {1, 2, 3, 4};
static const short inward_surface_nodes_LH_1[] = {5, 8, 7, 6};
static const short inward_surface_nodes_LH_2[] = {1, 5, 6, 2};
static const short inward_surface_nodes_LH_3[] = {2, 6, 7, 3};
static const short inward_surface_nodes_LH_4[] = {4, 3, 7, 8};
static const short inward_surface_nodes_LH_5[] = {1, 4, 8, 5};
// The index into this array is the 0-based face number. The inward and outward arrays, the edge
// arrays and the type's s_element_types list must keep the same face order.
static const short *const inward_surface_nodes_LH[] = {inward_surface_nodes_LH_0, inward_surface_nodes_LH_1, inward_surface_nodes_LH_2, inward_surface_nodes_LH_3, inward_surface_nodes_LH_4, inward_surface_nodes_LH_5};
// The outward lists start at the same corner as the inward ones and go round the other way, so 1,
// 2, 3, 4 becomes 1, 4, 3, 2. Starting at the same node keeps local node 1 of a quad face equal in
// both senses.
static const short outward_surface_nodes_LH_0[] = {1, 4, 3, 2};
static const short outward_surface_nodes_LH_1[] = {5, 6, 7, 8};
static const short outward_surface_nodes_LH_2[] = {1, 2, 6, 5};
static const short outward_surface_nodes_LH_3[] = {2, 3, 7, 6};
static const short outward_surface_nodes_LH_4[] = {4, 8, 7, 3};
static const short outward_surface_nodes_LH_5[] = {1, 5, 8, 4};
static const short *const outward_surface_nodes_LH[] = {outward_surface_nodes_LH_0, outward_surface_nodes_LH_1, outward_surface_nodes_LH_2, outward_surface_nodes_LH_3, outward_surface_nodes_LH_4, outward_surface_nodes_LH_5};
// Element edges in the local edge order of the face's type. For the first face with nodes 1, 2, 3,
// 4 the quad edges {1, 2}, {4, 3}, {1, 4}, {2, 3} are element edges 1, 2, 5 and 8. No sign is
// needed, because both number edges towards increasing coordinates.
static const short inward_surface_edges_LH_0[] = {1, 2, 5, 8};
static const short inward_surface_edges_LH_1[] = {6, 7, 4, 3};
static const short inward_surface_edges_LH_2[] = {9, 10, 1, 4};
static const short inward_surface_edges_LH_3[] = {10, 11, 8, 7};
static const short inward_surface_edges_LH_4[] = {2, 3, 12, 11};
static const short inward_surface_edges_LH_5[] = {5, 6, 9, 12};
static const short *const inward_surface_edges_LH[] = {inward_surface_edges_LH_0, inward_surface_edges_LH_1, inward_surface_edges_LH_2, inward_surface_edges_LH_3, inward_surface_edges_LH_4, inward_surface_edges_LH_5};
// Reversing the node order swaps the two local directions, so the edge pairs change places: {1, 2,
// 5, 8} becomes {5, 8, 1, 2}. The edges still run the same way, and the entries stay positive.
static const short outward_surface_edges_LH_0[] = {5, 8, 1, 2};
static const short outward_surface_edges_LH_1[] = {4, 3, 6, 7};
static const short outward_surface_edges_LH_2[] = {1, 4, 9, 10};
static const short outward_surface_edges_LH_3[] = {8, 7, 10, 11};
static const short outward_surface_edges_LH_4[] = {12, 11, 2, 3};
static const short outward_surface_edges_LH_5[] = {9, 12, 5, 6};
static const short *const outward_surface_edges_LH[] = {outward_surface_edges_LH_0, outward_surface_edges_LH_1, outward_surface_edges_LH_2, outward_surface_edges_LH_3, outward_surface_edges_LH_4, outward_surface_edges_LH_5};
// Four corners, then the middle nodes in the quad's own order, on its sides 1-2, 4-3, 1-4 and 2-3.
// On the first face that gives 9, 10, 13, 16 rather than a walk round the face.
static const short inward_surface_nodes_QH_0[] = {1, 2, 3, 4, 9, 10, 13, 16};
static const short inward_surface_nodes_QH_1[] = {5, 8, 7, 6, 14, 15, 12, 11};
static const short inward_surface_nodes_QH_2[] = {1, 5, 6, 2, 17, 18, 9, 12};
static const short inward_surface_nodes_QH_3[] = {2, 6, 7, 3, 18, 19, 16, 15};
static const short inward_surface_nodes_QH_4[] = {4, 3, 7, 8, 10, 11, 20, 19};
static const short inward_surface_nodes_QH_5[] = {1, 4, 8, 5, 13, 14, 17, 20};
static const short *const inward_surface_nodes_QH[] = {inward_surface_nodes_QH_0, inward_surface_nodes_QH_1, inward_surface_nodes_QH_2, inward_surface_nodes_QH_3, inward_surface_nodes_QH_4, inward_surface_nodes_QH_5};
static const short outward_surface_nodes_QH_0[] = {1, 4, 3, 2, 13, 16, 9, 10};
static const short outward_surface_nodes_QH_1[] = {5, 6, 7, 8, 12, 11, 14, 15};
static const short outward_surface_nodes_QH_2[] = {1, 2, 6, 5, 9, 12, 17, 18};
static const short outward_surface_nodes_QH_3[] = {2, 3, 7, 6, 16, 15, 18, 19};
static const short outward_surface_nodes_QH_4[] = {4, 8, 7, 3, 20, 19, 10, 11};
static const short outward_surface_nodes_QH_5[] = {1, 5, 8, 4, 17, 20, 13, 14};
static const short *const outward_surface_nodes_QH[] = {outward_surface_nodes_QH_0, outward_surface_nodes_QH_1, outward_surface_nodes_QH_2, outward_surface_nodes_QH_3, outward_surface_nodes_QH_4, outward_surface_nodes_QH_5};
// Ten edges per face, in the order of edge_nodes_of_QQ. The fifth and tenth entries are the face
// crossings: on the first face 9 is {13, 16} and 24 is {9, 10}.
static const short inward_surface_edges_QH_0[] = {1, 2, 5, 6, 9, 13, 16, 17, 20, 24};
static const short inward_surface_edges_QH_1[] = {14, 15, 18, 19, 22, 4, 3, 8, 7, 11};
static const short inward_surface_edges_QH_2[] = {25, 26, 29, 30, 33, 1, 4, 5, 8, 12};
static const short inward_surface_edges_QH_3[] = {26, 27, 30, 31, 34, 16, 15, 20, 19, 23};
static const short inward_surface_edges_QH_4[] = {2, 3, 6, 7, 10, 28, 27, 32, 31, 35};
static const short inward_surface_edges_QH_5[] = {13, 14, 17, 18, 21, 25, 28, 29, 32, 36};
static const short *const inward_surface_edges_QH[] = {inward_surface_edges_QH_0, inward_surface_edges_QH_1, inward_surface_edges_QH_2, inward_surface_edges_QH_3, inward_surface_edges_QH_4, inward_surface_edges_QH_5};
// The reversed sense exchanges the first five entries with the last five, since the two local
// directions of the quad change roles.
static const short outward_surface_edges_QH_0[] = {13, 16, 17, 20, 24, 1, 2, 5, 6, 9};
static const short outward_surface_edges_QH_1[] = {4, 3, 8, 7, 11, 14, 15, 18, 19, 22};
static const short outward_surface_edges_QH_2[] = {1, 4, 5, 8, 12, 25, 26, 29, 30, 33};
static const short outward_surface_edges_QH_3[] = {16, 15, 20, 19, 23, 26, 27, 30, 31, 34};
static const short outward_surface_edges_QH_4[] = {28, 27, 32, 31, 35, 2, 3, 6, 7, 10};
static const short outward_surface_edges_QH_5[] = {25, 28, 29, 32, 36, 13, 14, 17, 18, 21};
static const short *const outward_surface_edges_QH[] = {outward_surface_edges_QH_0, outward_surface_edges_QH_1, outward_surface_edges_QH_2, outward_surface_edges_QH_3, outward_surface_edges_QH_4, outward_surface_edges_QH_5};
// The same as the 20-node lists with the face centre added as ninth node: 21, 22, 25, 24, 26 and
// 23. The faces are not ordered as the centre nodes are, so this last entry cannot be computed
// from the face number by adding a constant.
static const short inward_surface_nodes_QHX_0[] = {1, 2, 3, 4, 9, 10, 13, 16, 21};
static const short inward_surface_nodes_QHX_1[] = {5, 8, 7, 6, 14, 15, 12, 11, 22};
static const short inward_surface_nodes_QHX_2[] = {1, 5, 6, 2, 17, 18, 9, 12, 25};
static const short inward_surface_nodes_QHX_3[] = {2, 6, 7, 3, 18, 19, 16, 15, 24};
static const short inward_surface_nodes_QHX_4[] = {4, 3, 7, 8, 10, 11, 20, 19, 26};
static const short inward_surface_nodes_QHX_5[] = {1, 4, 8, 5, 13, 14, 17, 20, 23};
static const short *const inward_surface_nodes_QHX[] = {inward_surface_nodes_QHX_0, inward_surface_nodes_QHX_1, inward_surface_nodes_QHX_2, inward_surface_nodes_QHX_3, inward_surface_nodes_QHX_4, inward_surface_nodes_QHX_5};
static const short outward_surface_nodes_QHX_0[] = {1, 4, 3, 2, 13, 16, 9, 10, 21};
static const short outward_surface_nodes_QHX_1[] = {5, 6, 7, 8, 12, 11, 14, 15, 22};
static const short outward_surface_nodes_QHX_2[] = {1, 2, 6, 5, 9, 12, 17, 18, 25};
static const short outward_surface_nodes_QHX_3[] = {2, 3, 7, 6, 16, 15, 18, 19, 24};
static const short outward_surface_nodes_QHX_4[] = {4, 8, 7, 3, 20, 19, 10, 11, 26};
static const short outward_surface_nodes_QHX_5[] = {1, 5, 8, 4, 17, 20, 13, 14, 23};
static const short *const outward_surface_nodes_QHX[] = {outward_surface_nodes_QHX_0, outward_surface_nodes_QHX_1, outward_surface_nodes_QHX_2, outward_surface_nodes_QHX_3, outward_surface_nodes_QHX_4, outward_surface_nodes_QHX_5};
// Twelve edges per face in the order of edge_nodes_of_QQ2. On the first face the entries 9 and 13
// are the halves {13, 21} and {21, 16} that meet in the face centre.
static const short inward_surface_edges_QHX_0[] = {1, 2, 5, 6, 9, 13, 19, 22, 23, 26, 30, 34};
static const short inward_surface_edges_QHX_1[] = {20, 21, 24, 25, 28, 32, 4, 3, 8, 7, 11, 15};
static const short inward_surface_edges_QHX_2[] = {37, 38, 41, 42, 45, 49, 1, 4, 5, 8, 12, 16};
static const short inward_surface_edges_QHX_3[] = {38, 39, 42, 43, 46, 50, 22, 21, 26, 25, 29, 33};
static const short inward_surface_edges_QHX_4[] = {2, 3, 6, 7, 10, 14, 40, 39, 44, 43, 47, 51};
static const short inward_surface_edges_QHX_5[] = {19, 20, 23, 24, 27, 31, 37, 40, 41, 44, 48, 52};
static const short *const inward_surface_edges_QHX[] = {inward_surface_edges_QHX_0, inward_surface_edges_QHX_1, inward_surface_edges_QHX_2, inward_surface_edges_QHX_3, inward_surface_edges_QHX_4, inward_surface_edges_QHX_5};
static const short outward_surface_edges_QHX_0[] = {19, 22, 23, 26, 30, 34, 1, 2, 5, 6, 9, 13};
static const short outward_surface_edges_QHX_1[] = {4, 3, 8, 7, 11, 15, 20, 21, 24, 25, 28, 32};
static const short outward_surface_edges_QHX_2[] = {1, 4, 5, 8, 12, 16, 37, 38, 41, 42, 45, 49};
static const short outward_surface_edges_QHX_3[] = {22, 21, 26, 25, 29, 33, 38, 39, 42, 43, 46, 50};
static const short outward_surface_edges_QHX_4[] = {40, 39, 44, 43, 47, 51, 2, 3, 6, 7, 10, 14};
static const short outward_surface_edges_QHX_5[] = {37, 40, 41, 44, 48, 52, 19, 20, 23, 24, 27, 31};
static const short *const outward_surface_edges_QHX[] = {outward_surface_edges_QHX_0, outward_surface_edges_QHX_1, outward_surface_edges_QHX_2, outward_surface_edges_QHX_3, outward_surface_edges_QHX_4, outward_surface_edges_QHX_5};
// Faces 0 and 1 are the triangles and faces 2 to 4 the quads, so the lists have three or four
// entries. The length is not stored here; it comes from the surface type that the prism lists for
// the same face.
static const short inward_surface_nodes_LP_0[] = {1, 2, 3};
static const short inward_surface_nodes_LP_1[] = {4, 6, 5};
static const short inward_surface_nodes_LP_2[] = {1, 4, 5, 2};
static const short inward_surface_nodes_LP_3[] = {2, 5, 6, 3};
static const short inward_surface_nodes_LP_4[] = {3, 6, 4, 1};
static const short *const inward_surface_nodes_LP[] = {inward_surface_nodes_LP_0, inward_surface_nodes_LP_1, inward_surface_nodes_LP_2, inward_surface_nodes_LP_3, inward_surface_nodes_LP_4};
static const short outward_surface_nodes_LP_0[] = {1, 3, 2};
static const short outward_surface_nodes_LP_1[] = {4, 5, 6};
static const short outward_surface_nodes_LP_2[] = {1, 2, 5, 4};
static const short outward_surface_nodes_LP_3[] = {2, 3, 6, 5};
static const short outward_surface_nodes_LP_4[] = {3, 1, 4, 6};
static const short *const outward_surface_nodes_LP[] = {outward_surface_nodes_LP_0, outward_surface_nodes_LP_1, outward_surface_nodes_LP_2, outward_surface_nodes_LP_3, outward_surface_nodes_LP_4};
static const short inward_surface_edges_LP_0[] = {1, 2, 3};
// A negative entry means the face runs along that element edge backwards. Nodes 4, 6, 5 walk first
// from 4 to 6, but edge 6 is {6, 4}, hence -6; then 6 to 5 is -5 and 5 to 4 is -4.
static const short inward_surface_edges_LP_1[] = {-6, -5, -4};
// On the quad faces of the prism both numberings point the same way, so signs are not needed.
// Nodes 1, 4, 5, 2 give the upright edges 7 and 8 first, then the triangle edges 1 and 4.
static const short inward_surface_edges_LP_2[] = {7, 8, 1, 4};
static const short inward_surface_edges_LP_3[] = {8, 9, 2, 5};
static const short inward_surface_edges_LP_4[] = {9, 7, 3, 6};
static const short *const inward_surface_edges_LP[] = {inward_surface_edges_LP_0, inward_surface_edges_LP_1, inward_surface_edges_LP_2, inward_surface_edges_LP_3, inward_surface_edges_LP_4};
// For a triangle, reversing the sense reverses both the order and the directions: 1, 2, 3 turns
// into -3, -2, -1. A reader of these tables has to take the absolute value before indexing and
// apply the sign to the edge value.
static const short outward_surface_edges_LP_0[] = {-3, -2, -1};
static const short outward_surface_edges_LP_1[] = {4, 5, 6};
static const short outward_surface_edges_LP_2[] = {1, 4, 7, 8};
static const short outward_surface_edges_LP_3[] = {2, 5, 8, 9};
static const short outward_surface_edges_LP_4[] = {3, 6, 9, 7};
static const short *const outward_surface_edges_LP[] = {outward_surface_edges_LP_0, outward_surface_edges_LP_1, outward_surface_edges_LP_2, outward_surface_edges_LP_3, outward_surface_edges_LP_4};
// Corners first, then the middle nodes in the order of the face's own type: for a triangle those
// on sides 1-2, 2-3, 3-1, for a quad those on 1-2, 4-3, 1-4, 2-3.
static const short inward_surface_nodes_QP_0[] = {1, 2, 3, 7, 8, 9};
static const short inward_surface_nodes_QP_1[] = {4, 6, 5, 12, 11, 10};
static const short inward_surface_nodes_QP_2[] = {1, 4, 5, 2, 13, 14, 7, 10};
static const short inward_surface_nodes_QP_3[] = {2, 5, 6, 3, 14, 15, 8, 11};
static const short inward_surface_nodes_QP_4[] = {3, 6, 4, 1, 15, 13, 9, 12};
static const short *const inward_surface_nodes_QP[] = {inward_surface_nodes_QP_0, inward_surface_nodes_QP_1, inward_surface_nodes_QP_2, inward_surface_nodes_QP_3, inward_surface_nodes_QP_4};
static const short outward_surface_nodes_QP_0[] = {1, 3, 2, 9, 8, 7};
static const short outward_surface_nodes_QP_1[] = {4, 5, 6, 10, 11, 12};
static const short outward_surface_nodes_QP_2[] = {1, 2, 5, 4, 7, 10, 13, 14};
static const short outward_surface_nodes_QP_3[] = {2, 3, 6, 5, 8, 11, 14, 15};
static const short outward_surface_nodes_QP_4[] = {3, 1, 4, 6, 9, 12, 15, 13};
static const short *const outward_surface_nodes_QP[] = {outward_surface_nodes_QP_0, outward_surface_nodes_QP_1, outward_surface_nodes_QP_2, outward_surface_nodes_QP_3, outward_surface_nodes_QP_4};
// Face f lies opposite node f + 1: face 0 holds nodes 2, 3 and 4, and face 3 holds nodes 1, 2 and
// 3.
static const short inward_surface_nodes_LT_0[] = {2, 4, 3};
static const short inward_surface_nodes_LT_1[] = {1, 3, 4};
static const short inward_surface_nodes_LT_2[] = {1, 4, 2};
static const short inward_surface_nodes_LT_3[] = {1, 2, 3};
static const short *const inward_surface_nodes_LT[] = {inward_surface_nodes_LT_0, inward_surface_nodes_LT_1, inward_surface_nodes_LT_2, inward_surface_nodes_LT_3};
static const short outward_surface_nodes_LT_0[] = {2, 3, 4};
static const short outward_surface_nodes_LT_1[] = {1, 4, 3};
static const short outward_surface_nodes_LT_2[] = {1, 2, 4};
static const short outward_surface_nodes_LT_3[] = {1, 3, 2};
static const short *const outward_surface_nodes_LT[] = {outward_surface_nodes_LT_0, outward_surface_nodes_LT_1, outward_surface_nodes_LT_2, outward_surface_nodes_LT_3};
// Signs as in the prism tables. Face 1 walks 1, 3, 4: edge 2 is {1, 3} and edge 5 is {3, 4}, both
// forward, while going from 4 back to 1 runs against edge 3, {1, 4}, and gives -3.
static const short inward_surface_edges_LT_0[] = {-6, -5, -4};
static const short inward_surface_edges_LT_1[] = {2, 5, -3};
static const short inward_surface_edges_LT_2[] = {3, 6, -1};
static const short inward_surface_edges_LT_3[] = {1, 4, -2};
static const short *const inward_surface_edges_LT[] = {inward_surface_edges_LT_0, inward_surface_edges_LT_1, inward_surface_edges_LT_2, inward_surface_edges_LT_3};
static const short outward_surface_edges_LT_0[] = {4, 5, 6};
static const short outward_surface_edges_LT_1[] = {3, -5, -2};
static const short outward_surface_edges_LT_2[] = {1, -6, -3};
static const short outward_surface_edges_LT_3[] = {2, -4, -1};
static const short *const outward_surface_edges_LT[] = {outward_surface_edges_LT_0, outward_surface_edges_LT_1, outward_surface_edges_LT_2, outward_surface_edges_LT_3};
static const short inward_surface_nodes_QT_0[] = {2, 4, 3, 10, 9, 8};
static const short inward_surface_nodes_QT_1[] = {1, 3, 4, 6, 9, 7};
static const short inward_surface_nodes_QT_2[] = {1, 4, 2, 7, 10, 5};
static const short inward_surface_nodes_QT_3[] = {1, 2, 3, 5, 8, 6};
static const short *const inward_surface_nodes_QT[] = {inward_surface_nodes_QT_0, inward_surface_nodes_QT_1, inward_surface_nodes_QT_2, inward_surface_nodes_QT_3};
static const short outward_surface_nodes_QT_0[] = {2, 3, 4, 8, 9, 10};
static const short outward_surface_nodes_QT_1[] = {1, 4, 3, 7, 9, 6};
static const short outward_surface_nodes_QT_2[] = {1, 2, 4, 5, 10, 7};
static const short outward_surface_nodes_QT_3[] = {1, 3, 2, 6, 8, 5};
static const short *const outward_surface_nodes_QT[] = {outward_surface_nodes_QT_0, outward_surface_nodes_QT_1, outward_surface_nodes_QT_2, outward_surface_nodes_QT_3};
// The first three entries are those of the linear table. The last three are the middle loop of the
// face, which is numbered along the outward sense, so the inward walk meets it backwards and in
// reverse order, for example -9, -8, -7 on face 3.
static const short inward_surface_edges_QT_0[] = {-6, -5, -4, -18, -17, -16};
static const short inward_surface_edges_QT_1[] = {2, 5, -3, -12, -11, -10};
static const short inward_surface_edges_QT_2[] = {3, 6, -1, -15, -14, -13};
static const short inward_surface_edges_QT_3[] = {1, 4, -2, -9, -8, -7};
static const short *const inward_surface_edges_QT[] = {inward_surface_edges_QT_0, inward_surface_edges_QT_1, inward_surface_edges_QT_2, inward_surface_edges_QT_3};
// In the outward sense the middle loops come out as consecutive positive numbers: 16 to 18, 10 to
// 12, 13 to 15 and 7 to 9. Only the full edges can carry a sign here.
static const short outward_surface_edges_QT_0[] = {4, 5, 6, 16, 17, 18};
static const short outward_surface_edges_QT_1[] = {3, -5, -2, 10, 11, 12};
static const short outward_surface_edges_QT_2[] = {1, -6, -3, 13, 14, 15};
static const short outward_surface_edges_QT_3[] = {2, -4, -1, 7, 8, 9};
static const short *const outward_surface_edges_QT[] = {outward_surface_edges_QT_0, outward_surface_edges_QT_1, outward_surface_edges_QT_2, outward_surface_edges_QT_3};
// The half edges are positive in both senses because each starts at a corner, whichever way the
// face is walked. Just the three edges of the middle loop change sign between the inward and
// outward tables.
static const short inward_surface_edges_QT2_0[] = {12, 11, 10, 9, 8, 7, -24, -23, -22};
static const short inward_surface_edges_QT2_1[] = {3, 4, 9, 10, 6, 5, -18, -17, -16};
static const short inward_surface_edges_QT2_2[] = {5, 6, 11, 12, 2, 1, -21, -20, -19};
static const short inward_surface_edges_QT2_3[] = {1, 2, 7, 8, 4, 3, -15, -14, -13};
static const short *const inward_surface_edges_QT2[] = {inward_surface_edges_QT2_0, inward_surface_edges_QT2_1, inward_surface_edges_QT2_2, inward_surface_edges_QT2_3};
static const short outward_surface_edges_QT2_0[] = {7, 8, 9, 10, 11, 12, 22, 23, 24};
static const short outward_surface_edges_QT2_1[] = {5, 6, 10, 9, 4, 3, 16, 17, 18};
static const short outward_surface_edges_QT2_2[] = {1, 2, 12, 11, 6, 5, 19, 20, 21};
static const short outward_surface_edges_QT2_3[] = {3, 4, 8, 7, 2, 1, 13, 14, 15};
static const short *const outward_surface_edges_QT2[] = {outward_surface_edges_QT2_0, outward_surface_edges_QT2_1, outward_surface_edges_QT2_2, outward_surface_edges_QT2_3};
// Face 0 is the square base and faces 1 to 4 are the triangles, each starting at the apex. The
// pyramid types must therefore list a quad first and four triangles after it.
static const short inward_surface_nodes_LPyramid_0[] = {2, 3, 4, 5};
static const short inward_surface_nodes_LPyramid_1[] = {1, 3, 2};
static const short inward_surface_nodes_LPyramid_2[] = {1, 4, 3};
static const short inward_surface_nodes_LPyramid_3[] = {1, 5, 4};
static const short inward_surface_nodes_LPyramid_4[] = {1, 2, 5};
static const short *const inward_surface_nodes_LPyramid[] = {inward_surface_nodes_LPyramid_0, inward_surface_nodes_LPyramid_1, inward_surface_nodes_LPyramid_2, inward_surface_nodes_LPyramid_3, inward_surface_nodes_LPyramid_4};
static const short outward_surface_nodes_LPyramid_0[] = {2, 5, 4, 3};
static const short outward_surface_nodes_LPyramid_1[] = {1, 2, 3};
static const short outward_surface_nodes_LPyramid_2[] = {1, 3, 4};
static const short outward_surface_nodes_LPyramid_3[] = {1, 4, 5};
static const short outward_surface_nodes_LPyramid_4[] = {1, 5, 2};
static const short *const outward_surface_nodes_LPyramid[] = {outward_surface_nodes_LPyramid_0, outward_surface_nodes_LPyramid_1, outward_surface_nodes_LPyramid_2, outward_surface_nodes_LPyramid_3, outward_surface_nodes_LPyramid_4};
// The base uses the unsigned quad pattern and the triangles the signed one. Face 1 walks 1, 3, 2:
// edge 2 forward, then edge 5, {2, 3}, and edge 1, {1, 2}, both backwards.
static const short inward_surface_edges_LPyramid_0[] = {5, 6, 7, 8};
static const short inward_surface_edges_LPyramid_1[] = {2, -5, -1};
static const short inward_surface_edges_LPyramid_2[] = {3, -8, -2};
static const short inward_surface_edges_LPyramid_3[] = {4, 6, -3};
static const short inward_surface_edges_LPyramid_4[] = {1, 7, -4};
static const short *const inward_surface_edges_LPyramid[] = {inward_surface_edges_LPyramid_0, inward_surface_edges_LPyramid_1, inward_surface_edges_LPyramid_2, inward_surface_edges_LPyramid_3, inward_surface_edges_LPyramid_4};
static const short outward_surface_edges_LPyramid_0[] = {7, 8, 5, 6};
static const short outward_surface_edges_LPyramid_1[] = {1, 5, -2};
static const short outward_surface_edges_LPyramid_2[] = {2, 8, -3};
static const short outward_surface_edges_LPyramid_3[] = {3, -6, -4};
static const short outward_surface_edges_LPyramid_4[] = {4, -7, -1};
static const short *const outward_surface_edges_LPyramid[] = {outward_surface_edges_LPyramid_0, outward_surface_edges_LPyramid_1, outward_surface_edges_LPyramid_2, outward_surface_edges_LPyramid_3, outward_surface_edges_LPyramid_4};
// The base lists its middle nodes as 6, 7, 8, 9, which already is the quad's local order. On the
// triangles the middle node of the base side sits between two slanting ones, as in 11, 6, 10.
static const short inward_surface_nodes_QPyramid_0[] = {2, 3, 4, 5, 6, 7, 8, 9};
static const short inward_surface_nodes_QPyramid_1[] = {1, 3, 2, 11, 6, 10};
static const short inward_surface_nodes_QPyramid_2[] = {1, 4, 3, 12, 9, 11};
static const short inward_surface_nodes_QPyramid_3[] = {1, 5, 4, 13, 7, 12};
static const short inward_surface_nodes_QPyramid_4[] = {1, 2, 5, 10, 8, 13};
static const short *const inward_surface_nodes_QPyramid[] = {inward_surface_nodes_QPyramid_0, inward_surface_nodes_QPyramid_1, inward_surface_nodes_QPyramid_2, inward_surface_nodes_QPyramid_3, inward_surface_nodes_QPyramid_4};
static const short outward_surface_nodes_QPyramid_0[] = {2, 5, 4, 3, 8, 9, 6, 7};
static const short outward_surface_nodes_QPyramid_1[] = {1, 2, 3, 10, 6, 11};
static const short outward_surface_nodes_QPyramid_2[] = {1, 3, 4, 11, 9, 12};
static const short outward_surface_nodes_QPyramid_3[] = {1, 4, 5, 12, 7, 13};
static const short outward_surface_nodes_QPyramid_4[] = {1, 5, 2, 13, 8, 10};
static const short *const outward_surface_nodes_QPyramid[] = {outward_surface_nodes_QPyramid_0, outward_surface_nodes_QPyramid_1, outward_surface_nodes_QPyramid_2, outward_surface_nodes_QPyramid_3, outward_surface_nodes_QPyramid_4};
// File node maps: the index is the position in the file's node list and the value is the element
// node stored there. A value may occur more than once, and in the FEMAP maps 0 marks a position
// without a node.
static const int VUZAV_nodes_L_H[] = {1, 2, 3, 4, 5, 6, 7, 8};
// Corners and middle nodes alternate round the lower face, then come the upright middles 17 to 20,
// then the upper face alternating again. Position 4 holds node 16, the middle of edge 2-3.
static const int VUZAV_nodes_Q_H[] = {1, 9, 2, 16, 3, 10, 4, 13, 17, 18, 19, 20, 5, 12, 6, 15, 7, 11, 8, 14};
static const int VUZAV_nodes_L_P[] = {1, 2, 3, 4, 5, 6};
static const int VUZAV_nodes_Q_P[] = {1, 7, 2, 8, 3, 9, 13, 14, 15, 4, 10, 5, 11, 6, 12};
static const int VUZAV_nodes_L_tetra[] = {1, 2, 3, 4};
// The triangle of nodes 1, 2, 3 alternates with its middle nodes, then the middles of the edges
// leading to node 4, and node 4 itself comes last.
static const int VUZAV_nodes_Q_tetra[] = {1, 5, 2, 8, 3, 6, 7, 10, 9, 4};
// Moves the apex from first to last place.
static const int VUZAV_nodes_L_pyramid[] = {2, 3, 4, 5, 1};
// Writes the pyramid as a six-node prism by giving the apex twice. The prism's triangles become 1,
// 3, 2 and 1, 4, 5, and its first upright edge shrinks to the point at the apex.
static const int VUZAV_nodes_L_pyramid_PH[] = {1, 3, 2, 1, 4, 5};
static const int VUZAV_nodes_Q_pyramid[] = {1, 11, 3, 6, 2, 10, 9, 8, 12, 4, 7, 5, 13};
// Same collapse with middle nodes: positions 1, 7 and 10 all hold node 1, since the middle of the
// collapsed upright edge is the apex as well. Dropping the two repeats gives
// VUZAV_nodes_Q_pyramid.
static const int VUZAV_nodes_Q_pyramid_PH[] = {1, 11, 3, 6, 2, 10, 1, 9, 8, 1, 12, 4, 7, 5, 13};
static const int VUZAV_nodes_L_Q[] = {1, 2, 3, 4};
static const int VUZAV_nodes_Q_Q[] = {1, 5, 2, 8, 3, 6, 4, 7};
static const int VUZAV_nodes_L_T[] = {1, 2, 3};
static const int VUZAV_nodes_Q_T[] = {1, 4, 2, 5, 3, 6};
// Corners keep their order; the middle nodes are rearranged to go round the face. Sides 1-2, 2-3,
// 3-4, 4-1 have middles 9, 16, 10, 13, because this code numbers them by parallel edges instead.
static const int NASTRAN_nodes_Q_H[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 10, 13, 17, 18, 19, 20, 12, 15, 11, 14};
static const int NASTRAN_nodes_Q_P[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 10, 11, 12};
static const int NASTRAN_nodes_Q_tetra[] = {1, 2, 3, 4, 5, 8, 6, 7, 10, 9};
// Base corners, apex, then the base middles going round as 6, 9, 7, 8, and last the slanting
// edges' middles.
static const int NASTRAN_nodes_Q_pyramid[] = {2, 3, 4, 5, 1, 6, 9, 7, 8, 10, 11, 12, 13};
static const int FEMAP_nodes_L_H[] = {1, 2, 3, 4, 5, 6, 7, 8};
static const int FEMAP_nodes_Q_H[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 10, 13, 17, 18, 19, 20, 12, 15, 11, 14};
// Positions follow a layout with four places per triangle, so the fourth is empty and the second
// triangle starts at the fifth. The map therefore has seven entries for six nodes, and a reader
// must skip zeros before using a value as a node number.
static const int FEMAP_nodes_L_P[] = {1, 2, 3, 0, 4, 5, 6};
static const int FEMAP_nodes_Q_P[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 13, 14, 15, 0, 10, 11, 12, 0};
static const int FEMAP_nodes_L_tetra[] = {1, 2, 3, 0, 4};
// Corners occupy the first eight places, with the last corner in the fifth, and middle nodes begin
// at the ninth. Here 5, 8, 6 are the middles round the base triangle and 7, 10, 9 those of the
// edges rising to node 4.
static const int FEMAP_nodes_Q_tetra[] = {1, 2, 3, 0, 4, 0, 0, 0, 5, 8, 6, 0, 7, 10, 9};
static const int FEMAP_nodes_L_pyramid[] = {2, 3, 4, 5, 1};
static const int FEMAP_nodes_L_pyramid_PH[] = {1, 3, 2, 0, 1, 4, 5};
static const int FEMAP_nodes_Q_pyramid[] = {2, 3, 4, 5, 1, 0, 0, 0, 6, 9, 7, 8, 10, 11, 12, 13};
// Combines both conventions: empty places after each group of three, and the apex repeated in
// positions 1, 5 and 13 for the collapsed upright edge.
static const int FEMAP_nodes_Q_pyramid_PH[] = {1, 3, 2, 0, 1, 4, 5, 0, 11, 6, 10, 0, 1, 9, 8, 0, 12, 7, 13};
static const int FEMAP_nodes_L_Q[] = {1, 2, 3, 4};
static const int FEMAP_nodes_Q_Q[] = {1, 2, 3, 4, 5, 8, 6, 7};
static const int FEMAP_nodes_L_T[] = {1, 2, 3};
static const int FEMAP_nodes_Q_T[] = {1, 2, 3, 0, 4, 5, 6};
// This order begins with the upper face, nodes 5 to 8, and gives the lower one second.
static const int CADAS_nodes_L_H[] = {5, 6, 7, 8, 1, 2, 3, 4};
static const int CADAS_nodes_Q_H[] = {5, 6, 7, 8, 1, 2, 3, 4, 12, 15, 11, 14, 9, 16, 10, 13, 17, 18, 19, 20};
static const int CADAS_nodes_L_P[] = {4, 5, 6, 1, 2, 3};
static const int CADAS_nodes_Q_P[] = {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9, 13, 14, 15};
// Nodes 3 and 4 change places, which mirrors the corner order. The quadratic map below moves the
// middle nodes accordingly, for example 7 on edge 1-4 now comes before 6 on edge 1-3.
static const int CADAS_nodes_L_tetra[] = {1, 2, 4, 3};
static const int CADAS_nodes_Q_tetra[] = {1, 2, 4, 3, 5, 7, 6, 10, 9, 8};
static const int CADAS_nodes_L_pyramid[] = {4, 5, 1, 3, 2};
// The prism form in this order has triangles 4, 5, 1 and 3, 2, 1, so the repeated apex is the
// third and the sixth node. The first five entries equal the plain pyramid map.
static const int CADAS_nodes_L_pyramid_PH[] = {4, 5, 1, 3, 2, 1};
static const int CADAS_nodes_Q_pyramid[] = {4, 5, 1, 3, 2, 7, 13, 12, 6, 10, 11, 9, 8};
static const int CADAS_nodes_Q_pyramid_PH[] = {4, 5, 1, 3, 2, 1, 7, 13, 12, 6, 10, 11, 9, 8, 1};
static const int CADAS_nodes_L_Q[] = {1, 2, 3, 4};
static const int CADAS_nodes_Q_Q[] = {1, 2, 3, 4, 5, 8, 6, 7};
static const int CADAS_nodes_L_T[] = {1, 2, 3};
static const int CADAS_nodes_Q_T[] = {1, 2, 3, 4, 5, 6};
// Indexed by edge number minus one, these tables give the node that a quadratic element adds in
// the middle of each linear edge. They let a linear element be raised to its quadratic_type: 8
// corners plus 12 edges give the 20 nodes.
static const short mid_node_of_LH[] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
static const short mid_node_of_L_Prism[] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
static const short mid_node_of_L_Tetra[] = {5, 6, 7, 8, 9, 10};
// The slanting edges 1 to 4 get nodes 10 to 13 and the base edges 5 to 8 get nodes 6 to 9, so this
// table cannot be replaced by adding a constant.
static const short mid_node_of_L_Pyramid[] = {10, 11, 12, 13, 6, 7, 8, 9};
static const short mid_node_of_LQ[] = {5, 6, 7, 8};
static const short mid_node_of_L_Triangle[] = {4, 5, 6};
// Four rows of four, stored flat. Row r maps the local nodes of a quad to those of the same quad
// walked the other way, with node 1 falling on node r. Row 2 is 2, 1, 4, 3. Each row is its own
// inverse, so the map can be read from either side.
static const int node_to_node_LQ[] = {1, 4, 3, 2, 2, 1, 4, 3, 3, 2, 1, 4, 4, 3, 2, 1};
// Rows of eight; the middle nodes follow their sides. In row 1 nodes 2 and 4 change places, so
// node 5 on side 1-2 lands on node 7 of side 1-4.
static const int node_to_node_QQ[] = {1, 4, 3, 2, 7, 8, 5, 6, 2, 1, 4, 3, 5, 6, 8, 7, 3, 2, 1, 4, 8, 7, 6, 5, 4, 3, 2, 1, 6, 5, 7, 8};
// Rows of nine, with the centre node mapped to itself in every row.
static const int node_to_node_QQ2[] = {1, 4, 3, 2, 7, 8, 5, 6, 9, 2, 1, 4, 3, 5, 6, 8, 7, 9, 3, 2, 1, 4, 8, 7, 6, 5, 9, 4, 3, 2, 1, 6, 5, 7, 8, 9};
// Three rows of three for the triangle; row r again sends node 1 to node r and reverses the walk,
// leaving one corner fixed.
static const int node_to_node_LT[] = {1, 3, 2, 2, 1, 3, 3, 2, 1};
static const int node_to_node_QT[] = {1, 3, 2, 6, 5, 4, 2, 1, 3, 4, 6, 5, 3, 2, 1, 5, 4, 6};
static const int node_to_node_QT2[] = {1, 3, 2, 6, 5, 4, 2, 1, 3, 4, 6, 5, 3, 2, 1, 5, 4, 6};
// The edge counterpart of the node rows, in the same row order. In row 3 nodes 1 and 2 become 3
// and 2, so edge 1 becomes edge 4. Entries are unsigned: edge 4 runs from 2 to 3 and is met
// backwards here, which this table does not say.
static const int edge_to_edge_LQ[] = {3, 4, 1, 2, 1, 2, 4, 3, 4, 3, 2, 1, 2, 1, 3, 4};
// Four rows of ten, derived by applying node_to_node_QQ to both ends of each edge. In row 1 edge
// 1, {1, 5}, becomes {1, 7}, which is edge 6.
static const int edge_to_edge_QQ[] = {6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 3, 4, 1, 2, 5, 7, 6, 9, 8, 10, 9, 8, 7, 6, 10, 4, 3, 2, 1, 5, 2, 1, 4, 3, 5, 8, 9, 6, 7, 10};
static const int edge_to_edge_QQ2[] = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 3, 4, 1, 2, 6, 5, 8, 7, 10, 9, 11, 12, 10, 9, 8, 7, 12, 11, 4, 3, 2, 1, 6, 5, 2, 1, 4, 3, 5, 6, 9, 10, 7, 8, 12, 11};
static const int edge_to_edge_LT[] = {3, 2, 1, 1, 3, 2, 2, 1, 3};
// Three rows of six. Full edges map to full edges and the middle loop to itself, so the second
// half of a row stays within 4 to 6.
static const int edge_to_edge_QT[] = {3, 2, 1, 6, 5, 4, 1, 3, 2, 4, 6, 5, 2, 1, 3, 5, 4, 6};
static const int edge_to_edge_QT2[] = {6, 5, 4, 3, 2, 1, 9, 8, 7, 2, 1, 6, 5, 4, 3, 7, 9, 8, 4, 3, 2, 1, 6, 5, 8, 7, 9};

static const double center_hexa[3] = {0.0, 0.0, 0.0};
// The mean of the triangle's corners at half height, which is inside the element.
static const double center_prism[3] = {1.0 / 3.0, 1.0 / 3.0, 0.0};
static const double center_tetra[3] = {0.25, 0.25, 0.25};
static const double center_pyramid[3] = {0.0, 0.0, 1.0 / 3.0};
static const double center_quad[2] = {0.0, 0.0};
static const double center_triangle[2] = {1.0 / 3.0, 1.0 / 3.0};

// ---------------------------------------------------------------------------
// Type objects, registry and choice pointers
// ---------------------------------------------------------------------------
_V_ELEMENT_TYPE HEXA_N8E12_, HEXA_N20E12_, HEXA_N20E36_, HEXA_N27E54_, PRISM_N6E9_, PRISM_N15E9_,
    TETRA_N4E6_, TETRA_N10E6_, TETRA_N10E18_, TETRA_N10E24_, PYRAMID_N5E8_, PYRAMID_N5E8_PH_,
    PYRAMID_N13E8_, PYRAMID_N13E8_PH_;
// The records are plain globals, zero until registration fills them. Their addresses exist from
// the start, so the types can refer to one another, such as a linear type to its quadratic one,
// before the other has been filled.
_S_ELEMENT_TYPE QUAD_N4E4_, QUAD_N8E4_, QUAD_N8E10_, QUAD_N9E12_, TRIANGLE_N3E3_, TRIANGLE_N6E3_,
    TRIANGLE_N6E6_, TRIANGLE_N6E9_;

// Fixed pointers to the records. Testing a type by comparing with these pointers works before and
// after registration, but the fields behind them are valid only afterwards.
_V_ELEMENT_TYPE *const HEXA_N8E12 = &HEXA_N8E12_, *const HEXA_N20E12 = &HEXA_N20E12_,
                       *const HEXA_N20E36 = &HEXA_N20E36_, *const HEXA_N27E54 = &HEXA_N27E54_,
                       *const PRISM_N6E9 = &PRISM_N6E9_, *const PRISM_N15E9 = &PRISM_N15E9_,
                       *const TETRA_N4E6 = &TETRA_N4E6_, *const TETRA_N10E6 = &TETRA_N10E6_,
                       *const TETRA_N10E18 = &TETRA_N10E18_, *const TETRA_N10E24 = &TETRA_N10E24_,
                       *const PYRAMID_N5E8 = &PYRAMID_N5E8_,
                       *const PYRAMID_N5E8_PH = &PYRAMID_N5E8_PH_,
                       *const PYRAMID_N13E8 = &PYRAMID_N13E8_,
                       *const PYRAMID_N13E8_PH = &PYRAMID_N13E8_PH_;
_S_ELEMENT_TYPE *const QUAD_N4E4 = &QUAD_N4E4_, *const QUAD_N8E4 = &QUAD_N8E4_,
                       *const QUAD_N8E10 = &QUAD_N8E10_, *const QUAD_N9E12 = &QUAD_N9E12_,
                       *const TRIANGLE_N3E3 = &TRIANGLE_N3E3_, *const TRIANGLE_N6E3 = &TRIANGLE_N6E3_,
                       *const TRIANGLE_N6E6 = &TRIANGLE_N6E6_, *const TRIANGLE_N6E9 = &TRIANGLE_N6E9_;

// Registry in order of registration. Eight surface and fourteen volume types are registered, and
// nothing checks the limit of 20, so a larger catalogue needs larger arrays.
_V_ELEMENT_TYPE *V_ELEMENT_TYPE_SET[20];
int NO_OF_V_ELEMENT_TYPES = 0;
_S_ELEMENT_TYPE *S_ELEMENT_TYPE_SET[20];
int NO_OF_S_ELEMENT_TYPES = 0;

// Starting choices, which remain in force for orders that the selection below does not handle. For
// instance with node order 1 the quadratic pointers keep these values.
_V_ELEMENT_TYPE *HEXA_LINEAR = &HEXA_N8E12_, *HEXA_QUAD = &HEXA_N20E36_,
                *PRISM_QUAD = &PRISM_N15E9_, *TETRA_QUAD = &TETRA_N10E6_,
                *PYRAMID_QUAD = &PYRAMID_N13E8_, *PYRAMID_QUAD_PH = &PYRAMID_N13E8_PH_;
_S_ELEMENT_TYPE *QUAD_QUAD = &QUAD_N8E4_, *TRIANGLE_QUAD = &TRIANGLE_N6E3_;

// The two kinds have separate flags because the surface types can be set up alone, and setting up
// the volume types later must not register them again.
static int s_types_done = 0;
static int v_types_done = 0;

// Copies the whole record first and then sets the id, since the copy overwrites every field, the
// id included. The id is the count before the increment, so it equals the index in
// S_ELEMENT_TYPE_SET.
static void register_s(_S_ELEMENT_TYPE *type, const _S_ELEMENT_TYPE &values) {
  *type = values;
  type->id = NO_OF_S_ELEMENT_TYPES;
  S_ELEMENT_TYPE_SET[NO_OF_S_ELEMENT_TYPES++] = type;
}

// Registers the surface types and picks the quadratic quad and triangle. Just the first call does
// anything: later calls return at once, even with different orders, so the orders must be known
// before it.
void set_s_element_types_of_orders(int node_order, int edge_order) {
  if (s_types_done) return;
  s_types_done = 1;
  NO_OF_S_ELEMENT_TYPES = 0;
  // Quads use the two-dimensional Gauss tables and triangles their own set. The record keeps only
  // the pointer.
  GAUSSN **quad = get_2d_gauss(), **tri = get_tri_gauss();
  // Registration order gives the ids: quads 0 to 3, then triangles 4 to 7. A linear type names
  // itself as linear_type, so code can follow that pointer without first asking whether the type
  // is linear.
  register_s(QUAD_N4E4, {.no_nodes = 4, .no_edges = 4, .gauss = quad, .name = "QUAD_N4E4",
      .center = center_quad, .node_local_coordinates = node_local_coordinates_L_Q,
      .shape_functions = nodal_shape_functions_of_LQ, .gradient_functions = local_gradients_of_LQ,
      .edge_functions = local_edge_functions_of_LQ, .rotation_functions = rotation_functions_of_LQ,
      .rotation_local = rotation_local_QUAD, .edge_nodes = edge_nodes_of_LQ,
      .node_to_node = node_to_node_LQ, .edge_to_edge = edge_to_edge_LQ,
      .VUZAV_nodes = VUZAV_nodes_L_Q, .no_vertices = 4, .IDEAS_type = 94, .VUZAV_type = 204,
      .FEMAP_topology = 4, .FEMAP_nodes = FEMAP_nodes_L_Q, .CADAS_nodes = CADAS_nodes_L_Q,
      .linear_type = QUAD_N4E4, .quadratic_type = QUAD_N8E4, .mid_nodes = mid_node_of_LQ});
  // Eight nodes for a curved shape but just the four linear edge functions. Hence the node tables
  // are the quadratic ones while edge_nodes, edge_to_edge and the rotation functions are those of
  // the four-node quad.
  register_s(QUAD_N8E4, {.no_nodes = 8, .no_edges = 4, .gauss = quad, .name = "QUAD_N8E4",
      .center = center_quad, .node_local_coordinates = node_local_coordinates_Q_Q,
      .shape_functions = nodal_shape_functions_of_QQ, .gradient_functions = local_gradients_of_QQ,
      .edge_functions = local_edge_functions_of_LQ, .rotation_functions = rotation_functions_of_LQ,
      .rotation_local = rotation_local_QUAD, .edge_nodes = edge_nodes_of_LQ,
      .node_to_node = node_to_node_QQ, .edge_to_edge = edge_to_edge_LQ,
      .VUZAV_nodes = VUZAV_nodes_Q_Q, .no_vertices = 4, .IDEAS_type = 95, .VUZAV_type = 208,
      .FEMAP_topology = 5, .FEMAP_nodes = FEMAP_nodes_Q_Q, .CADAS_nodes = CADAS_nodes_Q_Q,
      .linear_type = QUAD_N4E4});
  // Same nodes and file codes as the previous type; it differs in having ten edge functions with
  // the matching edge tables.
  register_s(QUAD_N8E10, {.no_nodes = 8, .no_edges = 10, .gauss = quad, .name = "QUAD_N8E10",
      .center = center_quad, .node_local_coordinates = node_local_coordinates_Q_Q,
      .shape_functions = nodal_shape_functions_of_QQ, .gradient_functions = local_gradients_of_QQ,
      .edge_functions = local_edge_functions_of_QQ, .rotation_functions = rotation_functions_of_QQ,
      .rotation_local = rotation_local_QUAD, .edge_nodes = edge_nodes_of_QQ,
      .node_to_node = node_to_node_QQ, .edge_to_edge = edge_to_edge_QQ,
      .VUZAV_nodes = VUZAV_nodes_Q_Q, .no_vertices = 4, .IDEAS_type = 95, .VUZAV_type = 208,
      .FEMAP_topology = 5, .FEMAP_nodes = FEMAP_nodes_Q_Q, .CADAS_nodes = CADAS_nodes_Q_Q,
      .linear_type = QUAD_N4E4});
  // The ninth node is internal to the computation: file codes and node maps are those of the
  // eight-node quad, which have no place for the centre node.
  register_s(QUAD_N9E12, {.no_nodes = 9, .no_edges = 12, .gauss = quad, .name = "QUAD_N9E12",
      .center = center_quad, .node_local_coordinates = node_local_coordinates_Q_Q2,
      .shape_functions = nodal_shape_functions_of_QQ2, .gradient_functions = local_gradients_of_QQ2,
      .edge_functions = local_edge_functions_of_QQ2, .rotation_functions = rotation_functions_of_QQ2,
      .rotation_local = rotation_local_QUAD, .edge_nodes = edge_nodes_of_QQ2,
      .node_to_node = node_to_node_QQ2, .edge_to_edge = edge_to_edge_QQ2,
      .VUZAV_nodes = VUZAV_nodes_Q_Q, .no_vertices = 4, .IDEAS_type = 95, .VUZAV_type = 208,
      .FEMAP_topology = 5, .FEMAP_nodes = FEMAP_nodes_Q_Q, .CADAS_nodes = CADAS_nodes_Q_Q,
      .linear_type = QUAD_N4E4});
  register_s(TRIANGLE_N3E3, {.no_nodes = 3, .no_edges = 3, .gauss = tri, .name = "TRIANGLE_N3E3",
      .center = center_triangle, .node_local_coordinates = node_local_coordinates_L_triangle,
      .shape_functions = nodal_shape_functions_of_LT, .gradient_functions = local_gradients_of_LT,
      .edge_functions = local_edge_functions_of_LT, .rotation_functions = rotation_functions_of_LT,
      .rotation_local = rotation_local_TRIA, .edge_nodes = edge_nodes_of_LT,
      .node_to_node = node_to_node_LT, .edge_to_edge = edge_to_edge_LT,
      .VUZAV_nodes = VUZAV_nodes_L_T, .no_vertices = 3, .IDEAS_type = 91, .VUZAV_type = 203,
      .FEMAP_topology = 2, .FEMAP_nodes = FEMAP_nodes_L_T, .CADAS_nodes = CADAS_nodes_L_T,
      .linear_type = TRIANGLE_N3E3, .quadratic_type = TRIANGLE_N6E3,
      .mid_nodes = mid_node_of_L_Triangle});
  // The six-node triangles share node tables and differ in their edge sets of 3, 6 and 9. Only
  // TRIANGLE_N6E6 carries a VUZAV type and a FEMAP topology; here both stay 0.
  register_s(TRIANGLE_N6E3, {.no_nodes = 6, .no_edges = 3, .gauss = tri, .name = "TRIANGLE_N6E3",
      .center = center_triangle, .node_local_coordinates = node_local_coordinates_Q_triangle,
      .shape_functions = nodal_shape_functions_of_QT, .gradient_functions = local_gradients_of_QT,
      .edge_functions = local_edge_functions_of_LT, .rotation_functions = rotation_functions_of_LT,
      .edge_nodes = edge_nodes_of_LT, .node_to_node = node_to_node_QT,
      .edge_to_edge = edge_to_edge_LT, .VUZAV_nodes = VUZAV_nodes_Q_T, .no_vertices = 3,
      .FEMAP_nodes = FEMAP_nodes_Q_T, .CADAS_nodes = CADAS_nodes_Q_T,
      .linear_type = TRIANGLE_N3E3});
  register_s(TRIANGLE_N6E6, {.no_nodes = 6, .no_edges = 6, .gauss = tri, .name = "TRIANGLE_N6E6",
      .center = center_triangle, .node_local_coordinates = node_local_coordinates_Q_triangle,
      .shape_functions = nodal_shape_functions_of_QT, .gradient_functions = local_gradients_of_QT,
      .edge_functions = local_edge_functions_of_QT, .rotation_functions = rotation_functions_of_QT,
      .edge_nodes = edge_nodes_of_QT, .node_to_node = node_to_node_QT,
      .edge_to_edge = edge_to_edge_QT, .VUZAV_nodes = VUZAV_nodes_Q_T, .no_vertices = 3,
      .VUZAV_type = 206, .FEMAP_topology = 3, .FEMAP_nodes = FEMAP_nodes_Q_T,
      .CADAS_nodes = CADAS_nodes_Q_T, .linear_type = TRIANGLE_N3E3});
  // Nine edge functions on the split edges. These are the faces of TETRA_N10E24.
  register_s(TRIANGLE_N6E9, {.no_nodes = 6, .no_edges = 9, .gauss = tri, .name = "TRIANGLE_N6E9",
      .center = center_triangle, .node_local_coordinates = node_local_coordinates_Q_triangle,
      .shape_functions = nodal_shape_functions_of_QT, .gradient_functions = local_gradients_of_QT,
      .edge_functions = local_edge_functions_of_QT2, .rotation_functions = rotation_functions_of_QT2,
      .edge_nodes = edge_nodes_of_QT2, .node_to_node = node_to_node_QT2,
      .edge_to_edge = edge_to_edge_QT2, .VUZAV_nodes = VUZAV_nodes_Q_T, .no_vertices = 3,
      .FEMAP_nodes = FEMAP_nodes_Q_T, .CADAS_nodes = CADAS_nodes_Q_T,
      .linear_type = TRIANGLE_N3E3});
  // With node order 2 the edge order decides between quadratic and linear edge functions on the
  // same nodes. Other values leave the starting choices, since no branch assigns them.
  if (node_order == 2) {
    if (edge_order == 2) {
      QUAD_QUAD = QUAD_N8E10;
      TRIANGLE_QUAD = TRIANGLE_N6E9;
    } else if (edge_order == 1) {
      QUAD_QUAD = QUAD_N8E4;
      TRIANGLE_QUAD = TRIANGLE_N6E3;
    }
  }
}

// Completes and registers one volume type. The caller supplies what differs between types; the
// fields filled here are the same for all of them or follow from the given values. The faces list
// must hold exactly no_faces entries in the face order of the surface tables, because its length
// is not checked against the allocation.
static void register_v(_V_ELEMENT_TYPE *type, const _V_ELEMENT_TYPE &values,
                       const char *faces_label, std::initializer_list<_S_ELEMENT_TYPE *> faces) {
  *type = values;
  // Set after the copy, which would otherwise reset it; it equals the index the type receives at
  // the end of this function.
  type->id = NO_OF_V_ELEMENT_TYPES;
  // Geometry is interpolated with the same functions as nodal values, so a type with middle nodes
  // has curved edges even if its edge functions are linear.
  type->geometry_functions = type->shape_functions;
  type->element_matrix = v_element_matrix;
  // Types that give no routine of their own get the default one, so callers can call through the
  // pointer without a null test.
  if (type->long_edge_pair == nullptr) type->long_edge_pair = long_edge_pair_default;
  // Each type owns a separate array of face types. It is allocated at this point because the
  // record's field is a pointer and the list passed in lives only during the call.
  type->s_element_types =
      static_cast<_S_ELEMENT_TYPE **>(CALLOC(type->no_faces, sizeof(_S_ELEMENT_TYPE *), faces_label));
  int f = 0;
  for (_S_ELEMENT_TYPE *s : faces) type->s_element_types[f++] = s;
  // The type enters the registry last, when its record is complete.
  V_ELEMENT_TYPE_SET[NO_OF_V_ELEMENT_TYPES++] = type;
}

// The hexahedra: linear, 20-node with linear and quadratic edges, 27-node.
static void register_hexa_types() {
  // One set of integration tables serves the four hexahedra; they differ in nodes and edge
  // functions.
  GAUSSN **hexa = get_3d_gauss();
  _S_ELEMENT_TYPE *const Q4 = QUAD_N4E4, *const Q8 = QUAD_N8E4, *const Q10 = QUAD_N8E10, *const Q12 = QUAD_N9E12;

  // The file order of the corners is the element's own, so the NASTRAN map can reuse the VUZAV
  // identity table. Its quadratic_type keeps the twelve edges and only adds nodes, with mid_nodes
  // naming the node added on each edge.
  register_v(HEXA_N8E12, {.no_nodes = 8, .no_edges = 12, .no_faces = 6, .gauss = hexa,
      .short_name = "H1", .name = "HEXA_N8E12", .center = center_hexa,
      .node_local_coordinates = node_local_coordinates_L_H,
      .shape_functions = nodal_shape_functions_of_LH, .gradient_functions = local_gradients_of_LH,
      .edge_functions = edge_shape_functions_of_LH, .rotation_functions = rotation_func_of_LH,
      .edge_nodes = edge_nodes_of_LH,
      .inward_surface_nodes = inward_surface_nodes_LH, .outward_surface_nodes = outward_surface_nodes_LH,
      .inward_surface_edges = inward_surface_edges_LH, .outward_surface_edges = outward_surface_edges_LH,
      .VUZAV_nodes = VUZAV_nodes_L_H, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_HEXA, .IDEAS_type = 115, .FEMAP_topology = 8,
      .VUZAV_type = 308, .NASTRAN_nodes = VUZAV_nodes_L_H, .FEMAP_nodes = FEMAP_nodes_L_H,
      .CADAS_nodes = CADAS_nodes_L_H, .order = 1, .no_file_nodes = 8, .linear_type = HEXA_N8E12,
      .quadratic_type = HEXA_N20E12, .mid_nodes = mid_node_of_LH, .no_long_edge_pairs = 12,
      .long_edge_pair = long_edge_pair_in_HEXA_N8E12},
      "LINEAR_HEXA.s_element_types", {Q4, Q4, Q4, Q4, Q4, Q4});
  // Registered before the other quadratic hexahedra, which carry the same FEMAP topology 12 and
  // VUZAV type 320. A lookup by either code stops at the first match and so returns this type,
  // whatever HEXA_QUAD points to.
  register_v(HEXA_N20E12, {.no_nodes = 20, .no_edges = 12, .no_faces = 6, .gauss = hexa,
      .short_name = "H2", .name = "HEXA_N20E12", .center = center_hexa,
      .node_local_coordinates = node_local_coordinates_Q_H,
      .shape_functions = nodal_shape_functions_of_QH, .gradient_functions = local_gradients_of_QH,
      .edge_functions = edge_shape_functions_of_LH, .rotation_functions = rotation_func_of_LH,
      .edge_nodes = edge_nodes_of_LH,
      .inward_surface_nodes = inward_surface_nodes_QH, .outward_surface_nodes = outward_surface_nodes_QH,
      .inward_surface_edges = inward_surface_edges_LH, .outward_surface_edges = outward_surface_edges_LH,
      .VUZAV_nodes = VUZAV_nodes_Q_H, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_HEXA, .IDEAS_type = 116, .FEMAP_topology = 12,
      .VUZAV_type = 320, .NASTRAN_nodes = NASTRAN_nodes_Q_H, .FEMAP_nodes = FEMAP_nodes_Q_H,
      .CADAS_nodes = CADAS_nodes_Q_H, .order = 1, .no_file_nodes = 20, .linear_type = HEXA_N8E12},
      "LINEAR_HEXA.s_element_types", {Q8, Q8, Q8, Q8, Q8, Q8});
  // The order field follows the edge functions, not the nodes: it is 2 here and 1 for HEXA_N20E12,
  // although both have 20 nodes.
  register_v(HEXA_N20E36, {.no_nodes = 20, .no_edges = 36, .no_faces = 6, .gauss = hexa,
      .short_name = "H3", .name = "HEXA_N20E36", .center = center_hexa,
      .node_local_coordinates = node_local_coordinates_Q_H,
      .shape_functions = nodal_shape_functions_of_QH, .gradient_functions = local_gradients_of_QH,
      .edge_functions = edge_shape_functions_of_QH, .rotation_functions = rotation_func_of_QH,
      .edge_nodes = edge_nodes_of_QH,
      .inward_surface_nodes = inward_surface_nodes_QH, .outward_surface_nodes = outward_surface_nodes_QH,
      .inward_surface_edges = inward_surface_edges_QH, .outward_surface_edges = outward_surface_edges_QH,
      .VUZAV_nodes = VUZAV_nodes_Q_H, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_HEXA, .IDEAS_type = 116, .FEMAP_topology = 12,
      .VUZAV_type = 320, .NASTRAN_nodes = NASTRAN_nodes_Q_H, .FEMAP_nodes = FEMAP_nodes_Q_H,
      .CADAS_nodes = CADAS_nodes_Q_H, .order = 2, .no_file_nodes = 20, .linear_type = HEXA_N8E12},
      "QUAD_HEXA.s_element_types", {Q10, Q10, Q10, Q10, Q10, Q10});
  // The largest type, whose 27 nodes and 54 edges set the array sizes ELEMENT_H_VALUES,
  // ELEMENT_C_VALUES and ELEMENT_Q_VALUES. For the edges alone that is 54 * 55 / 2 = 1485, for
  // edges and nodes together 81 * 82 / 2 = 3321, and for the nodes 27 * 28 / 2 = 378.
  register_v(HEXA_N27E54, {.no_nodes = 27, .no_edges = 54, .no_faces = 6, .gauss = hexa,
      .short_name = "H4", .name = "HEXA_N27E54", .center = center_hexa,
      .node_local_coordinates = node_local_coordinates_Q_H2,
      .shape_functions = nodal_shape_functions_of_QH2, .gradient_functions = local_gradients_of_QH2,
      .edge_functions = edge_shape_functions_of_QH2, .rotation_functions = rotation_func_of_QH2,
      .edge_nodes = edge_nodes_of_QH2,
      .inward_surface_nodes = inward_surface_nodes_QHX, .outward_surface_nodes = outward_surface_nodes_QHX,
      .inward_surface_edges = inward_surface_edges_QHX, .outward_surface_edges = outward_surface_edges_QHX,
      .VUZAV_nodes = VUZAV_nodes_Q_H, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_HEXA, .IDEAS_type = 116, .FEMAP_topology = 12,
      .VUZAV_type = 320, .NASTRAN_nodes = NASTRAN_nodes_Q_H, .FEMAP_nodes = FEMAP_nodes_Q_H,
      .CADAS_nodes = CADAS_nodes_Q_H, .order = 2, .no_file_nodes = 27, .linear_type = HEXA_N8E12},
      "QUAD_HEXA2.s_element_types", {Q12, Q12, Q12, Q12, Q12, Q12});
}

// The prisms: linear and 15-node.
static void register_prism_types() {
  // The prisms use their own integration tables, as their reference shape is a triangle in two
  // directions and an interval in the third.
  GAUSSN **prism = get_prism_gauss();
  _S_ELEMENT_TYPE *const Q4 = QUAD_N4E4, *const Q8 = QUAD_N8E4, *const T3 = TRIANGLE_N3E3, *const T6 = TRIANGLE_N6E3;

  // Triangles come first in the face list and quads after them, matching faces 0 to 4 of the LP
  // tables. The collapsed pyramid registered later has the same file codes 7 and 306, so this type
  // must stay ahead of it for lookups to return a true prism.
  register_v(PRISM_N6E9, {.no_nodes = 6, .no_edges = 9, .no_faces = 5, .gauss = prism,
      .short_name = "PR1", .name = "PRISM_N6E9", .center = center_prism,
      .node_local_coordinates = node_local_coordinates_L_P,
      .shape_functions = nodal_shape_functions_of_LP, .gradient_functions = local_gradients_of_LP,
      .edge_functions = edge_shape_functions_of_LP, .rotation_functions = rotation_func_of_LP,
      .edge_nodes = edge_nodes_of_L_Prism,
      .inward_surface_nodes = inward_surface_nodes_LP, .outward_surface_nodes = outward_surface_nodes_LP,
      .inward_surface_edges = inward_surface_edges_LP, .outward_surface_edges = outward_surface_edges_LP,
      .VUZAV_nodes = VUZAV_nodes_L_P, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_PRISM, .IDEAS_type = 112, .FEMAP_topology = 7,
      .VUZAV_type = 306, .NASTRAN_nodes = VUZAV_nodes_L_P, .FEMAP_nodes = FEMAP_nodes_L_P,
      .CADAS_nodes = CADAS_nodes_L_P, .order = 1, .no_file_nodes = 6, .linear_type = PRISM_N6E9,
      .quadratic_type = PRISM_N15E9, .mid_nodes = mid_node_of_L_Prism, .no_long_edge_pairs = 12,
      .long_edge_pair = long_edge_pair_in_PRISM_N6E9},
      "LINEAR_PRISM.s_element_types", {T3, T3, Q4, Q4, Q4});
  // No IDEAS code is given, so it stays 0. Codes 11 and 315 are shared with the collapsed 13-node
  // pyramid and, as above, resolve to this type because it is registered earlier.
  register_v(PRISM_N15E9, {.no_nodes = 15, .no_edges = 9, .no_faces = 5, .gauss = prism,
      .short_name = "PR2", .name = "PRISM_N15E9", .center = center_prism,
      .node_local_coordinates = node_local_coordinates_Q_P,
      .shape_functions = nodal_shape_functions_of_QP, .gradient_functions = local_gradients_of_QP,
      .edge_functions = edge_shape_functions_of_LP, .rotation_functions = rotation_func_of_LP,
      .edge_nodes = edge_nodes_of_L_Prism,
      .inward_surface_nodes = inward_surface_nodes_QP, .outward_surface_nodes = outward_surface_nodes_QP,
      .inward_surface_edges = inward_surface_edges_LP, .outward_surface_edges = outward_surface_edges_LP,
      .VUZAV_nodes = VUZAV_nodes_Q_P, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_PRISM, .FEMAP_topology = 11,
      .VUZAV_type = 315, .NASTRAN_nodes = NASTRAN_nodes_Q_P, .FEMAP_nodes = FEMAP_nodes_Q_P,
      .CADAS_nodes = CADAS_nodes_Q_P, .order = 1, .no_file_nodes = 15, .linear_type = PRISM_N6E9},
      "PRISM_N15E9.s_element_types", {T6, T6, Q8, Q8, Q8});
}

// The tetrahedra: linear, 10-node with linear edges, with 18 and with 24 edge unknowns.
static void register_tetra_types() {
  // The four tetrahedra share these tables, and all take the Omega region matrix from the
  // single-evaluation routine for tetrahedra.
  GAUSSN **tetra = get_tetra_gauss();
  _S_ELEMENT_TYPE *const T3 = TRIANGLE_N3E3, *const T6 = TRIANGLE_N6E3, *const T66 = TRIANGLE_N6E6,
                         *const T69 = TRIANGLE_N6E9;

  // Linear shape functions have constant gradients on a tetrahedron, so for this type one
  // evaluation point gives the gradients of the whole element.
  register_v(TETRA_N4E6, {.no_nodes = 4, .no_edges = 6, .no_faces = 4, .gauss = tetra,
      .short_name = "T1", .name = "TETRA_N4E6", .center = center_tetra,
      .node_local_coordinates = node_local_coordinates_L_tetra,
      .shape_functions = nodal_shape_functions_of_L_tetra, .gradient_functions = local_gradients_of_L_tetra,
      .edge_functions = edge_shape_functions_of_L_tetra, .rotation_functions = rotation_func_of_L_tetra,
      .edge_nodes = edge_nodes_of_L_Tetra,
      .inward_surface_nodes = inward_surface_nodes_LT, .outward_surface_nodes = outward_surface_nodes_LT,
      .inward_surface_edges = inward_surface_edges_LT, .outward_surface_edges = outward_surface_edges_LT,
      .VUZAV_nodes = VUZAV_nodes_L_tetra, .Omega_region_matrix = vematrix_in_Omega_region_tetra,
      .s_to_v_element_local = s_to_v_element_local_TETRA, .IDEAS_type = 111, .FEMAP_topology = 6,
      .VUZAV_type = 304, .NASTRAN_nodes = VUZAV_nodes_L_tetra, .FEMAP_nodes = FEMAP_nodes_L_tetra,
      .CADAS_nodes = CADAS_nodes_L_tetra, .order = 1, .no_file_nodes = 4, .linear_type = TETRA_N4E6,
      .quadratic_type = TETRA_N10E6, .mid_nodes = mid_node_of_L_Tetra},
      "LINEAR_TETRA.s_element_types", {T3, T3, T3, T3});
  // First of the three 10-node types with codes 10 and 310, so a lookup by file code gives this
  // one with six edges.
  register_v(TETRA_N10E6, {.no_nodes = 10, .no_edges = 6, .no_faces = 4, .gauss = tetra,
      .short_name = "T2", .name = "TETRA_N10E6", .center = center_tetra,
      .node_local_coordinates = node_local_coordinates_Q_tetra,
      .shape_functions = nodal_shape_functions_of_Q_tetra, .gradient_functions = local_gradients_of_Q_tetra,
      .edge_functions = edge_shape_functions_of_L_tetra, .rotation_functions = rotation_func_of_L_tetra,
      .edge_nodes = edge_nodes_of_L_Tetra,
      .inward_surface_nodes = inward_surface_nodes_QT, .outward_surface_nodes = outward_surface_nodes_QT,
      .inward_surface_edges = inward_surface_edges_LT, .outward_surface_edges = outward_surface_edges_LT,
      .VUZAV_nodes = VUZAV_nodes_Q_tetra, .Omega_region_matrix = vematrix_in_Omega_region_tetra,
      .s_to_v_element_local = s_to_v_element_local_TETRA, .IDEAS_type = 118, .FEMAP_topology = 10,
      .VUZAV_type = 310, .NASTRAN_nodes = NASTRAN_nodes_Q_tetra, .FEMAP_nodes = FEMAP_nodes_Q_tetra,
      .CADAS_nodes = CADAS_nodes_Q_tetra, .order = 1, .no_file_nodes = 10, .linear_type = TETRA_N4E6},
      "type->s_element_types", {T6, T6, T6, T6});
  // Edge functions on the six full edges plus three on each face, 6 + 4 * 3 = 18. The faces use
  // TRIANGLE_N6E6, whose six edges have the same pattern.
  register_v(TETRA_N10E18, {.no_nodes = 10, .no_edges = 18, .no_faces = 4, .gauss = tetra,
      .short_name = "T21", .name = "TETRA_N10E18", .center = center_tetra,
      .node_local_coordinates = node_local_coordinates_Q_tetra,
      .shape_functions = nodal_shape_functions_of_Q_tetra, .gradient_functions = local_gradients_of_Q_tetra,
      .edge_functions = edge_shape_functions_of_Q_tetra, .rotation_functions = rotation_func_of_Q_tetra,
      .edge_nodes = edge_nodes_of_Q_Tetra,
      .inward_surface_nodes = inward_surface_nodes_QT, .outward_surface_nodes = outward_surface_nodes_QT,
      .inward_surface_edges = inward_surface_edges_QT, .outward_surface_edges = outward_surface_edges_QT,
      .VUZAV_nodes = VUZAV_nodes_Q_tetra, .Omega_region_matrix = vematrix_in_Omega_region_tetra,
      .s_to_v_element_local = s_to_v_element_local_TETRA, .IDEAS_type = 118, .FEMAP_topology = 10,
      .VUZAV_type = 310, .NASTRAN_nodes = NASTRAN_nodes_Q_tetra, .FEMAP_nodes = FEMAP_nodes_Q_tetra,
      .CADAS_nodes = CADAS_nodes_Q_tetra, .order = 2, .no_file_nodes = 10, .linear_type = TETRA_N4E6},
      "type->s_element_types", {T66, T66, T66, T66});
  // Split edges instead of full ones: 6 * 2 + 4 * 3 = 24. The nodes and file maps equal those of
  // the 18-edge type, but the face edge tables and the face type must both be the split variants.
  register_v(TETRA_N10E24, {.no_nodes = 10, .no_edges = 24, .no_faces = 4, .gauss = tetra,
      .short_name = "T22", .name = "TETRA_N10E24", .center = center_tetra,
      .node_local_coordinates = node_local_coordinates_Q_tetra,
      .shape_functions = nodal_shape_functions_of_Q_tetra, .gradient_functions = local_gradients_of_Q_tetra,
      .edge_functions = edge_shape_functions_of_Q2_tetra, .rotation_functions = rotation_func_of_Q2_tetra,
      .edge_nodes = edge_nodes_of_Q2_Tetra,
      .inward_surface_nodes = inward_surface_nodes_QT, .outward_surface_nodes = outward_surface_nodes_QT,
      .inward_surface_edges = inward_surface_edges_QT2, .outward_surface_edges = outward_surface_edges_QT2,
      .VUZAV_nodes = VUZAV_nodes_Q_tetra, .Omega_region_matrix = vematrix_in_Omega_region_tetra,
      .s_to_v_element_local = s_to_v_element_local_TETRA, .IDEAS_type = 118, .FEMAP_topology = 10,
      .VUZAV_type = 310, .NASTRAN_nodes = NASTRAN_nodes_Q_tetra, .FEMAP_nodes = FEMAP_nodes_Q_tetra,
      .CADAS_nodes = CADAS_nodes_Q_tetra, .order = 2, .no_file_nodes = 10, .linear_type = TETRA_N4E6},
      "type->s_element_types", {T69, T69, T69, T69});
}

// The pyramids, linear and 13-node, each also in the six-node-prism form
// of the result files (_PH).
static void register_pyramid_types() {
  // The integration tables are shared by all four pyramid records, including those that files
  // store as prisms.
  GAUSSN **pyramid = get_pyramid_gauss();
  _S_ELEMENT_TYPE *const Q4 = QUAD_N4E4, *const Q8 = QUAD_N8E4, *const T3 = TRIANGLE_N3E3, *const T6 = TRIANGLE_N6E3;

  // Kept as a local value so that it can be registered as it stands and also serve as the starting
  // point of the prism form below.
  const _V_ELEMENT_TYPE pyramid_linear = {.no_nodes = 5, .no_edges = 8, .no_faces = 5,
      .gauss = pyramid, .short_name = "PY1", .name = "PYRAMID_N5E8", .center = center_pyramid,
      .node_local_coordinates = node_local_coordinates_L_pyramid,
      .shape_functions = nodal_shape_functions_of_L_pyramid,
      .gradient_functions = local_gradients_of_L_pyramid,
      .edge_functions = edge_shape_functions_of_L_pyramid,
      .rotation_functions = rotation_func_of_L_pyramid, .edge_nodes = edge_nodes_of_L_Pyramid,
      .inward_surface_nodes = inward_surface_nodes_LPyramid,
      .outward_surface_nodes = outward_surface_nodes_LPyramid,
      .inward_surface_edges = inward_surface_edges_LPyramid,
      .outward_surface_edges = outward_surface_edges_LPyramid,
      .VUZAV_nodes = VUZAV_nodes_L_pyramid, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_Pyramid, .IDEAS_type = 113,
      .FEMAP_topology = 14, .VUZAV_type = 305, .NASTRAN_nodes = VUZAV_nodes_L_pyramid,
      .FEMAP_nodes = FEMAP_nodes_L_pyramid, .CADAS_nodes = CADAS_nodes_L_pyramid, .order = 1,
      .no_file_nodes = 5, .linear_type = PYRAMID_N5E8, .quadratic_type = PYRAMID_N13E8,
      .mid_nodes = mid_node_of_L_Pyramid};
  // The base quad comes first, then the four triangles, in the order of the LPyramid face tables.
  register_v(PYRAMID_N5E8, pyramid_linear, "type->s_element_types", {Q4, T3, T3, T3, T3});
  // The prism form is the same element for the computation: five nodes, eight edges and the same
  // functions. Only the file side changes in the lines that follow; the name and short name are
  // kept as well.
  _V_ELEMENT_TYPE ph = pyramid_linear;
  // These maps repeat the apex, so reading a file through them stores the same element node twice
  // and writing sends it out twice.
  ph.VUZAV_nodes = ph.NASTRAN_nodes = VUZAV_nodes_L_pyramid_PH;
  ph.FEMAP_nodes = FEMAP_nodes_L_pyramid_PH;
  ph.CADAS_nodes = CADAS_nodes_L_pyramid_PH;
  // The three codes are those of the six-node prism, because that is what the file contains. A
  // lookup by code finds PRISM_N6E9 first; code that wants this type has to choose it by other
  // means.
  ph.VUZAV_type = 306;
  ph.FEMAP_topology = 7;
  ph.IDEAS_type = 112;
  // Now larger than no_nodes, 6 against 5. Loops over a file record must use this count, and loops
  // over the element's own nodes must use no_nodes.
  ph.no_file_nodes = 6;
  // Linear and quadratic links stay within the prism form, so raising the order does not switch to
  // the plain pyramid's file layout.
  ph.linear_type = PYRAMID_N5E8_PH;
  ph.quadratic_type = PYRAMID_N13E8_PH;
  register_v(PYRAMID_N5E8_PH, ph, "type->s_element_types", {Q4, T3, T3, T3, T3});
  const _V_ELEMENT_TYPE pyramid_quadratic = {.no_nodes = 13, .no_edges = 8, .no_faces = 5,
      .gauss = pyramid, .short_name = "PY2", .name = "PYRAMID_N13E8", .center = center_pyramid,
      .node_local_coordinates = node_local_coordinates_Q_pyramid,
      .shape_functions = nodal_shape_functions_of_Q_pyramid,
      .gradient_functions = local_gradients_of_Q_pyramid,
      .edge_functions = edge_shape_functions_of_L_pyramid,
      .rotation_functions = rotation_func_of_L_pyramid, .edge_nodes = edge_nodes_of_L_Pyramid,
      .inward_surface_nodes = inward_surface_nodes_QPyramid,
      .outward_surface_nodes = outward_surface_nodes_QPyramid,
      .inward_surface_edges = inward_surface_edges_LPyramid,
      .outward_surface_edges = outward_surface_edges_LPyramid,
      .VUZAV_nodes = VUZAV_nodes_Q_pyramid, .Omega_region_matrix = vematrix_in_Omega_region,
      .s_to_v_element_local = s_to_v_element_local_Pyramid, .FEMAP_topology = 19,
      .VUZAV_type = 313, .NASTRAN_nodes = NASTRAN_nodes_Q_pyramid,
      .FEMAP_nodes = FEMAP_nodes_Q_pyramid, .CADAS_nodes = CADAS_nodes_Q_pyramid, .order = 1,
      .no_file_nodes = 13, .linear_type = PYRAMID_N5E8};
  register_v(PYRAMID_N13E8, pyramid_quadratic, "type->s_element_types", {Q8, T6, T6, T6, T6});
  // Replaces the whole copy, so no setting of the linear prism form carries over. The quadratic
  // record has no quadratic_type or mid_nodes, and these remain empty here too.
  ph = pyramid_quadratic;
  ph.VUZAV_nodes = ph.NASTRAN_nodes = VUZAV_nodes_Q_pyramid_PH;
  ph.FEMAP_nodes = FEMAP_nodes_Q_pyramid_PH;
  ph.CADAS_nodes = CADAS_nodes_Q_pyramid_PH;
  ph.VUZAV_type = 315;
  ph.FEMAP_topology = 11;
  // Thirteen element nodes fill fifteen file positions, the apex taking three of them.
  ph.no_file_nodes = 15;
  ph.linear_type = PYRAMID_N5E8_PH;
  register_v(PYRAMID_N13E8_PH, ph, "type->s_element_types", {Q8, T6, T6, T6, T6});
}

// The quadratic type of each family that NODE_ORDER 2 selects with the edge order.
static void choose_quadratic_types(int node_order, int edge_order, int high_order_edge_type) {
  // Other node orders leave the starting choices untouched. The same holds for an edge order other
  // than 1 or 2.
  if (node_order == 2) {
    if (edge_order == 2) {
      // Edge order 2 changes only the hexahedron and the tetrahedron. The catalogue has no prism
      // or pyramid with quadratic edge functions, so those pointers keep their starting types with
      // linear edges.
      HEXA_QUAD = HEXA_N20E36;
      // A nonzero high_order_edge_type selects the 18-edge tetrahedron, zero the one with 24
      // edges.
      TETRA_QUAD = high_order_edge_type != 0 ? TETRA_N10E18 : TETRA_N10E24;
    } else if (edge_order == 1) {
      HEXA_QUAD = HEXA_N20E12;
      PRISM_QUAD = PRISM_N15E9;
      TETRA_QUAD = TETRA_N10E6;
      PYRAMID_QUAD = PYRAMID_N13E8;
      PYRAMID_QUAD_PH = PYRAMID_N13E8_PH;
    }
  }
}

// Entry point for building the whole catalogue from explicit orders. As with the surface types,
// the first call fixes the result and later ones return without looking at their arguments.
void set_v_element_types_of_orders(int node_order, int edge_order, int high_order_edge_type) {
  if (v_types_done) return;
  v_types_done = 1;
  // After this the face types that the volume records point to are filled. If the surface types
  // were already registered by an earlier call, that call's orders continue to apply to them.
  set_s_element_types_of_orders(node_order, edge_order);
  NO_OF_V_ELEMENT_TYPES = 0;
  // The sequence of these four calls determines the ids: hexahedra 0 to 3, prisms 4 and 5,
  // tetrahedra 6 to 9, pyramids 10 to 13. It also puts the prisms ahead of the collapsed pyramids
  // that share their file codes, so reordering would change both ids and lookups.
  register_hexa_types();
  register_prism_types();
  register_tetra_types();
  register_pyramid_types();
  choose_quadratic_types(node_order, edge_order, high_order_edge_type);
}

// Takes the orders from the control input variables, which must have their final values by now,
// because the one-time flag prevents a second try.
void set_s_element_types() {
  set_s_element_types_of_orders(order_of_node_shape_functions, order_of_edge_shape_functions);
}

// Like the surface version, but passes the tetrahedron edge variant as well. It also registers the
// surface types, so a separate call for them is not needed.
void set_v_element_types() {
  set_v_element_types_of_orders(order_of_node_shape_functions, order_of_edge_shape_functions,
                                high_order_element_edge_type);
}

// Compares the stored id instead of indexing the array, so an id outside the registered range
// gives null rather than an access beyond the end.
_V_ELEMENT_TYPE *get_v_element_type_of_id(unsigned id) {
  for (int i = 0; i < NO_OF_V_ELEMENT_TYPES; i++)
    if (V_ELEMENT_TYPE_SET[i]->id == static_cast<int>(id)) return V_ELEMENT_TYPE_SET[i];
  // Reached for an unknown id, and also for every id before registration, when the count is still
  // 0.
  return nullptr;
}

_S_ELEMENT_TYPE *get_s_element_type_of_id(unsigned id) {
  for (int i = 0; i < NO_OF_S_ELEMENT_TYPES; i++)
    if (S_ELEMENT_TYPE_SET[i]->id == static_cast<int>(id)) return S_ELEMENT_TYPE_SET[i];
  return nullptr;
}

// Returns the first registered type with this code. For example 12 gives HEXA_N20E12 and 7 gives
// PRISM_N6E9, although other types carry the same codes. Callers that want the type selected by
// the run's orders have to go on from this result to the *_QUAD pointers.
_V_ELEMENT_TYPE *get_v_element_type_of_FEMAP_topology(unsigned code) {
  for (int i = 0; i < NO_OF_V_ELEMENT_TYPES; i++)
    if (V_ELEMENT_TYPE_SET[i]->FEMAP_topology == static_cast<int>(code)) return V_ELEMENT_TYPE_SET[i];
  return nullptr;
}

// Same first-match rule: 310 gives TETRA_N10E6 and 315 gives PRISM_N15E9. Code 0 matches nothing,
// since each volume type has a VUZAV type.
_V_ELEMENT_TYPE *get_v_element_type_of_VUZAV_type(unsigned code) {
  for (int i = 0; i < NO_OF_V_ELEMENT_TYPES; i++)
    if (V_ELEMENT_TYPE_SET[i]->VUZAV_type == static_cast<int>(code)) return V_ELEMENT_TYPE_SET[i];
  return nullptr;
}

// Returns the record's own string, which the caller must not free; the type pointer must not be
// null. Both forms of a pyramid return the same short name, so it does not tell them apart.
const char *get_v_element_type_short_name(const _V_ELEMENT_TYPE *type) { return type->short_name; }

