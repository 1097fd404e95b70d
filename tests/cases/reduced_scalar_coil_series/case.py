"""COIL series of a CIRCUIT or NETWORK with the reduced scalar potential
(POTENTIAL 1): the conforming sector of sliding_rotor_coil_series (a rotor
inside a stator, iron in both, the stator coil in its pocket, region 1, the
rotor coil in a rotor pocket, region 2, the rotor's conducting block in the
total-potential region), both coils series of voltage supplies, the tree
gauge over the whole mesh (TREE_GAUGE 0).

Each run is checked against the same model with the edge form of the
reduced potential (POTENTIAL 0), which the scalar potential must agree with
to the accuracy the two discretisations of the pockets allow on this coarse
mesh (some 0.3 %: 1 % of each supply's largest current and flux linkage),
and against the supplies' own loop equations:

- AC: at the phases 0 and 90 degrees V = R i + d psi / dt, d psi / dt at 0
  being w psi(90) and at 90 -w psi(0), to 1e-6 of the supply's amplitude
  (CIRCUIT); NETWORK = CIRCUIT.
- Transient (theta 1, a voltage step at t = 0, no conductor):
  V = R i_n + (psi_n - psi_(n-1)) / dt at every step.
- Static: each supply's current is V / R.
- Without a spanning tree (TREE_GAUGE -1, regularized or not) the run stops
  when its input is read, naming the cards."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

CS = qvlib.sibling_case("sliding_rotor_coil_series", "sliding_rotor_coil_series_case")
TURN = CS.AC_TURN * CS.STEP
TREE = "0 1 0 0 0 0"
OMEGA = 2.0 * math.pi * CS.FREQUENCY
STEPS = 3


def text(run, potential, network=False, tree=TREE):
    kw = dict(conductor=run == "ac", network=network)
    # Both supplies of V_STATOR: the coils' currents alike, so that each
    # flux linkage is mostly the coil's own (the mutual one, some 1e-5 of
    # it, is a difference of the discretisations' errors).
    if run == "transient":
        kw.update(steps=STEPS, theta=1.0, volts=(CS.V_STATOR, CS.V_STATOR))
    if run == "static":
        kw.update(volts=(CS.V_STATOR, CS.V_STATOR))
    t = CS.run_text(run, "both", TURN, False, **kw)
    t = qvlib.with_card(t, "* POTENTIAL * NODAL_FORCE_OPTION", "%d 0 0 0" % potential)
    t = qvlib.with_card(t, "* TREE_GAUGE", tree)
    # The scalar potential's system settles near 1e-12 of its residual.
    return qvlib.with_card(t, "* ICCG_CONV", "1e-11 1.0 100 1000 0 %r %r 0 0" % ((1.0, 1.0) if run == "transient"
                                                                                 else (0, 0)))


def solve(exe, work, name, run, potential, network=False):
    rundir = os.path.join(work, "%s_p%d" % (name, potential))
    CS.mesh_dir(rundir, TURN, False, run == "ac")
    qvlib.run(exe, rundir, text(run, potential, network))
    return CS.supplies(rundir), CS.supply_currents(rundir)


def agree(a, b, what, relative=1e-2):
    """Per supply: current and flux linkage of every step or phase within
    `relative` of the supply's largest."""
    if len(a) != len(b) or not a:
        qvlib.fail("%s: %d and %d steps" % (what, len(a), len(b)))
    for s in sorted(b[0]):
        for k, label in ((0, "current"), (2, "flux linkage")):
            x, y = [r[s][k] for r in a], [r[s][k] for r in b]
            largest = max(abs(v) for v in y)
            worst = max(abs(u - v) for u, v in zip(x, y))
            print("%s, supply %d: %s within %.2e of its largest %.4e" % (what, s, label, worst / largest, largest))
            if worst > relative * largest or largest == 0.0:
                qvlib.fail("%s, supply %d: %s off by %.3e of %.3e" % (what, s, label, worst, largest))


