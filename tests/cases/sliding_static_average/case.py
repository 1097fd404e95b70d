"""Period averages (AVERAGE 1) of a static sliding-surface run: the iron
loss of a turning rotor.

The static sector of ../sliding_surface_fft (a stator coil beside iron on
both sides of the sliding face; the rotor turns one grid step per step, so
its N steps are one period of the field) with loss coefficients on the iron
(MASS_DENSITY, Ke, Kh) and the Bmax method of the iron loss (FREQUENCY f,
the square laws): each element's loss per unit mass is
f^2 Ke (A_x^2 + A_y^2) (eddy) and f Kh (A_x^2 + A_y^2 + A_z^2) (hysteresis),
A the half range (max - min) / 2 of each component of its flux density over
the period and 0 (the method's extremes start from 0), in the frame of its
own mesh (a rotor element sees the stator's
field travel past it).

Reference: the conforming sector (no sliding face) solved afresh at each of
the N rotor positions; each element's N values (a rotor element's taken
where the rotor has carried it and turned back into the rotor's frame) give
A and the law's loss. Every iron element of both meshes must carry that
loss (1e-6 of the largest); the rotor's elements must carry some (their
field changes as the stator's field travels past them). A run that kept
the first record's potentials on the face's moving edges would give the
rotor's elements along the face another field.

The demagnetization in such averages (MAGNETIZATION 2): see
../sliding_static_demagnetization."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib

fft = qvlib.sibling_case("sliding_surface_fft", "sliding_surface_fft_case")
base, N = fft.base, fft.N
MASS_DENSITY, KE, KH, FREQ = 7650.0, 1.0e-4, 0.02, 1.0 / fft.N


def loss_text(text):
    count = int(text.split("* NO_MAT_IDS * EXTEND_TOTAL * NO_SMAT_IDS\n")[1].split()[0])
    text = qvlib.swap(text, "\n%d 0 0 0 100 0 0 0 0 0\n" % base.IRON,
                      "\n%d 0 0 0 100 0 0 1 0 0\n* COORD_ID *   MASS_DENSITY  *  Ke   *  Kh  *\n0 %r %r %r\n"
                      % (base.IRON, MASS_DENSITY, KE, KH))
    head = "* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n"
    start = text.index(head) + len(head)
    end = text.index("\n", start) + 1
    text = text[:start] + "0 0 0 1\n* FREQUENCY * ALPHA * BETA * GAMMA *\n%r 0 0 0\n" % FREQ + text[end:]
    del count
    return text


def average_text():
    text = qvlib.swap(fft.fft_text(), "POST_FFT *\n2 1 0 0 0 1 0 0 0 1\n" + fft.FFT_CARDS,
                      "POST_FFT *\n2 1 0 0 1 1 0 0 0 0\n")
    text = qvlib.with_card(text, "* MESH * CURRENT", "0 0 0 0 0 0 0 0 0 1 0 0")
    return loss_text(text)


def loss_rows(path):
    """{element: loss per unit mass (eddy, hysteresis)} of the iron-loss file."""
    rows, on = {}, False
    for line in open(path):
        if line.startswith("EVAL"):
            on = True
            continue
        if line.strip() == "-1" or line[:4] in ("STRE", "STEP"):
            on = False
            continue
        v = line.split()
        if on and len(v) == 7 and v[0].isdigit():
            rows[int(v[0])] = (float(v[1]), float(v[3]))
    return rows


def positions(rundir):
    """{element: centre} from the magnetic file of a run of the same mesh."""
    out = {}
    for line in open(os.path.join(rundir, "magnetic0")):
        v = line.replace(",", " ").split()
        if len(v) >= 8 and v[0].isdigit():
            out[int(v[0])] = tuple(round(float(u), 6) + 0.0 for u in v[2:5])
    return out


def law(series):
    A = [(max([0.0] + [b[c] for b in series]) - min([0.0] + [b[c] for b in series])) / 2.0 for c in range(3)]
    return (FREQ ** 2 * KE * (A[0] ** 2 + A[1] ** 2), FREQ * KH * (A[0] ** 2 + A[1] ** 2 + A[2] ** 2))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    rundir = os.path.join(work, "average")
    base.mesh_dir(rundir, fft.material(0.0), True)
    qvlib.run(exe, rundir, average_text())
    got = loss_rows(os.path.join(rundir, "iron_loss"))
    # The element centres (the harmonics' files of the same mesh).
    where_dir = os.path.join(work, "centres")
    base.mesh_dir(where_dir, fft.material(0.0), True)
    qvlib.run(exe, where_dir, fft.fft_text())
    centres = positions(where_dir)
    conforming = [fft.conforming_rows(exe, work, k) for k in range(N)]
    rotor = set(fft.rotor_elements(where_dir)) if hasattr(fft, "rotor_elements") else None
    worst, largest, rotor_largest = 0.0, 0.0, 0.0
    for e, (eddy, hyst) in got.items():
        p = centres[e]
        in_rotor = (p[0] ** 2 + p[1] ** 2) ** 0.5 < 0.5 if rotor is None else e in rotor
        want = law(fft.series_of(p, in_rotor, conforming))
        largest = max(largest, *want)
        if in_rotor:
            rotor_largest = max(rotor_largest, *want)
        worst = max(worst, abs(eddy - want[0]), abs(hyst - want[1]))
    print("iron loss of %d iron elements against the conforming sector's extremes: largest %.6e W/kg, rotor's "
          "largest %.6e W/kg, largest difference %.3e W/kg" % (len(got), largest, rotor_largest, worst))
    if not got or largest == 0.0 or rotor_largest == 0.0 or worst > 1e-6 * largest:
        qvlib.fail("the period-average iron loss differs from the conforming sector's by %.3e W/kg (largest %.3e)"
                   % (worst, largest))
    doc = json.load(open(os.path.join(rundir, "output.json")))
    print("IRON_LOSS of output.json: %s" % {k: v for k, v in doc.get("IRON_LOSS", {}).items() if k != "LOSS"})
    print("static sliding period averages: passed")


if __name__ == "__main__":
    qvlib.main(body)
