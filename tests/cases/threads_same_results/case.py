"""The coil-and-plate model (a LOOP coil above an iron plate, the plate the
total-potential region, the air the reduced region of the coil) run with
PARALLEL_NO 1 and with PARALLEL_NO 4. The converted mesh and the topology
("mesh_data": edges numbered where the elements first meet them) do not
depend on the threads; element matrices, the system matrix, the source
matrix and the load vectors are summed in a fixed order; so both runs must
write them byte for byte alike. The solve may differ (the parallel
preconditioner has blocks per thread), so the post-processing is compared on
one solution: the one-thread run's directory is post-processed again with
four threads and must give the same magnetic file, byte for byte."""
import filecmp
import os
import shutil
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib"))
import qvlib

SAME_FILES = ("pre_geom", "mesh_data", "element_h_matrices", "system_matrices", "source_matrix", "load_vector", "potentials")


def body():
    exe, work = sys.argv[1], sys.argv[2]
    lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis_lib")
    mesh = os.path.join(work, "coil_plate.bdf")
    qvlib.gmsh_mesh(os.path.join(lib, "coil_plate.geo"), mesh, h=0.04)
    def text(threads):
        return qvlib.control_input(materials=[(1, 0, 0, 1000.0), (2, 1, 0, 1.0)],
                                   source=qvlib.coil_source([qvlib.loop(1000.0, 0.1, 0.4, 0.01, 0.01)], potential=1),
                                   threads=threads, magnetic=3)
    one, four = os.path.join(work, "one"), os.path.join(work, "four")
    qvlib.run(exe, one, text(1), mesh)
    qvlib.run(exe, four, text(4), mesh)
    for name in SAME_FILES:
        a, b = os.path.join(one, name), os.path.join(four, name)
        if not os.path.exists(a) or not filecmp.cmp(a, b, shallow=False):
            qvlib.fail("%s differs between one and four threads" % name)
    again = os.path.join(work, "again")
    shutil.copytree(one, again)
    os.remove(os.path.join(again, "magnetic"))
    post_only = qvlib.with_card(qvlib.with_card(text(4), "* PRE_PROCESSING *", "0 0"), "* SOLVE_EQUATION *", "0 1")
    qvlib.run(exe, again, post_only)
    if not filecmp.cmp(os.path.join(one, "magnetic"), os.path.join(again, "magnetic"), shallow=False):
        qvlib.fail("the magnetic file post-processed on four threads differs from the one-thread run's")
    rows = qvlib.magnetic_csv(again)
    print("%d element rows, %s unknowns; %s and magnetic alike" % (len(rows), qvlib.unknowns(one),
                                                                   ", ".join(SAME_FILES)))
    print("threads give the same results: passed")


qvlib.main(body)