def ac(exe, work):
    volts = {1: (CS.AC_V_STATOR, 0.0), 2: (CS.AC_V_ROTOR, -CS.PHASE)}
    rows, currents = {}, {}
    for network in (False, True):
        name = "ac_%s" % ("network" if network else "circuit")
        rows[network], currents[network] = {}, {}
        for p in (0, 1):
            rows[network][p], currents[network][p] = solve(exe, work, name, "ac", p, network)
        what = "AC, %s, POTENTIAL 1" % ("NETWORK" if network else "CIRCUIT")
        a = rows[network][1]
        agree(a, rows[network][0], what + " against POTENTIAL 0")
        if network:
            continue
        # phases 0, 45 and 90 degrees: V = R i + d psi / dt (the CIRCUIT's
        # nine printed digits).
        for s, (amplitude, phase) in volts.items():
            q = math.radians(phase)
            v0, v90 = amplitude * math.cos(q), amplitude * math.cos(q + math.pi / 2)
            i0, i90, psi0, psi90 = a[0][s][0], a[2][s][0], a[0][s][2], a[2][s][2]
            misses = (abs(v0 - CS.AC_R * i0 - OMEGA * psi90), abs(v90 - CS.AC_R * i90 + OMEGA * psi0))
            print("%s, supply %d: loop equation missed by %.2e V of %g V" % (what, s, max(misses), amplitude))
            if max(misses) > 1e-6 * amplitude:
                qvlib.fail("%s, supply %d misses V = R i + dpsi/dt by %.3e V" % (what, s, max(misses)))
    CS.compare_currents(currents[True][1], currents[False][1], "AC, POTENTIAL 1: NETWORK against CIRCUIT")


def transient(exe, work):
    rows = {p: solve(exe, work, "transient", "transient", p)[0] for p in (0, 1)}
    a = rows[1]
    if len(a) != STEPS:
        qvlib.fail("transient, POTENTIAL 1: %d steps" % len(a))
    agree(a, rows[0], "transient, POTENTIAL 1 against POTENTIAL 0")
    for s, v in ((1, CS.V_STATOR), (2, CS.V_STATOR)):
        psi = [0.0] + [r[s][2] for r in a]
        worst = max(abs(v - CS.R_EXT * r[s][0] - (psi[n + 1] - psi[n]) / CS.DT) for n, r in enumerate(a))
        print("transient, POTENTIAL 1, supply %d: |V - R i - dpsi/dt| up to %.2e V of %g V" % (s, worst, v))
        if worst > 1e-6 * v:
            qvlib.fail("transient, POTENTIAL 1, supply %d misses its loop equation by %.3e V" % (s, worst))


def static(exe, work):
    rows, currents = {}, {}
    for p in (0, 1):
        rows[p], currents[p] = solve(exe, work, "static", "static", p)
    CS.compare_currents(currents[1], {1: [CS.V_STATOR / CS.R_EXT], 2: [CS.V_STATOR / CS.R_EXT]},
                        "static, POTENTIAL 1: V / R")
    agree(rows[1], rows[0], "static, POTENTIAL 1 against POTENTIAL 0")


def refused(exe, work):
    expected = ("**** TREE_GAUGE -1 with POTENTIAL 1: COIL 1 is a series of the CIRCUIT, and without a tree gauge over "
                "the whole mesh its load's divergence would leave the series no current (REGULARIZATION does not act "
                "on the reduced regions' scalar potential). Set TREE_GAUGE 0. Job stops. ****\n")
    for regularization in (0, 1):
        rundir = os.path.join(work, "refused_%d" % regularization)
        CS.mesh_dir(rundir, TURN, False, True)
        refused_run(exe, rundir, text("ac", 1, tree="-1 %d 0 0 0 0" % regularization), expected)


def refused_run(exe, rundir, input_text, expected):
    import subprocess
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(input_text)
    r = subprocess.run([exe, "-d", rundir + "/"], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                       timeout=600)
    if r.returncode != 1 or expected not in r.stderr + r.stdout:
        qvlib.fail("TREE_GAUGE -1 with POTENTIAL 1: status %d, stderr %r" % (r.returncode, r.stderr[-400:]))


def main(exe, work):
    parts = sys.argv[3:] or ["refused", "ac", "static", "transient"]
    for part in parts:
        {"refused": refused, "ac": ac, "static": static, "transient": transient}[part](exe, work)
    print("reduced scalar coil series: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
