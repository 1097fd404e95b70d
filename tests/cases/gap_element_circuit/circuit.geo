// Slab z in [0, T] of a ring r1 < r < r2 about the z axis: a magnet sector
// of angle am from angle 0, iron around the rest; inside and outside the ring
// (r < r1, r2 < r < R) a flux-excluding material. The iron is cut across on
// the negative x axis by a gap of constant width g: gap = 1 meshes it as an
// air slot, gap = 0 leaves a plane surface (property 5) there for a gap
// element. cut = 1 carries the slot (or the surface) on through the regions
// inside and outside the ring, from the axis to the outer boundary.
// h: element size.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.005, T = 0.01, r1 = 0.05, r2 = 0.1, R = 0.13, am = 0.5, g = 0.001, gap = 1, cut = 0 ];
Cylinder(1) = {0, 0, 0, 0, 0, T, r2, am};
Cylinder(2) = {0, 0, 0, 0, 0, T, r1, am};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Cylinder(7) = {0, 0, 0, 0, 0, T, r2, 2*Pi - am};
Cylinder(8) = {0, 0, 0, 0, 0, T, r1, 2*Pi - am};
BooleanDifference(9) = { Volume{7}; Delete; }{ Volume{8}; Delete; };
Rotate {{0, 0, 1}, {0, 0, 0}, am} { Volume{9}; }
Cylinder(10) = {0, 0, 0, 0, 0, T, R, 2*Pi};
If (gap == 1)
  If (cut == 1)
    Box(12) = {-R, -g/2, 0, R, g, T};
    BooleanIntersection(11) = { Volume{12}; Delete; }{ Volume{10}; };
  Else
    Box(11) = {-r2, -g/2, 0, r2 - r1, g, T};
  EndIf
  iron() = BooleanDifference{ Volume{9}; Delete; }{ Volume{11}; };
  v() = BooleanFragments{ Volume{10}; Delete; }{ Volume{3, iron(), 11}; Delete; };
  Physical Volume(1) = {3};
  Physical Volume(2) = {iron()};
  Physical Volume(3) = {11};
  rest() = Volume{:};
  rest() -= {3, 11, iron()};
  Physical Volume(4) = {rest()};
Else
  If (cut == 1)
    Rectangle(20) = {-R, 0, 0, R, T};
  Else
    Rectangle(20) = {-r2, 0, 0, r2 - r1, T};
  EndIf
  Rotate {{1, 0, 0}, {0, 0, 0}, Pi/2} { Surface{20}; }
  v() = BooleanFragments{ Volume{10}; Delete; }{ Volume{3, 9}; Surface{20}; Delete; };
  Physical Volume(1) = {3};
  iron() = Volume In BoundingBox{-r2 - 1e-6, -r2 - 1e-6, -1e-6, r2 + 1e-6, r2 + 1e-6, T + 1e-6};
  inner() = Volume In BoundingBox{-r1 - 1e-6, -r1 - 1e-6, -1e-6, r1 + 1e-6, r1 + 1e-6, T + 1e-6};
  iron() -= {3, inner()};
  Physical Volume(2) = {iron()};
  If (cut == 1)
    s() = Surface In BoundingBox{-R - 1e-6, -1e-6, -1e-6, 1e-6, 1e-6, T + 1e-6};
  Else
    s() = Surface In BoundingBox{-r2 - 1e-6, -1e-6, -1e-6, -r1 + 1e-6, 1e-6, T + 1e-6};
  EndIf
  Physical Surface(5) = {s()};
  rest() = Volume{:};
  rest() -= {3, iron()};
  Physical Volume(4) = {rest()};
EndIf
Mesh.MeshSizeMax = h;
Mesh.MeshSizeMin = h;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
