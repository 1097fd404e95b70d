"""Moving coils in a CIRCUIT or NETWORK in the steady-current analysis, on
the brake of steady_current_moving_coil: its row of bars across the slice
(alternate currents, with their images along the periodic direction) is one
COIL series fed by a voltage supply V through R; the series' flux linkage
is taken on the two bars of one period (per period and per slice, the
model's share of the coil). The coil moves along x at u by a prescribed
motion (MOTION 1), or the whole mesh the other way by the global motion;
the plate moves at v on its regular mesh.

(a) Static steps: the current is V / R and the flux linkage is one at every
    place (the model is periodic and uniform along x).
(b) With the plate nearly insulating the series is an inductance L (its
    static flux linkage over V / R) on V through R: the current of backward
    steps is V / R (1 - (1 + dt R / L)^-n), coil or mesh moving, fed by the
    CIRCUIT or by a NETWORK's voltage source, resistor and FEM branch.
(c) A voltage pulse (ramped on, held, ramped off) on the coil moving at u
    over the conducting plate at v, Crank-Nicolson steps: the energy the
    series gives the field (its mid-step current times the change of its
    flux linkage, that is the supply's energy less the resistor's) equals
    the plate's Joule heat plus the work of the magnetic force on the plate
    moving at v - u against the coil (a fifth of the heat here: the drag)
    plus what is left in the field at the end, within 1.5 %.
(d) Only the relative speed counts: the coil at rest over the plate at
    v - u carries the moving coil's current at every step (1e-3 of the
    peak; the gap is the discretisation of the moving source).
(e) (c) at 30 times the voltage over a plate of the saturating law of
    steady_current_moving_coil (Newton steps): the same balance (the
    law stores no energy that the pulse does not give back).
"""
import json
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

coil = qvlib.sibling_case("steady_current_moving_coil", "moving_coil")
brake = coil.brake
V, R = 1.0e-3, 1.0e-4
LAYERS = 40


def twins(x0):
    """The integration twins of the two bars of one period (the series'
    flux linkage per period and per slice)."""
    text = ""
    for k in range(2):
        x = x0 + k * brake.PERIOD / 2
        text += ("GCE- %r\n%r 0.0 %r %r %r %r\n%r 0 0 0 0 %r\n* NDIV * INT_X * INT_Y * INT_Z *\n4 5 1 5\n"
                 % ((-1.0) ** k, x, coil.BAR_Z, x, brake.WIDTH, coil.BAR_Z, 2 * coil.HALF, 2 * coil.HALF))
    return text


