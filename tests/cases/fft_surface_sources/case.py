"""Harmonics (POST_FFT) of surface-current sources (SUFCUR) and of given
surface values (MPOTSUF).

The transient runs are linear and driven by a unit sine of 50 Hz; each runs
three periods of N steps of the theta rule with THETA 0.5 and transforms the
third (steps 2N to 3N - 1, the first sample at a whole number of periods, so
that the phases of the harmonics are those of an AC run). The step equation
C (x_n - x_n-1)/dt + H (x_n + x_n-1)/2 = (f_n + f_n-1)/2 of such a run makes
the harmonics x^ of a period solve (i w' C + H) x^ = f^ with
w' = (2/dt) tan(w dt/2): the AC system at the frequency w'. The replay forms
the rates of a harmonic as i w x^ (the rate of a sinusoid), so that, relative
to the AC run at w, a harmonic is off by O((w dt)^2/12), 0.05 % at N = 80.

- The bar of ../sources_surface_current_bar (section A, sigma 1e3 S/m, its
  diffusion time far below the period), fed 100 A sin(wt) through its
  terminal: the harmonic of its conducted charge q^ satisfies i w' q^ = I^
  (the discrete charge balance of the terminal), so the current density of
  order 1 that the replay forms is J = (w / w') I / A along the bar at the
  phase 0 and nothing at 90 degrees, in every bar element (1e-6). The same
  current file within 0.5 % of the AC run of the bar (which is I/A, 0).
- The conducting slab of ../sources_magnetic_potential_surface (6.3e4 S/m,
  skin depth 0.063 m) under the given surface value g sin(wt): order 1 of
  the current density and of the flux density at the phases 0 and 90
  degrees equals the AC run of the phasor g within 0.5 % of the largest
  value; the one-cycle Joule loss of order 1 (AVERAGE 1) within 0.1 % of the
  AC run's.
- With THETA 1 (backward differences) the same bar's order 1 is off by the
  first-order phase w dt / 2 of that rule: the check above fails there, so
  the case tells the rules apart."""
import math
import re
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sources_lib"))
import qvlib
from conductor_checks import current_rows, read_mesh

HERE = os.path.dirname(os.path.abspath(__file__))
FREQ, N = 50.0, 80
W = 2 * math.pi * FREQ
DT = 1.0 / (FREQ * N)
W_STEP = 2.0 / DT * math.tan(W * DT / 2)  # the frequency the steps solve at
I, AREA = 100.0, 0.01 * 0.02


def case_file(case, name):
    return os.path.join(HERE, "..", case, name)


def transient(text, steps_line, time_line, conv_line, conv_new, theta=0.5, average=0):
    """Three periods of N steps from rest, the third transformed."""
    t = qvlib.with_card(text, "* STATIC * STEP", "0 0 0 1 0 0 0 0")
    t = qvlib.swap(t, steps_line, "%d 0.0 %r 1 0 0 0 0 0 0\n" % (3 * N, DT))
    t = qvlib.with_card(t, "* INITIAL_STEP * LAST_STEP", "%d %d %d 1 0 0 0" % (2 * N, 3 * N - 1, N))
    t = qvlib.swap(t, conv_line, conv_new % theta)
    t = qvlib.swap(t, time_line, "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n"
                   "@AMPLITUDE@ %r 0\n" % (1.0 / FREQ))
    post = [l for l in t.split("\n") if l.startswith("* POST_DATA_FILE")][0]
    values = t.split(post + "\n")[1].split("\n")[0].split()
    values[4], values[9] = str(average), "1"
    fft = ("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n%r 1\n" % FREQ +
           ("" if average else "* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL\n0 90 90\n") + "* ORDERS *\n1\n")
    return qvlib.with_card(t, "* POST_DATA_FILE", " ".join(values) + "\n" + fft.rstrip("\n"))


