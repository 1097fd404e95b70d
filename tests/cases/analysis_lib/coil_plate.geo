// Iron plate 0.6 m x 0.6 m x 0.05 m (top face at z = 0) in a box of air
// [-0.8, 0.8] x [-0.8, 0.8] x [-0.6, 1.0] m. The coil above the plate is a
// LOOP source of the control input (axis z, plane z = 0.4 m) and is not
// meshed. h: element size in the plate; the size grows to 8 h at the outer
// box, and grows from h/2 at the coil's centre.
// part: 0 the whole box, 2 the half x >= 0.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.04, part = 0 ];
Box(1) = {-0.3, -0.3, -0.05, 0.6, 0.6, 0.05};
Box(2) = {-0.8, -0.8, -0.6, 1.6, 1.6, 1.6};
If (part == 2)
  Box(3) = {0, -2, -2, 4, 4, 4};
  BooleanIntersection(4) = { Volume{1}; Delete; }{ Volume{3}; };
  BooleanIntersection(5) = { Volume{2}; Delete; }{ Volume{3}; Delete; };
EndIf
v() = BooleanFragments{ Volume{:}; Delete; }{};
iron() = Volume In BoundingBox{-0.301, -0.301, -0.051, 0.301, 0.301, 0.001};
air() = Volume{:};
air() -= iron();
Physical Volume(1) = {iron()};
Physical Volume(2) = {air()};
Field[1] = Distance;
Field[1].SurfacesList = {Boundary{ Volume{iron()}; }};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = h;
Field[2].SizeMax = 8 * h;
Field[2].DistMin = 0.02;
Field[2].DistMax = 0.6;
Field[3] = MathEval;
Field[3].F = Sprintf("%g + 0.3 * Sqrt(x*x + y*y + (z - 0.4)*(z - 0.4))", h / 2);
Field[4] = Min;
Field[4].FieldsList = {2, 3};
Background Field = 4;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.Algorithm3D = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