def circuit_input(velocity, layers, x0, feed="circuit", pulse=None, force=False, theta=1, **kw):
    """pulse: the times (t1, t2, t3) of a voltage pulse ramped from 0 to V
    over (0, t1), held to t2, ramped down to 0 at t3; None: V throughout."""
    text = coil.control_input(velocity, layers, x0, **kw)
    moving = kw.get("speed", 0.0) != 0.0 and not kw.get("mesh_moves", False)
    head = "COIL 1 1 %d %d 0 0 0\n" % (4 * coil.IMAGES + 1, 1 if moving else 0)
    bars = coil.bars(x0)
    bars = re.sub(r"^GCE (\S+)$", lambda m: "GCE %r" % (float(m.group(1)) / coil.CURRENT), bars, flags=re.M)
    new = "COIL 1 0 %d %d 0 0 0\n" % (4 * coil.IMAGES + 3, 1 if moving else 0) + bars + twins(x0)
    text = qvlib.swap(text, head + coil.bars(x0), new)
    if pulse is None:
        supply = "* TIME_ID * OPTION *\n9 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n" \
                 "%r 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n" % V
    else:
        points = [(0.0, 0.0), (pulse[0], V), (pulse[1], V), (pulse[2], 0.0), (1.0, 0.0)]
        supply = "* TIME_ID * OPTION *\n9 1\n%d 0\n" % len(points) + "".join("%r %r\n" % p for p in points)
    text = re.sub(r"\* NO_DATA \*\n(\d+) 0\n", lambda m: "* NO_DATA *\n%d 0\n" % (int(m.group(1)) + 1) + supply,
                  text, count=1)
    if feed == "circuit":
        block = ("CIRCUIT\n* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
                 "REGION_PARALLEL *\n1 1 0 2 1 0 0\n* SERIES_IDS *\n1\n* R *\n%r\n* K *\n1\n"
                 "* PS_ID * TYPE * TIME_ID * INITIAL_CURRENT *\n1 1 9 0.0\nEND\n" % R)
    else:
        block = "NETWORK 0 0\nVPS 1 1 2 9\nR 2 2 3 %r\nFEM 3 3 1 1\nEND\n" % R
    text = qvlib.swap(text, "*END of SOURCE *", block + "*END of SOURCE *")
    text = qvlib.with_card(text, "* NODE_ORDER * EDGE_ORDER", "1 1 0 0 1 0 1 0")
    # backward differences for the field and the series alike
    text = qvlib.with_card(text, "* ICCG_CONV * ACCEL_FACTOR", "1e-10 1.0 100 1000 0 %r %r 0 0" % (theta, theta))
    # (without a tree gauge the series' load needs the regularized curl-curl)
    gauge = text.index("* TREE_GAUGE * REGULARIZATION")
    line = text.index("\n", gauge) + 1
    values = text[line:text.index("\n", line)].split()
    text = qvlib.with_card(text, "* TREE_GAUGE * REGULARIZATION", " ".join(values[:1] + ["1"] + values[2:]))
    if force:
        text = qvlib.with_card(text, "* MESH * CURRENT * MAGNETIC", "0 1 3 1 0 0 0 1 0 0 0 0")
        text = qvlib.with_card(text, "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY", "1 0 1 0")
    return text


def series_rows(rundir):
    """[(current, voltage, flux)] of series 1, one per step."""
    text = open(os.path.join(rundir, "output")).read()
    rows = []
    for block in re.findall(r"\*\*\*  Sources.*?\n.*?\n(.*?)\*\*\*  Power Sources", text, re.S):
        for line in block.strip().splitlines():
            s = line.split()
            if s and s[0] == "1":
                rows.append(tuple(float(v) for v in s[1:4]))
    return rows


def run(exe, work, name, *args, **kwargs):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), args[1])
    doc = qvlib.run(exe, rundir, circuit_input(*args, **kwargs))
    return doc, rundir


def balance(doc, dt, v_rel):
    """The energy the series gave the field (its current at mid-step times
    the change of its flux linkage, summed over the steps), the plate's
    Joule heat and the work of the magnetic force on the plate against
    the coil, over the run."""
    force = doc["FORCE_J_B"]["FORCE"]["2"]
    i = doc["SOURCES"]["AMPLITUDE"]["1"]
    psi = doc["SOURCES"]["FLUX"]["1"]
    into = sum(0.5 * (a + d) * (b - c) for a, b, c, d in zip(i, psi, [0.0] + psi[:-1], [0.0] + i[:-1]))
    heat = sum(doc["HEAT"]["JOULE"]["TOTAL"]) * dt
    work = sum(f[0] * v_rel for f in force) * dt
    return into, heat, work, 0.5 * i[-1] * psi[-1]


def inductance(rundir):
    text = open(os.path.join(rundir, "output")).read()
    found = re.search(r"Series No\.\s+1 -- No\.\s+1 :\s+(\S+) \(H\)", text)
    if not found:
        qvlib.fail("%s: no inductance of series 1 printed" % rundir)
    return float(found.group(1))


def same_rows(a, b, tol, what):
    scale = max(abs(x) for x in a)
    gap = max(abs(x - y) for x, y in zip(a, b)) / scale
    if len(a) != len(b) or not gap <= tol:
        qvlib.fail("%s: %.3e of the largest value" % (what, gap))
    return gap


