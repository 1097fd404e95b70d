"""Conductor series of a CIRCUIT or FEM elements of a NETWORK whose
conductors touch the sliding surface
(MOTION 2): the bars of ../sliding_conductor_sources_on_face (stator
PHICOIL and SDEFCOIL at r 0.5 .. 0.6, the rotor's DCCURR at r 0.4 .. 0.5,
turning with the rotor), each on a voltage supply of V0 and of conductivity
SERIES_SIGMA (the stator's DCCURR on the face keeps its own current). The
bars' edges on the face carry no unknowns of their own: the series' load of
unit current on the face's grid unknowns, at the rotor's present position,
is the part of the supply's coupling column and flux-linkage row that moves
with the rotor.

- Static runs turned by k grid steps give the conforming sector's (no
  sliding face, rotor turned as far) field and each series' current (V0 /
  R of its bar, R = L / (sigma A)) and flux linkage.
- Transient runs on a voltage step with the rotor held k grid steps on give
  the conforming sector's currents and flux linkages at every step and its
  field at the last: with THETA 1, and with THETA 2/3 (its old level of the
  supplies' currents on the grid) with the stator's DCCURR at 0 A (a given
  current on the face starts a run below THETA 1 from a field in balance,
  which the conforming sector does not).
- The rotor turning one grid step per step (THETA 1): each series obeys
  V0 = R (I_k + I_(k-1)) / 2 + (psi_k - psi_(k-1)) / dt (THETA_NETWORK
  1/2) with the printed currents and flux linkages, whose
  face part the rotor's positions of both levels give, and the turning
  rotor's current differs from the held one's.
- AC runs at slip 1 on voltages (the rotor 0 and 3 grid steps on), and with
  the stator's bars on current supplies at slip 0.1 against the conforming
  sector at s f: field at every phase, every supply's current (and voltage
  at slip 1).
- The same bars as FEM elements of a NETWORK on the same voltages (the
  network's loop currents take the place of the supplies' unknowns in the
  column and row on the face's grid): static and held-rotor transient runs
  against the conforming sector as above, and step by step the CIRCUIT's
  currents and flux linkages in the static, held and turning runs; AC at
  slip 0.1 with the stator's bars on current sources against the
  conforming sector."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "sliding_surface"))
import qvlib

on_face = qvlib.sibling_case("sliding_conductor_sources_on_face", "sliding_conductor_sources_on_face_case")
# The series runs of the bars off the face, on the meshes with the bars on it.
series = qvlib.sibling_case("sliding_conductor_sources", "sliding_conductor_series_case")
series.mesh_dir = lambda rundir, turn, sliding, pick=None, faces=None: on_face.mesh_dir(rundir, turn, sliding, pick)
series.bar_material = on_face.material
# These meshes hold no cuts through the bars: the currents through them are
# checked on the meshes of the bars off the face.
series.with_cuts = lambda text: text
series.cut_currents = lambda rundir: []
series.compare_cuts_to_series = lambda *rows: None
OHM_BARS = ((0, on_face.STATOR_ON_FACE), (2, on_face.ROTOR_ON_FACE))
STEP = series.STEP


def without_given_current(text):
    return qvlib.swap(text, "%d %d %r 5.0e7 0\n" % (series.DC_BAR, series.DC_IN, series.CURRENT),
                      "%d %d 0.0 5.0e7 0\n" % (series.DC_BAR, series.DC_IN))


def resistance(r0, r1):
    """0.3 m of bar through a cell of chord area (r1^2 - r0^2) sin(step) / 2."""
    return 0.3 / (series.SERIES_SIGMA * 0.5 * (r1 * r1 - r0 * r0) * math.sin(math.radians(STEP)))


def turning(exe, work, name, block, held=True):
    """The rotor turning one grid step per step, THETA 1 from the field 0:
    the voltage law of the PHICOIL and the rotor's DCCURR with the printed
    currents and flux linkages (R = L / (sigma A) of each bar); with held,
    the turning rotor's current against the held rotor's. Returns the
    turning run's rows."""
    steps, dt = 8, series.SERIES_DT
    t = series.text(circuit=block)
    runs = {}
    for kind, speed in (("turning", STEP / dt), ("held", 0.0))[:2 if held else 1]:
        rundir = os.path.join(work, "%s_transient_%s" % (name, kind))
        on_face.mesh_dir(rundir, 0.0, True)
        text = series.sector.sliding_sector(t, series.T_CELLS, series.FACE_MAT, series.SECTOR, 0.0, speed)
        text = qvlib.with_card(series.base.steps_input(text, steps, True, ramp=False), "* NO_STEPS",
                               "%d 0.0 %r 1 0 0 0 0 0 0" % (steps, dt))
        qvlib.run(exe, rundir, on_face.with_theta(text, 1.0))
        runs[kind] = series.series_rows(rundir)
    rows = runs["turning"]
    if len(rows) != steps:
        qvlib.fail("%s turning rotor: %d steps printed" % (name, len(rows)))
    for s, (r0, r1) in OHM_BARS:
        R, worst, before, current_before = resistance(r0, r1), 0.0, 0.0, 0.0
        for r in rows:
            current, flux = r[s]
            # The supply rows take the resistive drop at THETA_NETWORK 1/2.
            drop = R * 0.5 * (current + current_before)
            worst = max(worst, abs(drop + (flux - before) / dt - series.V0))
            before, current_before = flux, current
        print("%s turning rotor, series %d: |R (I_k + I_(k-1)) / 2 + dpsi/dt - V0| up to %.3e V of V0 %g V"
              % (name, s + 2, worst, series.V0))
        if worst > 1e-6 * series.V0:
            qvlib.fail("%s turning rotor: series %d leaves the voltage law by %.3e V" % (name, s + 2, worst))
    if held:
        change = max(abs(a[2][0] - b[2][0]) for a, b in zip(rows, runs["held"]))
        largest = max(abs(b[2][0]) for b in runs["held"])
        print("%s turning rotor: the rotor series' current differs from the held rotor's by up to %.3e A of %.3e A"
              % (name, change, largest))
        if change < 0.01 * largest:
            qvlib.fail("%s turning rotor: the motion left the rotor series' current unchanged" % name)
    return rows


