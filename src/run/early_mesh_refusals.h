// Requests that only the mesh can tell apart from those the run carries
// out: decided right after the mesh is read and its topology is built,
// before any element matrix, each stopping the run with a message that names
// the element, node, material or surface and the card it conflicts with.
// The later phases keep their own checks as guards.
#pragma once
#include "run/run_context.h"

// The elements of every model: a geometry the arithmetic of the element
// matrices cannot hold (sizes that underflow or overflow when squared, a
// collapsed element, coordinates that are not finite, sides more than twelve
// orders of magnitude apart).
void refuse_degenerate_elements(_MESHED_MODEL *first);
// With EDGE_ORDER 2, an element of first-order edges (no mid-side nodes,
// or a prism or pyramid) that shares a node with an element of second-order
// edges stops the run: their edges do not join, and nothing couples them.
void refuse_first_order_elements_touching_second_order(const _MESHED_MODEL *first);
// Without nonconforming faces (QUAD_TRI 0), two elements whose faces lie
// on one another without being one face (a quadrilateral against the two
// triangles that cover it) stop the run: each face would be an outer
// boundary and no field would pass.
void refuse_quadrilaterals_against_triangles(const _MESHED_MODEL *first);
// Two elements whose faces lie on one another with a node of one on the
// other's face that is not a node of it (a hanging node: a larger face
// against smaller ones) stop the run, naming both: each face would be an
// outer boundary and no field would pass. Not with declared nonconforming
// surfaces (QUAD_TRI 2): their faces are known after the topology.
void refuse_hanging_node_junctions(const _MESHED_MODEL *first);
// With declared nonconforming surfaces (QUAD_TRI 2), once the topology has
// marked the nodes on them: the same check, leaving out the element faces
// whose corners all lie on a declared face (it pairs them itself). A
// hanging node anywhere else stops the run as without them.
void refuse_hanging_nodes_off_nonconforming_faces(const _MESHED_MODEL *first);
// EDGE_ORDER 2 gives second-order edges to 10-node tetrahedra and 20-node
// hexahedra only: one warning when the mesh has elements of first-order
// edges (without mid-side nodes, prisms, pyramids).
void warn_elements_without_mid_side_nodes(const _MESHED_MODEL *first);

// The combinations of the mesh with the control input that the later phases
// cannot carry out: a gap surface through a reduced-potential
// region, a conductor or conductor source along a sliding surface in an
// eddy-current run, regular meshes in contact at different speeds or layer
// counts, element types the result format has no code for, a sliding surface
// that the elements of one side cover only in part (a region without
// elements reaching it).
void refuse_unbuildable_mesh_requests(const PreProcessingView &run);
