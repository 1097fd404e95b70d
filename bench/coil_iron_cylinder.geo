// Iron cylinder (radius 0.05 m, height 0.2 m, axis z, centred at the origin)
// in a cube of air of half side 0.4 m. The coil around it is a LOOP source
// of the control input and is not meshed; the mesh is finest in the region
// it encloses. h: element size at the cylinder; the size grows to 6 h at the
// cube.
SetFactory("OpenCASCADE");
DefineConstant[ h = 0.006 ];
Cylinder(1) = {0, 0, -0.1, 0, 0, 0.2, 0.05};
Box(2) = {-0.4, -0.4, -0.4, 0.8, 0.8, 0.8};
v() = BooleanFragments{ Volume{:}; Delete; }{};
iron() = Volume In BoundingBox{-0.051, -0.051, -0.101, 0.051, 0.051, 0.101};
air() = Volume{:};
air() -= iron();
Physical Volume(1) = {iron()};
Physical Volume(2) = {air()};
Field[1] = Distance;
Field[1].SurfacesList = {Boundary{ Volume{iron()}; }};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = h;
Field[2].SizeMax = 6 * h;
Field[2].DistMin = 0.04;
Field[2].DistMax = 0.3;
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.Algorithm3D = 10;
Mesh.SaveElementTagType = 2;
Mesh.BdfFieldFormat = 0;