def network_as_circuit(exe, work, circuit_turning, theta_1):
    """The bars as FEM elements of the NETWORK on the same voltages: the
    conforming sector's static and held-rotor runs (THETA 1 and 2/3), and
    the CIRCUIT's currents and flux linkages step by step (static, held,
    turning)."""
    series.circuit_series(exe, work, "network", series.NETWORK, ohm_bars=OHM_BARS, step_edit=theta_1)
    pairs = [("network_static_sliding", "circuit_static_sliding")] + [
        ("network_transient_sliding_%d" % k, "circuit_transient_sliding_%d" % k) for k in series.KS[1:]]
    for a, b in pairs:
        series.compare_series(series.series_rows(os.path.join(work, a)), series.series_rows(os.path.join(work, b)),
                              "%s against %s" % (a, b), 1e-8)
    rows = turning(exe, work, "network", series.NETWORK, held=False)
    series.compare_series(rows, circuit_turning, "network turning rotor against the circuit's", 1e-8)
    # THETA 2/3: the old level's currents of the loops on the grid rows.
    v0 = series.V0
    series.V0 = 5.0 * v0
    series.circuit_series(exe, work, "network_theta_2_3", series.NETWORK, ohm_bars=OHM_BARS,
                          edit=without_given_current)
    series.V0 = v0
    for k in series.KS[1:]:
        a, b = "network_theta_2_3_transient_sliding_%d" % k, "circuit_theta_2_3_transient_sliding_%d" % k
        series.compare_series(series.series_rows(os.path.join(work, a)), series.series_rows(os.path.join(work, b)),
                              "%s against %s" % (a, b), 1e-8)


def main(exe, work):
    theta_1 = lambda text: on_face.with_theta(text, 1.0)
    series.circuit_series(exe, work, "circuit", series.CIRCUIT, ohm_bars=OHM_BARS, step_edit=theta_1)
    # Without the DCCURR's 20 kA the supplies take 5 V0, so that their bars'
    # field stands well above the files' resolution.
    v0 = series.V0
    series.V0 = 5.0 * v0
    series.circuit_series(exe, work, "circuit_theta_2_3", series.CIRCUIT, ohm_bars=OHM_BARS,
                          edit=without_given_current)
    series.V0 = v0
    circuit_turning = turning(exe, work, "circuit", series.CIRCUIT)
    network_as_circuit(exe, work, circuit_turning, theta_1)
    series.ac_series(exe, work, "ac_voltages", series.AC_VOLTAGES, 1.0, (0, 3), 5e-8)
    series.ac_series(exe, work, "ac_stator_currents", series.AC_STATOR_CURRENTS, 0.1, (3,), 5e-8)
    series.ac_series(exe, work, "ac_network", series.AC_NETWORK, 0.1, (3,), 1e-5)
    print("sliding conductor series on the face: passed")


if __name__ == "__main__":
    qvlib.main(lambda: main(sys.argv[1], sys.argv[2]))
