// Half of a 90-degree sector, between the angles 0 and 45 degrees, of two
// conducting rings about the z axis (slab z in [0, T]): an inner ring
// r1 < r < r2 and an outer ring r3 < r < r4, joined by a radial bridge
// r2 < r < r3 over the angles 0 to b (mirrored about y = 0 it spans -b to b),
// in air from a hole at r0 out to R. The air between the rings is split at
// rm so that the face at 45 degrees has a piece from r0 to rm, the gap
// surface (property 5), which cuts the inner ring only and ends in the air.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.005, T = 0.01, r0 = 0.02, r1 = 0.04, r2 = 0.05, rm = 0.06, r3 = 0.07, r4 = 0.08, R = 0.1,
                b = 0.1 ];
Cylinder(1) = {0, 0, 0, 0, 0, T, r2, Pi/4};
Cylinder(2) = {0, 0, 0, 0, 0, T, r1, Pi/4};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Cylinder(4) = {0, 0, 0, 0, 0, T, r4, Pi/4};
Cylinder(5) = {0, 0, 0, 0, 0, T, r3, Pi/4};
BooleanDifference(6) = { Volume{4}; Delete; }{ Volume{5}; Delete; };
Cylinder(7) = {0, 0, 0, 0, 0, T, r3, b};
Cylinder(8) = {0, 0, 0, 0, 0, T, r2, b};
BooleanDifference(9) = { Volume{7}; Delete; }{ Volume{8}; Delete; };
Cylinder(10) = {0, 0, 0, 0, 0, T, R, Pi/4};
Cylinder(11) = {0, 0, 0, 0, 0, T, r0, Pi/4};
BooleanDifference(12) = { Volume{10}; Delete; }{ Volume{11}; Delete; };
Cylinder(13) = {0, 0, 0, 0, 0, T, rm, Pi/4};
v() = BooleanFragments{ Volume{12}; Delete; }{ Volume{3, 6, 9, 13}; Delete; };
Physical Volume(1) = {Volume In BoundingBox{-1, -1, -1, 1, 1, 1}};
c = Cos(Pi/4);
s() = Surface In BoundingBox{r0*c - 1e-6, r0*c - 1e-6, -1e-6, rm*c + 1e-6, rm*c + 1e-6, T + 1e-6};
Physical Surface(5) = {s()};
Mesh.MeshSizeMax = h;
Mesh.MeshSizeMin = h;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
