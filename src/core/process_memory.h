// How the process takes memory from the system (called once, first thing in
// main).
#pragma once

// Memory freed between phases stays with the process and is handed out
// again, and the heap is asked to be backed by 2 MB pages where the system
// offers them (transparent huge pages in "madvise" mode): a first touch of a
// page is a fault, serial work that no thread count shortens, and a 2 MB page
// takes one fault where 4 kB pages take 512. All threads allocate from that
// one heap. Arrays of 32 MB and more still come from and go back to the
// system. Returns the bytes of heap reserved under the advice (0 when the
// system refused the reserve or the advice).
unsigned long set_up_process_memory();

// With more than one thread: puts in place, on the threads, the pages of the
// advised heap span from the start of its unused top to `ahead` bytes beyond
// (pages already in place are left as they are; contents are not changed).
// The first touches of a growing heap then cost the main thread nothing.
void populate_heap_ahead(unsigned long ahead);
