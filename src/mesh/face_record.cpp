/*
 * Tests whether a surface element lies on a face by locating its first vertex there and walking
 * the face backwards.
 */
#include "mesh/face_record.h"

#include "elements/element_types.h"

int face_coinside(_NODE **vertices, _S_ELEMENT_TYPE *type, _FACE *face) {
  const int n = type->no_vertices;
  if (n != face->type->no_vertices) return 0;
  int k = 0;
  while (k < n && face_vertex(face, k) != vertices[0]) k++;
  if (k == n) return 0;
  // With 4 vertices and k = 1, the face positions compared are 0, 3, 2; the added n keeps the
  // index from going negative.
  for (int i = 1; i < n; i++)
    if (vertices[i] != face_vertex(face, ((k - i) % n + n) % n)) return 0;
  return 1;
}
