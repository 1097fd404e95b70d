"""Period-averaged Joule heat of a transient run (AVERAGE 1) written into the
one result file of the CADAS (POST_DATA_FILE 6, "post.cad") and HyperView
(9, "post.hwascii") formats. The run is the slab of ../average_slab_heat: a
conducting slab (d = 10 mm, sigma = 1e6 S/m, d/delta = 0.5) in a uniform
field H0 sin(wt) parallel to its faces, two periods stored, averaged over
each period. Both files hold one averaged period (CADAS: one step), and its
element heat is that of the native heat file (POST_DATA_FILE 2) of the same
run to the 6 digits the files keep; the heat of the period per face area
(JSON HEAT JOULE TOTAL) meets the one-dimensional skin-effect value
(H0^2 / (sigma delta)) (sinh r - sin r) / (cosh r + cos r) within 2 % in
every format."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, D, AIR, CELLS, R = 1.0e6, 0.01, 0.005, 20, 0.5
STEPS = 40


def native_heat(path):
    steps, rows = [], None
    for line in open(path):
        s = line.split()
        if line.startswith("STEP"):
            rows = {}
            steps.append(rows)
        elif line.startswith("EVAL"):
            continue
        elif rows is not None and len(s) >= 2 and s[0].isdigit() and s[0] != "-1":
            rows[int(s[0])] = float(s[1])
    return steps


def cadas_heat(path):
    steps, on = [], False
    for line in open(path):
        s = line.split()
        if len(s) == 5 and s[2] == "0" and s[3] == "2":
            steps.append({})
            on = False
        elif s and s[0][0].isalpha():
            on = s[0] == "HEAT-DEN"
        elif s == ["!"]:
            on = False
        elif on:
            for k in range(0, len(s), 2):
                steps[-1][int(s[k])] = float(s[k + 1])
    return steps


def hyperview_heat(path):
    steps, rows = [], None
    for line in open(path):
        s = line.split()
        if line.startswith("$TIME"):
            rows = {}
            steps.append(rows)
        elif line.startswith("$"):
            rows = None if line.startswith("$RESULT_TYPE") and "Q" not in line.upper() else rows
        elif rows is not None and len(s) >= 2 and s[0].isdigit():
            rows[int(s[0])] = float(s[1])
    return steps


def body():
    exe, work = sys.argv[1], sys.argv[2]
    h = D / CELLS
    xs = [-D / 2 - AIR, -D / 2 - AIR / 2] + [-D / 2 + h * i for i in range(CELLS + 1)] + [D / 2 + AIR / 2, D / 2 + AIR]
    mesh = os.path.join(work, "slab.bdf")
    qvlib.layered_bdf(mesh, xs, [2, 2] + [1] * CELLS + [2, 2], h)
    unif = qvlib.unif(0.0, 0.0, qvlib.MU0).replace(" 0\n", " 1\n")
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0)],
                                 source=qvlib.coil_source([unif], potential=1), magnetic=0, energy=0,
                                 iccg_conv=1.0e-10, bn0_planes=[(0, 1, 0, 0), (0, 1, 0, h)],
                                 ht0_planes=[(0, 0, 1, 0), (0, 0, 1, h), (1, 0, 0, -D / 2 - AIR), (1, 0, 0, D / 2 + AIR)])
    static = static.replace("1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA, 1)
    delta = D / R
    f = 2.0 / (qvlib.MU0 * SIGMA * delta ** 2) / (2 * math.pi)
    analytic = 1.0 / (SIGMA * delta) * (math.sinh(R) - math.sin(R)) / (math.cosh(R) + math.cos(R))
    text = qvlib.sine_transient_input(static, f, STEPS, 2, 1)
    files = {}
    for code, name, reader in ((2, "heat", native_heat), (6, "post.cad", cadas_heat), (9, "post.hwascii", hyperview_heat)):
        rundir = os.path.join(work, "format%d" % code)
        t = qvlib.swap(text, "POST_FFT *\n2 1 0 0 1 ", "POST_FFT *\n%d 1 0 0 1 " % code)
        doc = qvlib.run(exe, rundir, t, mesh)
        P = doc["HEAT"]["JOULE"]["TOTAL"][0] / (h * h)
        err = abs(P - analytic) / analytic
        print("POST_DATA_FILE %d: period average %.6e W/m2, analytic %.6e W/m2 (%.3f %%)" % (code, P, analytic, 100 * err))
        if err > 0.02:
            qvlib.fail("POST_DATA_FILE %d: the period average is %.3f %% off" % (code, 100 * err))
        files[code] = reader(os.path.join(rundir, name))
        if code == 9:
            # The second value of a row is the element's heat Q V: summed, the
            # period's heat.
            qv = sum(float(l.split()[2]) for l in open(os.path.join(rundir, name))
                     if len(l.split()) == 3 and l.split()[0].isdigit())
            total = doc["HEAT"]["JOULE"]["TOTAL"][0]
            print("post.hwascii: sum of Q V %.6e W, the period's heat %.6e W" % (qv, total))
            if abs(qv - total) > 1e-6 * total:
                qvlib.fail("post.hwascii: the element heats sum to %.6e W, not %.6e W" % (qv, total))
        if len(files[code]) != 1 or not files[code][0]:
            qvlib.fail("POST_DATA_FILE %d: %s holds %d averaged periods, one expected" % (code, name, len(files[code])))
    ref = files[2][0]
    top = max(abs(v) for v in ref.values())
    for code in (6, 9):
        got = files[code][0]
        if set(got) != set(ref):
            qvlib.fail("POST_DATA_FILE %d: %d elements, the native heat file %d" % (code, len(got), len(ref)))
        worst = max(abs(got[e] - ref[e]) for e in ref)
        print("POST_DATA_FILE %d: %d element heats, largest difference from the native file %.2e of %.2e"
              % (code, len(got), worst, top))
        if worst > 1e-5 * top:
            qvlib.fail("POST_DATA_FILE %d: the element heat differs by %.3e" % (code, worst))
    print("period heat in post.cad and post.hwascii: passed")


qvlib.main(body)
