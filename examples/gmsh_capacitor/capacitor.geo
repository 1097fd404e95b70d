// A quarter of a slice of a coaxial capacitor, meshed by gmsh:
//   gmsh -3 capacitor.geo -format bdf -o pre_geom.bdf
// Inner electrode r = a, outer electrode r = b, height h, dielectric between.
a = 0.01; b = 0.03; h = 0.005;
lc = 0.004;                      // element size (m)
Point(1) = {0, 0, 0, lc}; Point(2) = {a, 0, 0, lc}; Point(3) = {b, 0, 0, lc};
Point(4) = {0, b, 0, lc}; Point(5) = {0, a, 0, lc};
Line(1) = {2, 3}; Circle(2) = {3, 1, 4}; Line(3) = {4, 5}; Circle(4) = {5, 1, 2};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
out[] = Extrude {0, 0, h} { Surface{1}; };
// The physical groups become the property ids of the NASTRAN cards, which
// the control input names: the dielectric is material 1, the electrode
// faces are the surface materials 11 (r = a) and 12 (r = b).
Physical Volume(1) = {out[1]};
Physical Surface(11) = {out[5]};
Physical Surface(12) = {out[3]};
Mesh.ElementOrder = 2;           // second-order tetrahedra: faces follow the cylinders
Mesh.SaveElementTagType = 2;     // write the physical group, not the geometric entity
Mesh.BdfFieldFormat = 0;         // free-field NASTRAN (GRID,1,0,...)
