// A disc of radius R about the z axis, centred at the origin, in a box of air
// of half side L. thin = 1: the disc is a plane surface (property 5) for a
// thin-conductor sheet; thin = 0: a meshed cylinder of thickness d
// (property 1). h: element size on the disc, growing away from it.
// cut = 1: the half-plane y = 0, x > 0 of the box is a surface (property 7)
// through the disc's axis, crossing the disc on a radius.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.01, R = 0.1, d = 0.01, L = 0.3, thin = 1, cut = 0 ];
Box(1) = {-L, -L, -L, 2*L, 2*L, 2*L};
If (cut == 1)
  Rectangle(30) = {0, -L, 0, L, 2*L};
  Rotate {{1, 0, 0}, {0, 0, 0}, Pi/2} { Surface{30}; }
EndIf
If (thin == 1)
  Disk(10) = {0, 0, 0, R};
  If (cut == 1)
    v() = BooleanFragments{ Volume{1}; Delete; }{ Surface{10, 30}; Delete; };
  Else
    v() = BooleanFragments{ Volume{1}; Delete; }{ Surface{10}; Delete; };
  EndIf
  s() = Surface In BoundingBox{-R - 1e-6, -R - 1e-6, -1e-6, R + 1e-6, R + 1e-6, 1e-6};
  Physical Surface(5) = {s()};
  Physical Volume(2) = {Volume{:}};
Else
  Cylinder(2) = {0, 0, -d/2, 0, 0, d, R};
  If (cut == 1)
    v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Surface{30}; Delete; };
  Else
    v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; };
  EndIf
  disc() = Volume In BoundingBox{-R - 1e-6, -R - 1e-6, -d/2 - 1e-6, R + 1e-6, R + 1e-6, d/2 + 1e-6};
  air() = Volume{:};
  air() -= disc();
  Physical Volume(1) = {disc()};
  Physical Volume(2) = {air()};
EndIf
If (cut == 1)
  c() = Surface In BoundingBox{-1e-6, -1e-6, -L - 1e-6, L + 1e-6, 1e-6, L + 1e-6};
  Physical Surface(7) = {c()};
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
