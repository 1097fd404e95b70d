// A slab 0 < z < T of a cylinder of radius R about the z axis in air out to
// radius L. h: element size in the cylinder; outside it grows with the
// distance from the axis.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.1, T = 0.1, R = 1.0, L = 16.0 ];
Cylinder(1) = {0, 0, 0, 0, 0, T, R, 2*Pi};
Cylinder(2) = {0, 0, 0, 0, 0, T, L, 2*Pi};
v() = BooleanFragments{ Volume{2}; Delete; }{ Volume{1}; Delete; };
Physical Volume(1) = {1};
rest() = Volume{:};
rest() -= {1};
Physical Volume(2) = {rest()};
Field[1] = MathEval;
Field[1].F = Sprintf("%g * Max(1, Sqrt(x*x + y*y) / %g)", h, R);
Background Field = 1;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
