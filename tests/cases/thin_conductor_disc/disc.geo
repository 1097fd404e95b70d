// A disc of radius R about the z axis, centred at the origin, in a box of air
// of half side L. thin = 1: the disc is a plane surface (property 5) for a
// thin-conductor sheet; thin = 0: a meshed cylinder of thickness d
// (property 1). h: element size on the disc, growing away from it.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.01, R = 0.1, d = 0.01, L = 0.3, thin = 1 ];
Box(1) = {-L, -L, -L, 2*L, 2*L, 2*L};
If (thin == 1)
  Disk(10) = {0, 0, 0, R};
  v() = BooleanFragments{ Volume{1}; Delete; }{ Surface{10}; Delete; };
  s() = Surface In BoundingBox{-R - 1e-6, -R - 1e-6, -1e-6, R + 1e-6, R + 1e-6, 1e-6};
  Physical Surface(5) = {s()};
  Physical Volume(2) = {Volume{:}};
Else
  Cylinder(2) = {0, 0, -d/2, 0, 0, d, R};
  v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; };
  disc() = Volume In BoundingBox{-R - 1e-6, -R - 1e-6, -d/2 - 1e-6, R + 1e-6, R + 1e-6, d/2 + 1e-6};
  air() = Volume{:};
  air() -= disc();
  Physical Volume(1) = {disc()};
  Physical Volume(2) = {air()};
EndIf
Field[1] = MathEval;
Field[1].F = Sprintf("%g * Max(1, 2 * Sqrt(x*x + y*y + 4*z*z) / %g)", h, R);
Background Field = 1;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
