"""Temperatures given in the result-file format (FORMAT 1 of
"temperature.dat": STEP blocks with the time, EVAL blocks of id and value)
give the run that the same temperatures give as the id list and rows
(FORMAT 0). The model is the plate of steady_current_temperature, whose
conductivity follows sigma(T) = 5e5 + 1e4 (T - 20) S/m, over three static
steps at t = 1, 2, 3 s with temperatures given at t = 1 and 3 s:

(a) material data (TYPE 1): the step losses of FORMAT 1 equal those of
    FORMAT 0 (1e-12) and follow the conductivities at 20, 70, 120 degrees,
    1 : 2 : 3 within the low-speed law (1.5 %);
(b) element data (TYPE 0), one temperature per plate element that varies
    along the plate, the EVAL records in an order other than the elements':
    FORMAT 1 equals FORMAT 0 with the ids in element order (1e-12); element
    data of one temperature everywhere equal the material data of (a);
(c) a file whose EVAL blocks do not fit the card (a block short of NO_DATA
    records, ids in another order at the second time, fewer STEP blocks
    than NO_STEPS) stops the run with a message naming the file.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

plate = qvlib.sibling_case("steady_current_temperature", "steady_current_temperature")
brake = plate.brake
HEADER = plate.TEMPERATURE_HEADER
LAYERS, V = 40, 0.5


def plate_elements(pre_geom):
    """Numbers of the plate's hexahedra (material 2) of the native mesh."""
    out = []
    for line in open(pre_geom):
        f = [line[i:i + 12] for i in range(0, len(line.rstrip("\n")), 12)]
        if len(f) == 8 and f[1].strip() == "308" and f[2].strip() == "2":
            out.append(int(f[0]))
    return out


def rows_text(ids, rows):
    """FORMAT 0: the id list (10 a line) and one row per time (11 values on
    the first line, 10 on every further one)."""
    def lines(values, first):
        out, k = [], 0
        while k < len(values):
            n = first if not out else 10
            out.append(" ".join(values[k:k + n]))
            k += n
        return "\n".join(out) + "\n"
    text = lines(["%d" % i for i in ids], 10)
    for t, temps in rows:
        text += lines(["%r" % t] + ["%r" % temps[i] for i in ids], 11)
    return text


def result_text(ids, rows, order=None):
    """FORMAT 1: a STEP block per time, its EVAL block in the given order."""
    text = ""
    for s, (t, temps) in enumerate(rows):
        text += "STEP    (2I5,E11.0)\n%5d%5d %16.8e\n" % (s + 1, 1, t)
        text += "EVAL   1(I8,6E16.0)\n"
        text += "".join("%8d%16.8e\n" % (i, temps[i]) for i in (order or ids))
        text += "      -1\n"
    return text


def run(exe, work, name, dat):
    """Step losses of the three-step run with the given temperature.dat
    (a function of the plate's element numbers)."""
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS)
    ids = plate_elements(os.path.join(rundir, "pre_geom"))
    with open(os.path.join(rundir, "temperature.dat"), "w") as f:
        f.write(dat(ids))
    doc = qvlib.run(exe, rundir, plate.brake_input(V, LAYERS, None, 3))
    losses = list(doc["HEAT"]["JOULE"]["TOTAL"])
    if len(losses) != 3:
        qvlib.fail("%s: %d step losses for three steps" % (name, len(losses)))
    return losses, rundir


def refused(exe, work, name, dat, message):
    rundir = os.path.join(work, name)
    os.makedirs(rundir, exist_ok=True)
    brake.write_mesh(os.path.join(rundir, "pre_geom"), LAYERS)
    ids = plate_elements(os.path.join(rundir, "pre_geom"))
    with open(os.path.join(rundir, "temperature.dat"), "w") as f:
        f.write(dat(ids))
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(plate.brake_input(V, LAYERS, None, 3))
    import subprocess
    r = subprocess.run([exe, "-d", rundir + "/"], capture_output=True, text=True, timeout=600)
    if r.returncode == 0 or message not in r.stderr:
        qvlib.fail("%s: status %d, stderr %r lacks %r" % (name, r.returncode, r.stderr[-400:], message))
    print("%s: stopped: %s" % (name, message))


