"""A mechanical system whose position moves the mover of ../sliding_mover_body
along x (its rotor motion; MOTION_TYPE 1, the nodal force on the mover's
elements along the face) and drives a second motion, listed last, that no
rotor mesh has: it moves nothing, so the body takes the mover's force along
x alone, per unit of its own position. Shifting along z, the body keeps its
mass and its force; turning about z, it counts per degree (the force times
180/pi) and its MASS is a moment of inertia per degree (given as the
mover's mass times (180/pi)^2, the mover moves as under a body of its own).

Free from rest in static steps (explicit and iterated coupling): every
step's force is the one-way body's times that factor, and the path
(position and speed) is the one-way body's (that body's kinetic energy is
the work of the force curve: ../sliding_mover_body), to the printed digits.
The same for a body pushed by the nodal force of its MAT_IDS materials
(the magnets of ../sliding_mover_region_body, off the faces; MOTION_TYPE
0), whose materials lie in the mover.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import qvlib  # noqa: E402

mover = qvlib.sibling_case("sliding_mover_body", "sliding_mover_body_case")
region = qvlib.sibling_case("sliding_mover_region_body", "sliding_mover_region_body_case")
STEPS, END = 40, 0.8
H = END / STEPS

# idle motion card | force per unit of the body's position | MASS factor.
IDLE = [
    ("2 0 0 2 0 0", 1.0, 1.0),
    ("2 0 0 0 2 0", 180.0 / math.pi, (180.0 / math.pi) ** 2),
]
# The body's force | its control input (POSITION_ERROR, MASS) | the run.
BODIES = [
    ("rotor force (MOTION_TYPE 1)", lambda error, mass: mover.mover_input(STEPS, H, mover.body(error, mass=mass)),
     mover.run, (0.0, 1e-9)),
    ("magnets' force (MOTION_TYPE 0)",
     lambda error, mass: region.control(STEPS, H, region.region_body(error, mass=mass), False),
     lambda exe, rundir, text: region.run(exe, rundir, text, False), (0.0,)),
]


def body():
    exe, work = sys.argv[1], sys.argv[2]
    for k, (kind, control, run, errors) in enumerate(BODIES):
        for position_error in errors:
            def rows_of(name, text):
                rundir = os.path.join(work, "%d_%g_%s" % (k, position_error, name))
                run(exe, rundir, text)
                return qvlib.motion_rows(rundir)

            one = rows_of("one_way", control(position_error, mover.MASS))
            for idle, per_unit, mass in IDLE:
                text = control(position_error, mover.MASS * mass)
                text = qvlib.swap(qvlib.swap(text, "MOTION 1\n", "MOTION 2\n"), "1 2 0 0 0 0\n",
                                  "1 2 0 0 0 0\n%s\n" % idle)
                two = rows_of("idle_" + idle.replace(" ", ""), text)
                scale = [max(abs(r[c]) for r in one) for c in range(4)]
                force = max(abs(a[3] - b[3] * per_unit) for a, b in zip(two, one)) / (scale[3] * per_unit)
                path = max(abs(a[c] - b[c]) / scale[c] for a, b in zip(two, one) for c in (1, 2))
                print("%s, POSITION_ERROR %g, idle motion %s: forces %.6e .. %.6e against the one-way body's x %.6f, "
                      "largest difference %.1e; path %.1e of the largest position and speed (end %.5f m)"
                      % (kind, position_error, idle, two[1][3], two[-1][3], per_unit, force, path, one[-1][1]))
                if len(two) != STEPS or len(one) != STEPS or force > 1e-8 or path > 1e-8 or not one[-1][1] > 0.05:
                    qvlib.fail("%s, idle motion %s: the body does not move as the one-way body" % (kind, idle))
    print("sliding mover beside an idle motion: passed")


if __name__ == "__main__":
    qvlib.main(body)
