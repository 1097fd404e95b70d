// A ring r1 < r < r2 about the z axis in the slab 0 < z < T, cut by an air
// gap of `gap` radians below the x axis (none at 0), the hole inside it
// (r < r1) and air around it up to R. h: element size.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.012, T = 0.02, r1 = 0.06, r2 = 0.09, R = 0.12, gap = 0 ];
Cylinder(1) = {0, 0, 0, 0, 0, T, r2, 2*Pi - gap};
Cylinder(2) = {0, 0, 0, 0, 0, T, r1, 2*Pi};
Cylinder(3) = {0, 0, 0, 0, 0, T, R, 2*Pi};
v() = BooleanFragments{ Volume{3}; Delete; }{ Volume{1, 2}; Delete; };
hole() = Volume In BoundingBox{-r1 - 1e-6, -r1 - 1e-6, -1e-6, r1 + 1e-6, r1 + 1e-6, T + 1e-6};
inner() = Volume In BoundingBox{-r2 - 1e-6, -r2 - 1e-6, -1e-6, r2 + 1e-6, r2 + 1e-6, T + 1e-6};
ring() = inner();
ring() -= hole();
outer() = Volume{:};
outer() -= inner();
Physical Volume(1) = {ring()};
Physical Volume(2) = {hole()};
Physical Volume(3) = {outer()};
Mesh.MeshSizeMax = h;
Mesh.MeshSizeMin = h;
Mesh.Algorithm3D = 1;
General.NumThreads = 1;
Mesh.Optimize = 1;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