def ac(text, steps_line, time_line, average=0):
    t = qvlib.with_card(text, "* STATIC * STEP", "0 0 1 0 0 0 0 0")
    head = "* NO_STEPS * INITIAL_TIME(s) * DELTA_TIME(s) * NO_DATA * CYCLE * N_CORRECT * N_BACK * TP_EEC_OPTION * TP_STEP * CYCLE_OPTION *\n"
    t = qvlib.swap(t, head + steps_line, "* FREQUENCY *\n%r 0 0 0\n* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n"
                   "0.0 90.0 90.0\n" % FREQ)
    lines = t.split("\n")
    k = [i for i, l in enumerate(lines) if l.startswith("* INITIAL_STEP * LAST_STEP")][0]
    del lines[k:k + 2]
    t = "\n".join(lines)
    t = qvlib.swap(t, time_line, "* TIME_ID * OPTION *\n1 2\n*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n"
                   "@AMPLITUDE@ %r 0\n" % (1.0 / FREQ))
    post = [l for l in t.split("\n") if l.startswith("* POST_DATA_FILE")][0]
    values = t.split(post + "\n")[1].split("\n")[0].split()
    values[4] = str(average)
    return qvlib.with_card(t, "* POST_DATA_FILE", " ".join(values))


def amplitude(text, value):
    return qvlib.swap(text, "@AMPLITUDE@", value)


def set_switches(text, header, values):
    return qvlib.with_card(text, header, values)


def worst_difference(got, want):
    worst = 0.0
    for g, w in zip(got, want):
        for e in set(g) | set(w):
            a, b = g.get(e, [0.0] * 3), w.get(e, [0.0] * 3)
            worst = max([worst] + [abs(x - y) for x, y in zip(a[:3], b[:3])])
    return worst


