"""The direct-current form (POTENTIAL 4) in an AC run with TEMP_DEPEND: the
conductors take the conductivity of their table at their given temperatures,
sigma(T) = 5e5 + 1e4 (T - 20) S/m (rows at 20 and 120). The meshes and field
of ../ac_direct_current_form (50 Hz, uniform coil field of peak B0):
- the square plate at 95 (sigma 1.25e6 S/m) against the run with that
  constant conductivity (the same model, 1e-9) and against the torsion-constant
  loss sigma t a^4 (0.140577 / 4) (w B0)^2 / 2 (1 %);
- the ring at 45 and, as a second material, at 120 on the half of its width
  outside r = (r1 + r2) / 2: against the run with the two constant
  conductivities (1e-9); the ring's loss is local (no potential), so each half
  also meets pi sigma w^2 B0^2 t (r_out^4 - r_in^4) / 16 (1 %)."""
import math
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

dc = qvlib.sibling_case("direct_current_ring_loss", "ring_loss")
ac_form = qvlib.sibling_case("ac_direct_current_form", "ac_form")

TABLE = "* NO_SIGMA_DEPENDENT_CURVES *\n1\n* CURVE_ID * NO_DATA * TYPE *\n3 2 0\n20 5e5\n120 1.5e6\n"
HEADER = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n"


def sigma_of(T):
    return 5e5 + 1e4 * (T - 20.0)


def temperatures(by_material):
    """Material data at t = -1 and 1, mean T at t = 0."""
    ids = " ".join(str(m) for m in by_material)
    rows = ["%r %s" % (t, " ".join(repr(T + 10.0 * t) for T in by_material.values())) for t in (-1.0, 1.0)]
    return HEADER + "2 1 %d 0 0 0\n%s\n%s\n" % (len(by_material), ids, "\n".join(rows) + "\n")


def with_conductors(text, conductors, tabled):
    """Material 1 and the further conductors: their constant conductivity, or the table."""
    lines = []
    for mid, T in conductors.items():
        lines.append("%d 0 0 1.0 1 0 0 0 3 0" % mid if tabled else "%d 0 0 %r 1 0 0 0 0 0" % (mid, sigma_of(T)))
    text = qvlib.swap(text, "1 0 0 %r 1 0 0 0 0 0\n" % dc.SIGMA, "\n".join(lines) + "\n")
    if len(conductors) > 1:
        head, rest = text.split("* NO_MAT_IDS", 1)
        card, rest = rest.split("\n", 1)
        count, rest = rest.split("\n", 1)
        v = count.split()
        v[0] = str(int(v[0]) + len(conductors) - 1)
        text = head + "* NO_MAT_IDS" + card + "\n" + " ".join(v) + "\n" + rest
    if tabled:
        head, rest = text.split("* STEADY_CURRENT *\n", 1)
        card, rest = rest.split("\n", 1)
        v = card.split()
        v[6] = "1"
        text = head + "* STEADY_CURRENT *\n" + " ".join(v) + "\n" + rest + TABLE
    return text


def body():
    exe, work = sys.argv[1], sys.argv[2]
    w = 2 * math.pi * dc.FREQ
    failures = []

    def close(what, got, want, tol):
        err = abs(got - want) / abs(want)
        print("%s: %.10e against %.10e, relative difference %.2e" % (what, got, want, err))
        if not err <= tol:
            failures.append("%s: %.2e off" % (what, err))

    def losses(name, mesh, conductors, tabled):
        rundir = os.path.join(work, name)
        os.makedirs(rundir, exist_ok=True)
        mesh(os.path.join(rundir, "pre_geom"))
        if tabled:
            with open(os.path.join(rundir, "temperature.dat"), "w") as f:
                f.write(temperatures(conductors))
        qvlib.run(exe, rundir, with_conductors(ac_form.ac_dc_input(), conductors, tabled))
        return qvlib.ac_joule_loss(rundir)

    a = 0.04
    plate = lambda p: dc.plate_mesh(p, a, 16)
    got = losses("plate", plate, {1: 95.0}, True)["TOTAL"][0]
    want = losses("plate_constant", plate, {1: 95.0}, False)["TOTAL"][0]
    close("plate at 95: loss against the constant conductivity", got, want, 1e-9)
    close("plate at 95: loss against the analytic value", got,
          sigma_of(95.0) * dc.T * a ** 4 * 0.140577 / 4 * (w * dc.B0) ** 2 / 2, 0.01)

    # The ring: its outer half (elements whose centre lies outside the mid
    # radius) of material 3.
    rm = (dc.R1 + dc.R2) / 2

    def ring(path):
        dc.ring_mesh(path)
        lines = open(path).read().split("\n")
        grid, k = {}, 2
        while lines[k].strip() != "-1":
            v = lines[k]
            grid[int(v[:12])] = (float(v[12:28]), float(v[28:44]))
            k += 1
        k += 2
        while lines[k].strip() != "-1":
            head, tail = lines[k], lines[k + 1]
            ids = [int(head[i:i + 12]) for i in range(36, len(head), 12)] + \
                [int(tail[i:i + 12]) for i in range(0, len(tail), 12)]
            x = sum(grid[n][0] for n in ids) / 8
            y = sum(grid[n][1] for n in ids) / 8
            if int(head[24:36]) == 1 and math.hypot(x, y) > rm:
                lines[k] = head[:24] + "%12d" % 3 + head[36:]
            k += 2
        open(path, "w").write("\n".join(lines))

    temps = {1: 45.0, 3: 120.0}
    got = losses("ring", ring, temps, True)
    want = losses("ring_constant", ring, temps, False)
    close("ring at 45 and 120: loss against the constant conductivities", got["TOTAL"][0], want["TOTAL"][0], 1e-9)
    exact = sum(math.pi * sigma_of(T) * w * w * dc.B0 ** 2 * dc.T * (r2 ** 4 - r1 ** 4) / 16
                for T, r1, r2 in ((45.0, dc.R1, rm), (120.0, rm, dc.R2)))
    close("ring at 45 and 120: loss against the analytic value", got["TOTAL"][0], exact, 0.01)
    if failures:
        qvlib.fail("; ".join(failures))
    print("AC direct-current form with temperatures: passed")


if __name__ == "__main__":
    qvlib.main(body)
