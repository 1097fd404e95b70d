"""The screened-field model of the time-periodic correction cases: two thin
conducting sheets (sigma, thickness t, at x = +-a) screen the air between
them from a uniform field H0 sin(wt) parallel to their faces, switched on at
t = 0 (a COIL source of uniform field). The pair is a one-time-constant
circuit, tau = mu0 sigma t a, here tau = 8 periods, so that a plain run
carries the screened field's DC offset over many periods."""
import math
import os

import qvlib

SIGMA, T_SHEET, A_HALF, AIR, CELLS_GAP, WIDTH = 1.0e6, 8.0e-5, 0.05, 0.01, 4, 0.01
TAU_PERIODS = 8.0
STEPS = 32  # per period
LONG_PERIODS = 60
# The iron between the sheets (iron_input): initial permeability, saturation
# flux density, the uniform field's peak and the time constant in periods.
IRON_MU, IRON_JS, IRON_B0, IRON_TAU = 100.0, 1.0, 0.15, 8.0
SINE_TIME_FUNCTION = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   "
                      "C6    *\n1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")


def sine_time_function(f):
    """The time function card of H0 sin(2 pi f t)."""
    return "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n1.0 %r -90\n" % (1.0 / f)


def transient_input(static, f, periods, n_correct=0, n_back=0, option=0, cycle=0, tp_step=0):
    """A transient run of `periods` periods of STEPS steps, a result every period."""
    dt = 1.0 / (f * STEPS)
    swap = qvlib.swap
    t = swap(static, "* STEADY_CURRENT *\n1 0 0 0 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n")
    t = swap(t, "1 0.0 1.0 1 0 0 0 0 0 0\n",
             "%d 0.0 %r 1 %d %d %d %d %d 0\n" % (periods * STEPS, dt, cycle, n_correct, n_back, option, tp_step))
    t = swap(t, "CONT *\n1 1 1 0 0 0 0\n", "CONT *\n1 %d %d 1 0 0 0\n" % (periods * STEPS, STEPS))
    return swap(t, SINE_TIME_FUNCTION, sine_time_function(f))


def layers():
    """The x planes of the layered mesh (air, sheet, air gap cells, sheet, air) and its width."""
    inner = [-A_HALF + T_SHEET / 2 + i * (2 * A_HALF - T_SHEET) / CELLS_GAP for i in range(CELLS_GAP + 1)]
    xs = [-A_HALF - T_SHEET / 2 - AIR, -A_HALF - T_SHEET / 2] + inner + [A_HALF + T_SHEET / 2,
                                                                         A_HALF + T_SHEET / 2 + AIR]
    return xs, WIDTH


def inside_field(rundir, steps):
    """Mean Bz over the air between the sheets at each stored step."""
    values = []
    for k in steps:
        rows = [r for r in qvlib.solution_B(rundir, k) if abs(r[4][0]) < A_HALF - T_SHEET]
        values.append(sum(r[3] * r[5][2] for r in rows) / sum(r[3] for r in rows))
    return values


def model(work, iccg_conv=1.0e-12, periodic_z=False):
    """The mesh, the static control input, the frequency that makes tau
    TAU_PERIODS periods, and the inside field reader. periodic_z: the faces
    z = 0 and z = h paired by a translation (CYCLIC 1) in place of the
    Ht = 0 planes there, which the uniform field meets alike."""
    xs, h = layers()
    mesh = os.path.join(work, "shield.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 1] + [3] * CELLS_GAP + [1, 2], h)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 0, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=1,
                                 iccg_conv=iccg_conv, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=([] if periodic_z else [(0, 0, 1, 0), (0, 0, 1, h)]) +
                                 [(1, 0, 0, xs[0]), (1, 0, 0, xs[-1])])
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    if periodic_z:
        static = qvlib.with_card(static, "* CYCLIC * SYMMETRICITY",
                                 "1 0 0 0 0 0 0 0\n*   DX(m) *   DY(m) *   DZ(m) *\n0 0 %r" % h)
    f = TAU_PERIODS / (qvlib.MU0 * SIGMA * T_SHEET * A_HALF)
    return mesh, static, f, inside_field


def periodic_state(exe, work, mesh, static, f, inside_field):
    """The last period of a long plain run, and its amplitude."""
    long_dir = os.path.join(work, "long")
    qvlib.run(exe, long_dir, transient_input(static, f, LONG_PERIODS), mesh)
    settled = inside_field(long_dir, range((LONG_PERIODS - 1) * STEPS + 1, LONG_PERIODS * STEPS + 1))
    return settled, (max(settled) - min(settled)) / 2


def iron_curve():
    """(H, B) points of B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js))."""
    hs = [0.0] + [10.0 ** (0.5 + 5.5 * k / 39.0) for k in range(40)]
    return [(v, qvlib.MU0 * v + IRON_JS * 2.0 / math.pi *
             math.atan(math.pi * (IRON_MU - 1.0) * qvlib.MU0 * v / (2.0 * IRON_JS))) for v in hs]


