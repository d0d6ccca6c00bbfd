// A run of a program under strace, read back as operations on the tree of
// a Recorder: each call that changes the tree or makes it durable, the
// descriptors and their offsets followed so that a write or a
// copy_file_range lands on the node and at the place it did.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "support.h"

namespace crash {

// Why strace cannot trace a program here, or "" when it can.
std::string strace_missing();

// Runs `argv` in `cwd` under strace with `input` as its standard input and
// records what it did to the tree under `root` in `r` (made from `root`
// just before). Throws when the run does to the tree what the model cannot
// follow (writev, mmap, a child process...).
e2e::Outcome traced_run(Recorder& r, const fs::path& root, const std::vector<std::string>& argv,
                        const fs::path& cwd, std::string_view input);

// Records the trace `text` (strace -f -y -xx) of a run started in `cwd`.
void record(const std::string& text, Recorder& r, const fs::path& root, const fs::path& cwd);

}  // namespace crash
