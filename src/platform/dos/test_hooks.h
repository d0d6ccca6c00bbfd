// The drive's hooks for tests: where A: is rooted, the size of the memory
// arena, and opens and buffers that fail. Only tests link them (the
// dos_testing library); the program has the plain defaults.
#pragma once

#include <map>
#include <string>

namespace dos::test {

void reset();                         // default drive root, arena and faults
void set_root(const char* host_dir);  // root A: at this host directory
void set_arena(unsigned paragraphs);  // size of the memory arena
void fail_opens(int count);           // the next `count` fopen calls fail
void fail_setvbuf(int count);         // the next `count` setvbuf calls fail
// fcopy's copy inside the kernel refuses every piece after the first `after`.
void refuse_kernel_copy(int after = 0);
// A stop signal (SIGTERM) comes during the `piece`th piece of fcopy's copy
// inside the kernel (counted from 1 over every copy): dos::stop_signal is
// set as the handler would, and that piece still goes.
void stop_during_piece(int piece);
void refuse_seek_data();  // fcopy finds no holes (SEEK_DATA refused)
void fail_dir_sync();     // the directory sync after a replace fails
// No read lease on a picture: a test that changes the picture from its own
// process would otherwise wait for the lease to run out.
void refuse_leases();
void refuse_syncfs();  // a batch's file system has no syncfs: each copy is synced

// From now on (until reset) every read of a directory's names is counted,
// by the directory's host path. It first lets a clock tick pass, so that
// the directories a test has just made are old enough for their tables to
// be kept.
void count_dir_reads();
const std::map<std::string, int>& dir_reads();

}  // namespace dos::test
