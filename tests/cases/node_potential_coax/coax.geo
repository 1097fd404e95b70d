// A quarter of a coaxial capacitor slice: electrodes r = a (11) and r = b (12).
a = 0.01; b = 0.03; h = 0.005;
lc = 0.004;
Point(1) = {0, 0, 0, lc}; Point(2) = {a, 0, 0, lc}; Point(3) = {b, 0, 0, lc};
Point(4) = {0, b, 0, lc}; Point(5) = {0, a, 0, lc};
Line(1) = {2, 3}; Circle(2) = {3, 1, 4}; Line(3) = {4, 5}; Circle(4) = {5, 1, 2};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
out[] = Extrude {0, 0, h} { Surface{1}; };
Physical Volume(1) = {out[1]};
Physical Surface(11) = {out[5]};
Physical Surface(12) = {out[3]};
Mesh.ElementOrder = 2;
Mesh.BdfFieldFormat = 0;
