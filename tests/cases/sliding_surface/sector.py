"""Control-input pieces of the sliding-surface cases of a turning sector:
the sliding cylinder of the sector and the rotor's motion, the periodic
condition of the conforming sector, and the check that a run stops when its
control input is read."""
import math
import os

import mesh
import qvlib

# The sector: a rotor (r 0.2 .. 0.5 m, mesh 1) inside a stator (r 0.5 ..
# 0.8 m), 90 degrees in eight cells, two layers along z; the sliding
# cylinder r = 0.5 carries SURFACE_MAT_ID FACE_MAT and one grid position per
# cell.
FACE_MAT = 9
RS_ROTOR = [0.2, 0.35, 0.5]
RS_STATOR = [0.5, 0.65, 0.8]
T_CELLS, SECTOR = 8, 90.0
STEP = SECTOR / T_CELLS
TS = [SECTOR * j / T_CELLS for j in range(T_CELLS + 1)]
ZS = [0.0, 0.1, 0.2]


def write_meshes(rundir, material, sliding=True):
    """The stator and rotor meshes of the sector (material(r, t_deg, z) at
    the cell centres), or with sliding False the whole sector as one mesh."""
    os.makedirs(rundir, exist_ok=True)
    if sliding:
        mesh.rotor_stator(rundir, RS_ROTOR, RS_STATOR, TS, ZS, material, FACE_MAT)
    else:
        mesh.whole_polar(rundir, RS_ROTOR + RS_STATOR[1:], TS, ZS, material)


# The saturating iron of the nonlinear sector runs:
# B = mu0 H + Js (2/pi) atan(pi (mu_i - 1) mu0 H / (2 Js)), sampled at 201
# points (B-H curve 1).
JS, MU_I = 0.3, 2000.0


def curve():
    """(H, B) points of the saturating curve."""
    hs = [0.0] + [10.0 ** (0.5 + 5.5 * k / 199.0) for k in range(200)]
    return [(h, qvlib.MU0 * h + JS * 2.0 / math.pi * math.atan(math.pi * (MU_I - 1.0) * qvlib.MU0 * h / (2.0 * JS)))
            for h in hs]


def curve_cards():
    """The B-H curve cards of `curve` (the NO_CURVES values onwards)."""
    points = curve()
    cards = "1 0 0 0 0\n* BH_CURVE_ID * NO_DATA *\n1 %d\n*   H_AT/M     *      B_T    *\n" % len(points)
    return cards + "".join("%.10e %.10e\n" % p for p in points)


def secant_mu_r(b):
    """B / (mu0 H) of the curve at |B| = b (MU_I on its linear part)."""
    points = curve()
    for (h0, b0), (h1, b1) in zip(points, points[1:]):
        if b <= b1:
            return b / (qvlib.MU0 * (h0 + (h1 - h0) * (b - b0) / (b1 - b0)))
    return 0.0


CYCLIC_OFF = ("* CYCLIC * SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * SLIDE_OPTION *\n"
              "0 0 0 0 0 0 0 0\n")


def sliding_sector(text, division, face_mat, sector, c0, c1=0.0, slip=None):
    """The control input with the sliding face (SURFACE_MAT_ID face_mat,
    division grid positions) of a periodic sector of `sector` degrees and
    the rotor (mesh 1) turned by c0 + c1 t degrees (time function 2); slip:
    the rotor's SUBERI_S in AC runs."""
    if CYCLIC_OFF not in text or "* NO_DATA *\n1 0\n" not in text:
        qvlib.fail("sliding_sector: the control input has no plain CYCLIC or NO_DATA card")
    text = text.replace(CYCLIC_OFF,
                        "* CYCLIC  *  SYMMETRICITY * DIVISION * SURFACE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC * "
                        "SLIDE_OPTION *\n2 0 %d %d 0 0 1 0\n*   ANGLE(deg) *\n%r\n" % (division, face_mat, sector))
    text = text.replace("* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    rotor = "* ROTOR_MOTION_ID *\n1\n" if slip is None else "* ROTOR_MOTION_ID * SUBERI_S *\n1 %r\n" % slip
    return text.replace(
        "* NO_CURVES *",
        "* TIME_ID * OPTION *\n2 0\n"
        "*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n%r %r 0 0 0 0 0\n"
        "*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n"
        "* MOTION *  NO_MOTIONS *\nMOTION 1\n"
        "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n1 0 0 0 2 0\n" % (c0, c1) +
        rotor + "* NO_CURVES *", 1)


def conforming_sector(text, sector):
    """The control input of the whole sector (no sliding face) under the
    periodic condition of `sector` degrees."""
    if CYCLIC_OFF not in text:
        qvlib.fail("conforming_sector: the control input has no plain CYCLIC card")
    return text.replace(CYCLIC_OFF, CYCLIC_OFF.replace("0 0 0 0 0 0 0 0\n",
                                                       "2 0 0 0 0 0 1 0\n*   ANGLE(deg) *\n%r\n" % sector))


expect_refused = qvlib.expect_refused_at_input


def phase_rows(rundir, with_material=False):
    """{phase line: {position in the sector: B}} of the element-centre
    magnetic file of an AC run, rotor rows where the rotor stands (each
    element turned back into the first sector); with_material the values are
    (material, B)."""
    steps, rows = {}, None
    for line in open(os.path.join(rundir, "magnetic")):
        if line.startswith("Time") or line.startswith("Phase"):
            rows = steps.setdefault(line.strip(), {})
            continue
        v = line.replace(",", " ").split()
        if rows is not None and len(v) >= 8 and v[0].isdigit():
            x, y, z = float(v[2]), float(v[3]), float(v[4])
            t = math.degrees(math.atan2(y, x)) % 360.0
            q = int(t // SECTOR + 1e-9) if t > 1e-9 else 0
            a = -math.radians(q * SECTOR)
            c, s = math.cos(a), math.sin(a)
            b = [float(u) for u in v[5:8]]
            key = (round(c * x - s * y, 6) + 0.0, round(s * x + c * y, 6) + 0.0, round(z, 6))
            turned = (c * b[0] - s * b[1], s * b[0] + c * b[1], b[2])
            rows[key] = (int(v[1]), turned) if with_material else turned
    return steps