def same(what, a, b, tol=1e-12):
    worst = max(abs(x - y) / max(abs(x), abs(y)) for x, y in zip(a, b))
    print("%s: losses %s / %s, largest relative difference %.2e" % (what, a, b, worst))
    if worst > tol:
        qvlib.fail("%s: the losses differ by %.2e" % (what, worst))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    # (a) material data
    mat0, _ = run(exe, work, "material_rows", lambda ids: HEADER + "2 1 1 0 0 0\n2\n1.0 20.0\n3.0 120.0\n")
    mat1, rundir = run(exe, work, "material_result", lambda ids: HEADER + "2 1 1 0 1 0\n" + result_text(
        [2], [(1.0, {2: 20.0}), (3.0, {2: 120.0})]))
    same("material data, FORMAT 1 against FORMAT 0", mat0, mat1)
    check = open(os.path.join(rundir, "check")).read()
    if "TIME     3.00000000e+00\n" not in check or "2   1.20000000e+02\n" not in check:
        qvlib.fail("REDIRECT 0 does not echo the times and values to the check file")
    for k, loss in enumerate(mat1):
        law = plate.sigma_of(20.0 + 50.0 * k) * V * V
        print("step %d: loss / sigma(T) v^2 = %.6e" % (k + 1, loss / law))
    if abs(mat1[2] / mat1[0] / 3.0 - 1.0) > 0.015 or abs(mat1[1] / mat1[0] / 2.0 - 1.0) > 0.015:
        qvlib.fail("the step losses do not follow the conductivities 1 : 2 : 3")

    # (b) element data
    def varying(ids):
        first = {e: 20.0 + 40.0 * k / len(ids) for k, e in enumerate(ids)}
        last = {e: 120.0 - 30.0 * k / len(ids) for k, e in enumerate(ids)}
        return [(1.0, first), (3.0, last)]

    def shuffled(ids):
        return ids[1::2][::-1] + ids[0::2]

    el0, _ = run(exe, work, "element_rows", lambda ids: HEADER + "2 0 %d 0 0 0\n" % len(ids) +
                 rows_text(ids, varying(ids)))
    el1, _ = run(exe, work, "element_result", lambda ids: HEADER + "2 0 %d 0 1 1\n" % len(ids) +
                 result_text(ids, varying(ids), shuffled(ids)))
    same("element data varying along the plate, FORMAT 1 against FORMAT 0", el0, el1)
    if abs(el0[0] / mat0[0] - 1.0) < 1e-3:
        qvlib.fail("the varying element temperatures give the loss of the uniform ones")

    def uniform(ids):
        return [(1.0, {e: 20.0 for e in ids}), (3.0, {e: 120.0 for e in ids})]

    eu1, _ = run(exe, work, "element_uniform", lambda ids: HEADER + "2 0 %d 0 1 1\n" % len(ids) +
                 result_text(ids, uniform(ids), shuffled(ids)))
    same("element data of one temperature, FORMAT 1 against material data", mat0, eu1, 1e-9)

    # (c) files that do not fit the card
    def short(ids):
        return HEADER + "2 0 %d 0 1 1\n" % len(ids) + result_text(ids[:-1], uniform(ids))
    refused(exe, work, "short_block", short, "EVAL block of STEP block 1 of file temperature.dat has")

    def reordered(ids):
        return (HEADER + "2 0 %d 0 1 1\n" % len(ids) + result_text(ids, uniform(ids)[:1]) +
                result_text(ids, uniform(ids)[1:], shuffled(ids)).replace("    1    1", "    2    1"))
    refused(exe, work, "other_order", reordered, "every time gives the ids in one order")
    refused(exe, work, "few_steps", lambda ids: HEADER + "2 1 1 0 1 0\n" + result_text([2], [(1.0, {2: 20.0})]),
            "has 1 STEP blocks; NO_STEPS is 2")
    print("temperatures in the result-file format: passed")


if __name__ == "__main__":
    qvlib.main(body)
