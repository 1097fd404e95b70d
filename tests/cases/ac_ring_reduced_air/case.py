"""A closed conducting ring r1 < r < r2, 0 < z < t (sigma 1e5 S/m, mu_r 1) in
the uniform axial AC field of a UNIF source (peak B0 = 0.01 T, 50 Hz), air
around it. The ring is thin against the skin depth and its own inductance is
small against its resistance (omega L / R below 1 %), so its current is that
of the applied field alone: E = -j omega B0 r / 2 round the axis and the
one-cycle average loss is P = pi sigma omega^2 B0^2 t (r2^4 - r1^4) / 16.
- The air a reduced-potential region whose edge unknowns stay (POTENTIAL 0):
  the loss must come within 3 % of P.
- POTENTIAL 1, the air of the hole (the cylinder r < r1 of the ring's
  height) in the total-potential region and the rest reduced: within 3 %.
- POTENTIAL 1 and 3 with all the air reduced: the single-valued scalar
  potential of the air cannot circulate round the ring's current, so the
  run must stop in pre-processing, before any element matrix is written,
  with status 1 and a message naming the ring's material. So must the half
  model x >= 0 of the ring with a Bn = 0 plane at x = 0, where the ring's
  current crosses into its image."""
import math
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SIGMA, B0, F = 1.0e5, 0.01, 50.0
R1, R2, T = 0.06, 0.1, 0.02
H = 0.01
TOL = 0.03
MESSAGE = ("**** Material 1 (element %d): this conductor's eddy current runs round a loop that the "
           "reduced-potential region 1 links")


def control(potential, hole_region, bn0_planes=()):
    static = qvlib.control_input(materials=[(1, 0, 0, 1.0), (2, 1, 0, 1.0), (3, hole_region, 0, 1.0)],
                                 source=qvlib.coil_source([qvlib.unif(0.0, 0.0, B0)], potential=1),
                                 magnetic=0, energy=0, bn0_planes=bn0_planes)
    static = qvlib.swap(static, "1 0 0 0 1 0 0 0 0 0\n", "1 0 0 %r 1 0 0 0 0 0\n" % SIGMA)
    static = qvlib.swap(static, "FIXED_COORDINATE *\n0 0 0 0\n", "FIXED_COORDINATE *\n%d 0 0 0\n" % potential)
    return qvlib.ac_input(static, F)


def refused(exe, rundir, text, mesh):
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "input"), "w") as f:
        f.write(text)
    subprocess.run(["cp", mesh, os.path.join(rundir, "pre_geom.bdf")], check=True)
    r = subprocess.run([exe, "-d", rundir + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    head = MESSAGE.split("(element")[0]
    tail = MESSAGE.split("%d)")[1]
    if r.returncode != 1 or head not in r.stderr or tail not in r.stderr or "Job stops." not in r.stderr:
        qvlib.fail("%s: status %d, stderr %s" % (os.path.basename(rundir), r.returncode, r.stderr[-800:]))
    if os.path.exists(os.path.join(rundir, "element_h_matrices")):
        qvlib.fail("%s: element matrices were written before the refusal" % os.path.basename(rundir))
    print("%s: refused with status 1: %s" % (os.path.basename(rundir), r.stderr.strip().splitlines()[0][:160]))


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    w = 2 * math.pi * F
    expected = math.pi * SIGMA * w * w * B0 * B0 * T * (R2 ** 4 - R1 ** 4) / 16
    mesh = os.path.join(work, "ring.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "ring.geo"), mesh, h=H, r1=R1, r2=R2, t=T)
    failures = []
    for name, potential, hole in (("reduced_air_edges", 0, 1), ("hole_total_air", 1, 0)):
        rundir = os.path.join(work, name)
        qvlib.run(exe, rundir, control(potential, hole), mesh)
        P = qvlib.ac_joule_loss(rundir)["TOTAL"][0]
        err = abs(P - expected) / expected
        print("%s (POTENTIAL %d): unknowns %s, loss %.6e W, low-frequency ring %.6e W, error %.2f %%"
              % (name, potential, qvlib.unknowns(rundir), P, expected, 100 * err))
        if err > TOL:
            failures.append("%s: loss %.2f %% off (tolerance %.0f %%)" % (name, 100 * err, 100 * TOL))
    for potential in (1, 3):
        refused(exe, os.path.join(work, "reduced_air_potential%d" % potential), control(potential, 1), mesh)
    half = os.path.join(work, "half_ring.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "ring.geo"), half, h=H, r1=R1, r2=R2, t=T, part=2)
    refused(exe, os.path.join(work, "half_ring_bn0"), control(1, 1, bn0_planes=[(1, 0, 0, 0)]), half)
    if failures:
        qvlib.fail("; ".join(failures))
    print("ring in reduced air: passed")


qvlib.main(body)