def body():
    exe, work = sys.argv[1], sys.argv[2]
    failures = []

    def run(name, text, mesh_from):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh = open(mesh_from).read()
        if name.startswith("slab"):  # the whole slab conducts (material 2)
            mesh = re.sub(r"^( *[0-9]+ +308 +)1 ", r"\g<1>2 ", mesh, flags=re.M)
        open(os.path.join(rundir, "pre_geom"), "w").write(mesh)
        return rundir, qvlib.run(exe, rundir, text)

    # ---- the surface-current bar
    bar_text = open(case_file("sources_surface_current_bar", "input")).read()
    bar_mesh = case_file("sources_surface_current_bar", "pre_geom")
    steps_line = "3 0.0 1.0e-3 1 0 0 0 0 0 0\n"
    time_line = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
                 "1 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    conv = "1.0e-6 1.0 1.2 10 0 0 0 0 0\n"
    conv_new = "1.0e-12 1.0 1.2 10 0 %r 0 0 0\n"
    bar_text = set_switches(bar_text, "* MESH * CURRENT", "0 1 1 0 0 0 0 0 0 0 0 0")
    _, elements = read_mesh(bar_mesh)
    bar = sorted(n for n, (m, _) in elements.items() if m == 2)

    def bar_order1(theta):
        t = amplitude(transient(bar_text, steps_line, time_line, conv, conv_new, theta), "1.0")
        rundir, _ = run("bar_theta%g" % theta, t, bar_mesh)
        return rundir, current_rows(os.path.join(rundir, "current1"))

    bar_dir, J1 = bar_order1(0.5)
    ac_dir, _ = run("bar_ac", amplitude(ac(bar_text, steps_line, time_line), "1.0"), bar_mesh)
    Jac = current_rows(os.path.join(ac_dir, "current"))
    scale = I / AREA
    want = [(W / W_STEP) * scale, 0.0]
    if len(J1) != 2 or len(Jac) != 2:
        failures.append("bar: %d phases of order 1, %d AC phases" % (len(J1), len(Jac)))
    else:
        worst = 0.0
        for k, rows in enumerate(J1):
            if sorted(rows) != bar:
                failures.append("bar: order 1 at phase %d has the elements %s" % (k, sorted(rows)[:5]))
            for e, J in rows.items():
                worst = max(worst, abs(J[2] - want[k]), abs(J[0]), abs(J[1]))
        print("bar: order 1 of J against (w/w') I/A at 0 and 90 degrees: largest difference %.3e A/m^2 (I/A %.6e, "
              "w/w' %.6f)" % (worst, scale, W / W_STEP))
        if worst > 1e-6 * scale:
            failures.append("bar: order 1 of J differs from the charge balance by %.3e A/m^2" % worst)
        d = worst_difference(J1, Jac)
        print("bar: order 1 of J against the AC run: largest difference %.3e A/m^2 (%.3f %%)" % (d, 100 * d / scale))
        if d > 5e-3 * scale:
            failures.append("bar: order 1 of J differs from the AC run by %.3f %%" % (100 * d / scale))
    # THETA 1: backward differences, off by the phase w dt/2 of their rule.
    _, J1b = bar_order1(1.0)
    d = worst_difference(J1b, Jac) if len(J1b) == 2 else float("inf")
    print("bar, THETA 1: order 1 of J against the AC run: largest difference %.3f %% (w dt/2 = %.3f rad)"
          % (100 * d / scale, W * DT / 2))
    if not (d > 0.5 * math.sin(W * DT / 2) * scale):
        failures.append("bar, THETA 1: order 1 of J is %.3f %% off the AC run, not the backward rule's phase"
                        % (100 * d / scale))

    # ---- the slab under the given surface value
    slab_text = open(case_file("sources_magnetic_potential_surface", "input")).read()
    slab_mesh = case_file("sources_magnetic_potential_surface", "pre_geom")
    slab_text = qvlib.with_card(slab_text, "* NO_MAT_IDS", "2 0 0")
    slab_text = qvlib.swap(slab_text, "\n1 0 0 0 1 0 0 0 0 0\n", "\n1 0 0 0 1 0 0 0 0 0\n2 0 0 6.3e4 1 0 0 0 0 0\n")
    slab_text = set_switches(slab_text, "* MESH * CURRENT", "0 1 1 0 0 0 0 0 0 0 0 0")
    s_steps = "1 0.0 1.0 1 0 0 0 0 0 0\n"
    s_time = ("* TIME_ID * OPTION *\n1 0\n*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n"
              "1.0e-6 0 0 0 0 0 0\n*  TEXP   *   TCYCLE  *    PHASE   *\n0 0 0\n")
    s_conv = "1.0e-6 1.0 1.2 10 0 0 0 0 0\n"
    G = "2.0e-6"
    slab_dir, _ = run("slab_harmonics", amplitude(transient(slab_text, s_steps, s_time, s_conv, conv_new), G), slab_mesh)
    slab_ac_dir, _ = run("slab_ac", amplitude(ac(slab_text, s_steps, s_time), G), slab_mesh)
    for quantity, name in (("J", "current"), ("B", "magnetic")):
        got = current_rows(os.path.join(slab_dir, name + "1"))
        want_rows = current_rows(os.path.join(slab_ac_dir, name))
        top = max([abs(v) for s in want_rows for r in s.values() for v in r[:3]] + [0.0])
        if len(got) != 2 or len(want_rows) != 2 or top == 0.0:
            failures.append("slab: %d phases of %s in order 1, %d AC phases (largest %g)"
                            % (len(got), quantity, len(want_rows), top))
            continue
        d = worst_difference(got, want_rows)
        print("slab: order 1 of %s against the AC run: largest difference %.3e (%.3f %% of %.3e)"
              % (quantity, d, 100 * d / top, top))
        if d > 5e-3 * top:
            failures.append("slab: order 1 of %s differs from the AC run by %.3f %%" % (quantity, 100 * d / top))
    # The one-cycle Joule loss of order 1 against the AC run's.
    avg = set_switches(slab_text, "* MESH * CURRENT", "0 0 0 0 0 0 0 1 0 0 0 0")
    avg = qvlib.with_card(avg, "*  Q_AVERAGE * HEAT", "1 1 0 0")
    _, doc = run("slab_spectra", amplitude(transient(avg, s_steps, s_time, s_conv, conv_new, average=1), G), slab_mesh)
    _, ac_doc = run("slab_ac_average", amplitude(ac(avg, s_steps, s_time, average=1), G), slab_mesh)
    q = doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
    q_ac = ac_doc.get("HEAT", {}).get("JOULE", {}).get("TOTAL")
    print("slab: one-cycle Joule loss of order 1 %s, AC %s" % (q and q[0], q_ac))
    if not q or not q_ac or not q_ac[0] > 0.0 or abs(q[0] - q_ac[0]) > 1e-3 * q_ac[0]:
        failures.append("slab: the one-cycle Joule loss of order 1 %s is not the AC run's %s" % (q and q[0], q_ac))
    if failures:
        qvlib.fail("; ".join(failures))
    print("harmonics of surface currents and given surface values: passed")


if __name__ == "__main__":
    qvlib.main(body)
