"""A mechanical system moving a block two ways at once (a deformed-mesh
motion shifting it along x, the global motion carrying the mesh along z) in
the electrostatic and current-flow analyses (STATIC 2, 3): an electrostatic
run on a deformed mesh takes a body of one way (node_potential_deformed),
whose share of each way is not formed, and a current-flow run solves no
field that pushes a body, so each run stops at input, before any field is
solved."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "node_potential_lib"))
sys.path.insert(0, os.path.join(HERE, "..", "analysis_lib"))
import npcase as q  # noqa: E402
import qvlib  # noqa: E402

BLOCK, AIR, AROUND = 1, 2, 3          # the block, the fixed air, the deforming air around it
EMPTY_RIGID, EMPTY_DEFORMING = 8, 9   # the global motion's deformed-mesh block
BODY = ("* TIME_ID * OPTION *\n2 3\n*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * "
        "PSIM_FORCE_OUT * PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n0.002 0 0 0 0 0 0 0\n"
        "*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFRECTION *\n-999 999 0 0\n"
        "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
        "CONST_DISPLACEMENT *\n1e30 0 0 0 0 0\n* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n0 0 0\n"
        "* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n0 1 1 0\n* MAT_IDS *\n%d\n" % BLOCK)
MOTIONS = ("* MOTION *  NO_MOTIONS *\nMOTION 2\n"
           "*  MOTIN_ID  * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID *\n"
           "1 2 0 0 0 0\n2 0 0 2 0 0\n* GLOBAL_MOTION_ID *\n2\n"
           "* DEFORM_MOTION_ID *\n1\n"
           "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
           "0.0 0.005 1 1 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d\n"
           "* DEFORM_MOTION_ID *\n2\n"
           "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  CONTROL_VOLUME_ID *\n"
           "0.0 1.0 1 1 0 0\n* RIGID_MAT_IDS *\n%d\n* DEFORM_MAT_IDS *\n%d\n" % (BLOCK, AROUND, EMPTY_RIGID,
                                                                                  EMPTY_DEFORMING))
SOURCE = ("* EPOTSUF * SERIES_NO * SURFACE_MAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE *\n"
          "EPOTSUF 1 11 1 0 0\nEPOTSUF 2 12 1 1 0\n")
# analysis (STATIC) | the block's material card.
ANALYSES = [
    (2, "%d 4.0 0 0 0" % BLOCK),
    (3, "%d 1.0 1e6 0 0" % BLOCK),
]


def control(static, block):
    mats = ["* MAT_ID *  EPS  * SIGMA * SIGMA_DEPEND * IOP *", block] + \
        ["%d 1.0 0 0 0" % m for m in (AIR, AROUND, EMPTY_RIGID, EMPTY_DEFORMING)]
    text = q.control_input(static, mats, SOURCE, functions=(1000.0,))
    text = qvlib.with_card(text, "* STATIC * STEP", "%d 0 0 0 4 0 0 0" % static)
    text = qvlib.with_card(text, "* NO_STEPS", "2 -1.0 1.0 1 0 0 0 0 0 0")
    text = qvlib.swap(text, "* NO_DATA *\n1 0\n", "* NO_DATA *\n2 0\n")
    return qvlib.swap(text, "* NO_CURVES *", BODY + MOTIONS + "* NO_CURVES *")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    expected = {2: "**** MOTION 2, Z_TIME_ID 2: a mechanical system (TIME_ID 2) that drives motions of several "
                   "directions (Z_TIME_ID beside X_TIME_ID) is not available in this build: ",
                3: "STATIC 3 with OPTION 3: a mechanical system in a current-flow or heat-conduction run is not "
                   "defined"}
    for static, block in ANALYSES:
        qvlib.expect_refused_at_input(exe, os.path.join(work, "static_%d" % static), control(static, block),
                                      expected[static])
    print("node-potential two-way body: refused")


if __name__ == "__main__":
    qvlib.main(body)
