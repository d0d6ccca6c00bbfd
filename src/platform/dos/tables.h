// The DOS name tables of the host directories the drive reads (names.h
// gives the names), kept while a directory is unchanged, and the looks at
// single names that answer for a table where they cost less.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/names.h"

namespace dos::detail {

// The entries of the host directory `dir` with their DOS names, sorted by
// host name: the kept table while the directory is unchanged, else read
// anew. nullptr when it cannot be read.
const std::vector<names::entry>* dir_names(const std::string& dir);

// The DOS name of host entry `name` in host directory `dir`; empty if none.
std::string dos_name_of(const std::string& dir, const std::string& name);

// The host name a DOS name has in the host directory; false when there is
// no entry of that name.
bool find_name(const std::string& host_dir, const std::string& dos_name, std::string& host_name);

// The directory open in `dir_fd`, on a file system of the kind `type`
// (statfs's f_type), tells case apart in its names.
bool case_sensitive(int dir_fd, long type);

// The drive keeps the DOS name tables of the directories it read. It forgets
// the table of a host directory (by path or open descriptor) it changed
// itself, though the directory's new times would show the change too, or
// all of them.
void changed(const std::string& host_dir);
void changed(int dir_fd);
void forget_tables();

}  // namespace dos::detail