def curve_cards(curve):
    """The NO_CURVES card's values and one B-H curve (id 1) of the (H, B) points."""
    cards = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(curve)
    return cards + "".join("%.10e %.10e\n" % q for q in curve)


def iron_frequency():
    """The frequency that makes the time constant of the iron-filled shield,
    mu0 mu_i sigma t a, IRON_TAU periods."""
    return IRON_TAU / (qvlib.MU0 * IRON_MU * SIGMA * T_SHEET * A_HALF)


def iron_input(h, xs, nonlinear, curve, iccg_conv, newton_conv, iron_mu=IRON_MU):
    """The static control input of the shield with the air between the
    sheets (material 3) filled with iron: of the B-H curve `curve` ((H, B)
    points, saturating: iron_curve()) or, without one, of the constant
    permeability iron_mu; the uniform field of peak IRON_B0; NON_LINEAR
    `nonlinear` to newton_conv."""
    cards = curve_cards(curve) if curve else "0 0 0 0 0\n"
    unif = qvlib.unif(0.0, 0.0, IRON_B0).replace(" 0\n", " 1\n")
    text = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, 0, 1 if curve else 0, iron_mu)],
                               source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=1,
                               iccg_conv=iccg_conv, nonlinear=nonlinear, newton_conv=newton_conv,
                               newton_iterations=50, curves=cards, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                               ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, xs[0]), (1, 0, 0, xs[-1])])
    return qvlib.swap(text, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)


def quadratic(mesh, out):
    """The mesh with a node at the middle of every tetrahedron's edges
    (10-node tetrahedra)."""
    nodes, tets = qvlib.read_bdf(mesh)
    middle, last = {}, max(nodes)
    lines = []
    for number, prop, a, b, c, d in tets:
        extra = []
        for p, q in ((a, b), (b, c), (c, a), (a, d), (b, d), (c, d)):
            key = (min(p, q), max(p, q))
            if key not in middle:
                last += 1
                middle[key] = last
                nodes[last] = [(u + v) / 2.0 for u, v in zip(nodes[p], nodes[q])]
            extra.append(middle[key])
        lines.append("CTETRA,%d,%d,%s" % (number, prop, ",".join(str(v) for v in [a, b, c, d] + extra)))
    with open(out, "w") as f:
        f.write("$ 10-node tetrahedra\n")
        for i in sorted(nodes):
            f.write("GRID,%d,0,%.17g,%.17g,%.17g\n" % ((i,) + tuple(nodes[i])))
        f.write("\n".join(lines) + "\nENDDATA\n")
    return out


# The moving parts of the motion runs of this model.
SWING = 0.003  # m, the source's swing
RIGID, DEFORMING = 4, 3  # the gap's middle (rigid) and outer (deforming) cells
D = 0.01  # m, the rigid block's travel

def moving(text, f):
    """The source on the swing z = SWING sin(2 w t) (time function 2)."""
    swap = qvlib.swap
    t = swap(text, "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 1 0 0 0\n")
    t = swap(t, "COIL 1 1 1 0 0 1 0\n", "COIL 1 1 1 1 0 1 0\n")
    t = swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    swing = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
             "0 0 0 %r 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (SWING, 0.5 / f))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n0\n")
    return swap(t, "* NO_CURVES", swing + motion + "* NO_CURVES")

def deformed(text, f, mesh_nodes, xs):
    """The gap's middle cells rigid on the path x = D (1 - cos(2 w t)) / 2,
    the outer ones deforming; returns the control input and the node file
    (the rigid block's nodes at x + D)."""
    swap = qvlib.swap
    t = swap(text, "* STEADY_CURRENT *\n0 0 0 1 0 0 0 0\n", "* STEADY_CURRENT *\n0 0 0 1 3 0 0 0\n")
    t = swap(t, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    path = ("* TIME_ID * OPTION *\n2 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
            "%r 0 0 0 %r 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 %r 0\n" % (D / 2, -D / 2, 0.5 / f))
    motion = ("* MOTION *  NO_MOTIONS *\nMOTION 1\n*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * "
              "COORD_ID *\n1 2 0 0 0 0\n* DEFORM_MOTION_ID *\n1\n"
              "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
              "0.0 %r 1 1 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d\n" % (D, RIGID, DEFORMING))
    t = swap(t, "* NO_CURVES", path + motion + "* NO_CURVES")
    block = [xs[3], xs[4], xs[5]]  # the planes of the rigid cells
    moved = {n: [p[0] + D, p[1], p[2]] for n, p in mesh_nodes.items() if min(abs(p[0] - x) for x in block) < 1e-12}
    return t, moved
