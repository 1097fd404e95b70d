// Half of a 90-degree sector of a ring r1 < r < r2 about the z axis, slab
// z in [0, T], between the angles 0 and 45 degrees: a magnet from 0 to am/2
// and iron on to 45 degrees; a flux-excluding material inside and outside
// the ring (r < r1, r2 < r < R). The ring's face at 45 degrees is a plane
// surface (property 5) for a gap element. Mirrored about y = 0 it gives the
// sector of one magnet and one gap, whose faces at -45 and 45 degrees are
// rotations of each other node for node. h: element size. cut = 1: the
// regions inside and outside the ring are air from the radius r0 (a hole
// inside it) to R, and the gap surface covers the whole face at 45 degrees
// from r0 to R, so that it ends only on the boundary of the mesh.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.005, T = 0.01, r1 = 0.05, r2 = 0.1, R = 0.13, am = 0.5, cut = 0, r0 = 0.02 ];
Cylinder(1) = {0, 0, 0, 0, 0, T, r2, am/2};
Cylinder(2) = {0, 0, 0, 0, 0, T, r1, am/2};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Cylinder(4) = {0, 0, 0, 0, 0, T, r2, Pi/4 - am/2};
Cylinder(5) = {0, 0, 0, 0, 0, T, r1, Pi/4 - am/2};
BooleanDifference(6) = { Volume{4}; Delete; }{ Volume{5}; Delete; };
Rotate {{0, 0, 1}, {0, 0, 0}, am/2} { Volume{6}; }
Cylinder(7) = {0, 0, 0, 0, 0, T, R, Pi/4};
If (cut == 1)
  Cylinder(8) = {0, 0, 0, 0, 0, T, r0, Pi/4};
  BooleanDifference(9) = { Volume{7}; Delete; }{ Volume{8}; Delete; };
  v() = BooleanFragments{ Volume{9}; Delete; }{ Volume{3, 6}; Delete; };
Else
  v() = BooleanFragments{ Volume{7}; Delete; }{ Volume{3, 6}; Delete; };
EndIf
Physical Volume(1) = {3};
Physical Volume(2) = {6};
rest() = Volume{:};
rest() -= {3, 6};
Physical Volume(4) = {rest()};
c = Cos(Pi/4);
If (cut == 1)
  s() = Surface In BoundingBox{r0*c - 1e-6, r0*c - 1e-6, -1e-6, R*c + 1e-6, R*c + 1e-6, T + 1e-6};
Else
  s() = Surface In BoundingBox{r1*c - 1e-6, r1*c - 1e-6, -1e-6, r2*c + 1e-6, r2*c + 1e-6, T + 1e-6};
EndIf
Physical Surface(5) = {s()};
Mesh.MeshSizeMax = h;
Mesh.MeshSizeMin = h;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
