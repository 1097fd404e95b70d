"""Native meshes of a box cut by the sliding plane z = h: the stator below,
the mover above, each a hexahedral grid; the mover carries the line
elements of the face's base line (across the motion, at x = 0)."""


def hex_grid(xs, ys, zs, first_node, material):
    nx, ny = len(xs), len(ys)

    def node(i, j, k):
        return first_node + i + nx * (j + ny * k)

    nodes = [(node(i, j, k), xs[i], ys[j], zs[k]) for k in range(len(zs)) for j in range(ny) for i in range(nx)]
    hexes = []
    for k in range(len(zs) - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                c = ((xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                hexes.append((material(c), [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                                            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
                                            node(i, j + 1, k + 1)]))
    return nodes, hexes, node


def write_native(path, nodes, hexes, lines=(), faces=()):
    """Native mesh file of nodes (id, x, y, z), volume elements (material,
    nodes: 8 a hexahedron, 4 a tetrahedron), line elements (material, a, b)
    and surface elements (type, material id, node numbers)."""
    out = ["* sliding surface case", "GRID    (I12,3E16.8)"]
    out += ["%12d%16.8e%16.8e%16.8e" % n for n in nodes]
    out += ["      -1", "CONC    (8I12)"]
    e = 0
    for mat, n in hexes:
        e += 1
        # hexahedra (308) and tetrahedra (304)
        out.append("%12d%12d%12d" % (e, 308 if len(n) == 8 else 304, mat) + "".join("%12d" % v for v in n[:5]))
        if n[5:]:
            out.append("".join("%12d" % v for v in n[5:]))
    for mat, a, b in lines:
        e += 1
        out.append("%12d%12d%12d%12d%12d" % (e, 102, mat, a, b))
    for kind, mat, n in faces:
        e += 1
        out.append("%12d%12d%12d" % (e, kind, mat) + "".join("%12d" % v for v in n))
    out.append("      -1")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def cut_box(rundir, xs, ys, zs_low, zs_high, material, face_mat, lower_moves=False):
    """Stator (pre_geom) below, mover (rotor_mesh) above, or the other way
    round; the base line is the mover's row of nodes on the face at
    x = xs[0], along y."""
    fixed, moving = (zs_high, zs_low) if lower_moves else (zs_low, zs_high)
    nodes, hexes, _ = hex_grid(xs, ys, fixed, 1, material)
    write_native(rundir + "/pre_geom", nodes, hexes)
    nodes, hexes, node = hex_grid(xs, ys, moving, 1, material)
    k = len(moving) - 1 if lower_moves else 0
    lines = [(face_mat, node(0, j, k), node(0, j + 1, k)) for j in range(len(ys) - 1)]
    write_native(rundir + "/rotor_mesh", nodes, hexes, lines)


def whole_box(rundir, xs, ys, zs, material):
    nodes, hexes, _ = hex_grid(xs, ys, zs, 1, material)
    write_native(rundir + "/pre_geom", nodes, hexes)


def polar_grid(rs, ts_deg, zs, material):
    """Hexahedra of the (r, theta, z) grid, nodes at (r cos t, r sin t, z);
    material(r, t_deg, z) at the cell centre."""
    import math
    nr, nt = len(rs), len(ts_deg)

    def node(i, j, k):
        return 1 + i + nr * (j + nt * k)

    nodes = []
    for k in range(len(zs)):
        for j in range(nt):
            t = math.radians(ts_deg[j])
            for i in range(nr):
                nodes.append((node(i, j, k), rs[i] * math.cos(t), rs[i] * math.sin(t), zs[k]))
    hexes = []
    for k in range(len(zs) - 1):
        for j in range(nt - 1):
            for i in range(nr - 1):
                c = ((rs[i] + rs[i + 1]) / 2, (ts_deg[j] + ts_deg[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2)
                hexes.append((material(*c), [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                                             node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
                                             node(i, j + 1, k + 1)]))
    return nodes, hexes, node


def rotor_stator(rundir, rs_rotor, rs_stator, ts_deg, zs, material, face_mat, stator_faces=None, rotor_faces=None):
    """Stator (pre_geom) outside the sliding cylinder r = rs_rotor[-1], rotor
    (rotor_mesh) inside; the base line is the rotor's outer row of nodes at
    theta = ts_deg[0], along z. stator_faces, rotor_faces: functions of the
    mesh's node(i, j, k) giving its surface elements."""
    nodes, hexes, node = polar_grid(rs_stator, ts_deg, zs, material)
    write_native(rundir + "/pre_geom", nodes, hexes, faces=stator_faces(node) if stator_faces else ())
    nodes, hexes, node = polar_grid(rs_rotor, ts_deg, zs, material)
    i = len(rs_rotor) - 1
    lines = [(face_mat, node(i, 0, k), node(i, 0, k + 1)) for k in range(len(zs) - 1)]
    write_native(rundir + "/rotor_mesh", nodes, hexes, lines, rotor_faces(node) if rotor_faces else ())


def whole_polar(rundir, rs, ts_deg, zs, material, faces=None):
    nodes, hexes, node = polar_grid(rs, ts_deg, zs, material)
    write_native(rundir + "/pre_geom", nodes, hexes, faces=faces(node) if faces else ())
