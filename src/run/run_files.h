// The run's own files around the phases: at the start the file table, the
// print-out file with its title, "output.json", the check file and the run
// log; at the end the CPU-time table, the start and end times and the log's
// END line.
#pragma once

void open_files();
void close_files();
