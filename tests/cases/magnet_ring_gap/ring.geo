// Slab z in [0, T] of a ring r1 < r < r2 about the z axis: a magnet sector
// of angle am from angle 0, an air gap of angle ag after it, iron around the
// rest; inside and outside the ring (r < r1, r2 < r < R) a flux-excluding
// material. h: element size.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.005, T = 0.01, r1 = 0.05, r2 = 0.1, R = 0.13, am = 0.5, ag = 0.1 ];
Cylinder(1) = {0, 0, 0, 0, 0, T, r2, am};
Cylinder(2) = {0, 0, 0, 0, 0, T, r1, am};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Cylinder(4) = {0, 0, 0, 0, 0, T, r2, ag};
Cylinder(5) = {0, 0, 0, 0, 0, T, r1, ag};
BooleanDifference(6) = { Volume{4}; Delete; }{ Volume{5}; Delete; };
Rotate {{0, 0, 1}, {0, 0, 0}, am} { Volume{6}; }
Cylinder(7) = {0, 0, 0, 0, 0, T, r2, 2*Pi - am - ag};
Cylinder(8) = {0, 0, 0, 0, 0, T, r1, 2*Pi - am - ag};
BooleanDifference(9) = { Volume{7}; Delete; }{ Volume{8}; Delete; };
Rotate {{0, 0, 1}, {0, 0, 0}, am + ag} { Volume{9}; }
Cylinder(10) = {0, 0, 0, 0, 0, T, R, 2*Pi};
v() = BooleanFragments{ Volume{10}; Delete; }{ Volume{3, 6, 9}; Delete; };
Physical Volume(1) = {3};
Physical Volume(2) = {9};
Physical Volume(3) = {6};
rest() = Volume{:};
rest() -= {3, 6, 9};
Physical Volume(4) = {rest()};
Mesh.MeshSizeMax = h;
Mesh.MeshSizeMin = h;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