def rise(exe, work):
    """(a), (b): the plate nearly insulating (1 S/m): the series is a coil
    of one inductance L on V through R, whichever way it moves or is fed."""
    sigma, brake.SIGMA = brake.SIGMA, 1.0
    _, d = run(exe, work, "static", 1.0, LAYERS, 0.05, speed=5.0, steps=3)
    rows = series_rows(d)
    if len(rows) != 3 or any(abs(r[0] - V / R) > 1e-9 * V / R for r in rows) or \
            max(r[2] for r in rows) - min(r[2] for r in rows) > 1e-9 * rows[0][2]:
        qvlib.fail("the static steps do not carry V / R with one flux linkage at every place: %s" % rows)
    L = rows[0][2] / rows[0][0]
    print("static steps, coil at 5 m/s: current V / R = %g A, flux linkage %.8e Wb at every place: L %.6e H "
          "(printed inductance of the coil's own field %.6e H)" % (V / R, rows[0][2], L, inductance(d)))
    if abs(inductance(d) / L - 1.0) > 1e-3:
        qvlib.fail("the flux linkage and the printed inductance disagree")
    steps, dt = 20, 2.0e-5
    a = 1.0 / (1.0 + dt * R / L)
    exact = [V / R * (1.0 - a ** n) for n in range(1, steps + 1)]
    for feed in ("circuit", "network"):
        for mesh in (False, True):
            name = "rise_%s%s" % (feed, "_mesh" if mesh else "")
            doc, d = run(exe, work, name, 1.0, LAYERS, 0.05, feed=feed, speed=5.0, steps=steps, dt=dt,
                         transient=True, mesh_moves=mesh)
            current = doc["SOURCES"]["AMPLITUDE"]["1"] if feed == "circuit" else doc["NETWORK"]["CURRENT"]["3"]
            g = same_rows(exact, current, 1e-6, name + ": the rise is not that of L / R")
            print("%s, %s moving: the current rises as V / R (1 - (1 + dt R / L)^-n) to %.1e (tau %.3e s, step "
                  "%d %.6f A)" % (feed, "mesh" if mesh else "coil", g, L / R, steps, current[-1]))
    brake.SIGMA = sigma


def energy(exe, work):
    """(c), (d): a voltage pulse on the coil moving at u over the plate at v;
    (e) the same at 30 times the voltage over the saturating plate."""
    global V
    v, u, steps, dt, pulse = 80.0, 20.0, 150, 1.0e-5, (2.0e-4, 4.0e-4, 6.0e-4)
    volts = V
    for name, nonlinear, scale in (("pulse", False, 1.0), ("pulse_saturating", True, 30.0)):
        V = volts * scale
        doc, _ = run(exe, work, name, v, LAYERS, 0.05, speed=u, steps=steps, dt=dt, transient=True, pulse=pulse,
                     force=True, theta=0.5, nonlinear=nonlinear)
        into, heat, work_done, left = balance(doc, dt, v - u)
        gap = (heat + work_done + left) / into - 1.0
        print("%s, coil at %g m/s over the %s plate at %g m/s (peak current %.4g A): energy given to the field %.6e J; "
              "plate heat %.6e J, work of the force on the plate %.6e J, left in the coil %.1e J: balance %+.2f %%"
              % (name, u, "saturating" if nonlinear else "linear", v, max(doc["SOURCES"]["AMPLITUDE"]["1"]), into,
                 heat, work_done, left, 100 * gap))
        if not (abs(gap) < 0.015 and -work_done > 0.15 * heat):
            qvlib.fail("the energy balance of the moving coil's pulse does not hold, or the work is too small to tell")
        if not nonlinear:
            moving = doc["SOURCES"]["AMPLITUDE"]["1"]
    V = volts
    rest, _ = run(exe, work, "pulse_rest", v - u, LAYERS, 0.05, steps=steps, dt=dt, transient=True, pulse=pulse,
                  theta=0.5)
    g = same_rows(moving, rest["SOURCES"]["AMPLITUDE"]["1"], 1e-3,
                  "the coil moving over the plate against the coil at rest over the plate at the relative speed")
    print("coil at rest over the plate at %g m/s: the supply current of every step is the moving coil's to %.1e of "
          "its peak" % (v - u, g))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    rise(exe, work)
    energy(exe, work)
    print("steady-current moving coil in a circuit: passed")


if __name__ == "__main__":
    qvlib.main(body)
