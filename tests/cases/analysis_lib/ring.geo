// A ring r1 < r < r2, 0 < z < t about the z axis (physical volume 1), the
// cylinder of its hole r < r1, 0 < z < t (physical volume 3) and the air
// around both in a cube of half side L centred on the ring (physical
// volume 2). h: element size in the ring and the hole; outside it grows in
// proportion to the distance from the ring's centre line.
// part: 0 the whole model, 2 the half x >= 0.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.01, r1 = 0.06, r2 = 0.1, t = 0.02, L = 0.4, part = 0 ];
Cylinder(1) = {0, 0, 0, 0, 0, t, r2};
Cylinder(2) = {0, 0, 0, 0, 0, t, r1};
Box(3) = {-L, -L, t/2 - L, 2*L, 2*L, 2*L};
If (part == 2)
  Box(4) = {0, -2*L, -2*L, 2*L, 4*L, 4*L};
  BooleanIntersection(5) = { Volume{1}; Delete; }{ Volume{4}; };
  BooleanIntersection(6) = { Volume{2}; Delete; }{ Volume{4}; };
  BooleanIntersection(7) = { Volume{3}; Delete; }{ Volume{4}; Delete; };
EndIf
v() = BooleanFragments{ Volume{:}; Delete; }{};
inner() = Volume In BoundingBox{-r2-1e-6, -r2-1e-6, -1e-6, r2+1e-6, r2+1e-6, t+1e-6};
hole() = Volume In BoundingBox{-r1-1e-6, -r1-1e-6, -1e-6, r1+1e-6, r1+1e-6, t+1e-6};
ring() = inner();
ring() -= hole();
air() = Volume{:};
air() -= inner();
Physical Volume(1) = {ring()};
Physical Volume(2) = {air()};
Physical Volume(3) = {hole()};
Field[1] = MathEval;
Field[1].F = Sprintf("%g * Max(1, 0.3 * Sqrt((Sqrt(x*x + y*y) - %g)^2 + (z - %g)^2) / %g)", h, (r1 + r2) / 2, t / 2, h);
Background Field = 1;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
