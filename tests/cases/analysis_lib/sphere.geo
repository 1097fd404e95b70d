// Iron sphere of radius R at the origin in a cube of air of half side L.
// h: element size in the sphere; outside it the size grows in proportion to
// the distance from the centre (h r / R), as the sphere's own field falls.
// part: 0 the whole cube, 1 the half z >= 0, 2 the half x >= 0.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.3, R = 1.0, L = 8.0, part = 0 ];
Sphere(1) = {0, 0, 0, R};
Box(2) = {-L, -L, -L, 2*L, 2*L, 2*L};
If (part == 1)
  Box(3) = {-2*L, -2*L, 0, 4*L, 4*L, 2*L};
  BooleanIntersection(4) = { Volume{1}; Delete; }{ Volume{3}; };
  BooleanIntersection(5) = { Volume{2}; Delete; }{ Volume{3}; Delete; };
ElseIf (part == 2)
  Box(3) = {0, -2*L, -2*L, 2*L, 4*L, 4*L};
  BooleanIntersection(4) = { Volume{1}; Delete; }{ Volume{3}; };
  BooleanIntersection(5) = { Volume{2}; Delete; }{ Volume{3}; Delete; };
EndIf
v() = BooleanFragments{ Volume{:}; Delete; }{};
iron() = Volume In BoundingBox{-R-1e-6, -R-1e-6, -R-1e-6, R+1e-6, R+1e-6, R+1e-6};
air() = Volume{:};
air() -= iron();
Physical Volume(1) = {iron()};
Physical Volume(2) = {air()};
Field[1] = MathEval;
Field[1].F = Sprintf("%g * Max(1, Sqrt(x*x + y*y + z*z) / %g)", h, R);
Background Field = 1;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
