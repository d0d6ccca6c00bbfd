// Replacing a file safely, for every caller that rewrites a picture file
// (the interactive run and the command line alike). The rule, written once:
//
//   1. open_host_picture()/pin(): the file is fixed when it is opened. A symbolic
//      link is resolved once; the directory holding the real file is opened
//      and the file's device, inode, size and times are noted. Everything
//      later (its size, read-only bit, mode, owner) comes from the opened
//      file, never from a new search by name. Where the kernel grants it, a
//      read lease on the opened file makes every later open of it for
//      writing, by any process, known to this run (the opener is held back
//      until the run lets the lease go).
//   2. note_head(): the caller notes how many bytes its two lines took, and
//      the run keeps those bytes, so that a change of the picture can be
//      told by its content where its times cannot tell it.
//   3. create_copy(): the new contents go to a private copy that this run
//      creates itself, inside a private directory of its own
//      (".DAXOTEMP.XXXXXX", six random letters or digits, mode 0700, made
//      exclusively) beside the real file, so that no one else can open,
//      swap or remove the copy and the last step is one atomic rename; in
//      the current directory when the picture's directory refuses it (the
//      copy can then only be kept). No existing file is ever opened for
//      writing. The copy takes the picture's owner, group, mode, ACL and
//      extended attributes before a byte is written, so that its sync makes
//      them durable with its data; they are checked as the file system shows
//      them (a file system that refuses modes, as FAT does, passes when the
//      copy grants no one more than the picture).
//   4. hold(): a caller that writes the copy long after the picture was
//      read (the interactive run, after the edit) keeps the picture as it
//      was read: while the lease holds, nothing is copied; the first
//      writer's open makes the run copy the picture aside at once, before
//      that writer is let go; without a lease it is copied aside at once.
//      data() then gives the bytes the copy is made of: the picture as it
//      was read, never a later version.
//   5. The caller writes the copy through the stream and syncs and closes it
//      (fsync, fclose), checking both.
//   6. commit(): where the picture's owner, group or mode changed since,
//      the copy takes them again, synced. Then the last checks: the
//      picture's entry is still the file that was read, of the same size
//      and times, and unchanged (the lease unbroken, or the same bytes).
//      Then the copy and the picture swap names by directory handle (no
//      name is looked up again, no link followed), and the file swapped out
//      is checked once more: had it changed meanwhile, the swap is undone.
//      Where the file system cannot swap, a plain rename follows the checks.
//      The directory is synced.
//   7. When the copy did not take the picture's place: keep() gives it the
//      first free name of "DAXOTEMP.TMP", "DAXOTEM1.TMP" ... "DAXOTEM9.TMP"
//      in the current directory (beside the picture when the current
//      directory is on another file system), without replacing anything;
//      the kept copy is mode 0600. Or a caller that keeps nothing lets the
//      copy go: the `copy` removes its files and its private directory when
//      destroyed, unless it was committed or kept.
//
// No file that the run did not create is opened for writing, truncated,
// renamed or removed, apart from the one rename over the picture. A picture
// with several hard links is replaced for this name only. A writer that
// opened the picture before it was read and writes through that open file
// later, past the lease's reach (another machine on a network share, or a
// file system that grants no lease), can still be overtaken.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/stream.h"

namespace dos {

// Results of commit().
enum result {
  kReplaced,     // the copy took the picture's place
  kLateFault,    // it did, but syncing the directory failed
  kReadOnly,     // the picture is read-only: nothing replaced
  kChanged,      // the picture changed, was swapped or was opened for writing since it was read
  kNotReplaced,  // the copy cannot take its place (the rename, or the picture's access refused,
                 // or the copy is not beside the picture)
  kGone,         // the copy is no longer the file this run made: nothing replaced, nothing kept
};

struct room;  // a private directory, which copies of one batch may share

// A picture's directory held open for a whole batch of rewrites, so that
// the pictures named in it open it once, and their copies share one private
// directory there.
struct held_dir {
  held_dir() = default;
  ~held_dir();
  held_dir(const held_dir&) = delete;
  held_dir& operator=(const held_dir&) = delete;

  int fd = -1;
  std::string path;                   // its host path, as the pictures' paths name it
  std::shared_ptr<room> private_dir;  // the private directory made there, once one is
  int folding = -1;                   // its names fold case (1) or not (0), once asked
};

// What a batch of rewrites keeps for all of its pictures: the directories
// they are in, and the kinds of the file systems seen. The private
// directories go (empty by then) once the batch's pictures and copies are
// done with and this is destroyed or cleared.
struct batch_dirs {
  std::vector<std::shared_ptr<held_dir>> dirs;
  std::vector<std::pair<dev_t, long>> kinds;  // st_dev, statfs's f_type
  void clear() {
    dirs.clear();
    kinds.clear();
  }
};

// The picture file as it was opened. Closes what it holds when destroyed.
struct picture {
  picture() = default;
  ~picture();
  picture(const picture&) = delete;
  picture& operator=(const picture&) = delete;

  int dir = -1;          // the directory that holds the real file
  int fd = -1;           // the real file, as read (its own descriptor)
  std::string name;      // the real file's host name in `dir`
  std::string dir_path;  // the host path of `dir`
  // The real file's status when it was fixed (under the lease, where one is
  // held): its device and inode, its size and times, its owner and mode.
  struct stat seen {};
  bool leased = false;  // a read lease is held on `fd`
  bool shared = false;  // on a file system that others may write past the lease (a network
                        // share, a file system in user space)
  bool noted = false;   // note_head() kept its first bytes in `head`
  std::string head;
  std::shared_ptr<held_dir> where;  // holds `dir` where a batch shares it
};

struct watcher;

// The private copy a run writes. Removes its files and its private
// directory when destroyed, unless it took the picture's place or was kept.
struct copy {
  copy();
  ~copy();
  copy(const copy&) = delete;
  copy& operator=(const copy&) = delete;

  std::shared_ptr<room> private_dir;  // holds `dir` and `parent`; removes `dir` when let go
  int dir = -1;                       // this run's private directory, where the copy is
  int parent = -1;                    // the directory that holds `dir`
  std::string dir_name;               // the private directory's name in `parent`
  std::string dir_path;               // the host path of `parent`
  int fd = -1;                        // the copy (its own descriptor, beside the stream's)
  std::string name;                   // its host name in `dir`
  dev_t dev = 0;
  ino_t ino = 0;
  bool beside = false;   // `parent` is the picture's directory: it can take its place
  bool done = false;     // committed or kept: the file is not removed
  bool access = false;   // it has the picture's access (as `given`), as the file system shows it
  bool synced = false;   // sync_copies() made it durable
  bool swapped = false;  // place() swapped it in; confirm() and finish() follow
  struct stat given {};
  int held = -1;          // the picture as it was read, copied aside by hold()
  std::string held_name;  // its name in `dir`, when it has one
  std::unique_ptr<watcher> watch;
};

// Opens the picture at the host path `host` (absolute, or relative to the
// working directory), as the command line names its files, for reading,
// fixes its identity in `p` and takes a read lease on it where the kernel
// grants one. nullptr when it cannot be opened or fixed. With `dirs`, the
// picture's directory is the batch's, opened once for all of its pictures.
stream* open_host_picture(const char* host, picture& p, batch_dirs* dirs = nullptr);
// Fixes the identity of the picture already open for reading in `s` (opened
// by the DOS path `path`): the entry the path resolves to must be the very
// file open in `s`. 0, or 2/3 (no such file), 5 (not the file that is open).
int pin(stream* s, const char* path, picture& p);

// Keeps the picture's first `used` bytes (its two lines as the caller read
// them). false when they cannot be read.
bool note_head(picture& p, long long used);
// The same, where the caller read them through the picture's own open,
// after it was fixed: they are taken from `bytes`.
bool note_head(picture& p, long long used, const unsigned char* bytes);

// The picture was read-only when it was fixed, so that commit would refuse
// it (kReadOnly): a caller that keeps no copy need not write one.
bool read_only(const picture& p);

// Creates the private copy for the picture and opens it for writing.
// nullptr when neither the picture's directory nor the current directory
// takes a new file. A picture opened for a batch has its copy made in the
// private directory the batch's copies share in its directory (a second
// copy of the same name gets one of its own).
stream* create_copy(const picture& p, copy& c);

// Keeps the picture as it was read for a copy written later (see above).
// false when it had to be copied aside and could not be.
bool hold(picture& p, copy& c);
// The stream the copy's picture data comes from, standing after the
// picture's first `at` bytes: the picture as held aside (a new stream the
// caller closes), or `in` itself when nothing had to be.
stream* data(picture& p, copy& c, stream* in, long long at);

// Puts the written, synced and closed copy in the picture's place, as the
// rule above says. kReplaced or kLateFault: the copy took the picture's
// place. kReadOnly, kChanged, kNotReplaced: nothing was replaced and the
// copy is still there. kGone: nothing was replaced and there is no copy of
// this run's to keep.
result commit(picture& p, copy& c);

// The steps of commit(), for a caller that puts many copies in place at
// once (the command line's batches): write the copies without a sync of
// their own, sync_copies() them all, place() each, settle() once, confirm()
// each, sync each directory touched, finish() each. The results are
// commit()'s (confirm's kReplaced needs the directory's sync to be
// durable).
//
// Makes the copies durable: one syncfs of each file system they are on
// (each copy's fsync where there is none, and on a file system in user
// space or a network share, which syncfs does not reach), marking each
// `synced`. false when one of them could not be.
bool sync_copies(copy* const* cs, std::size_t n);
// The last checks and the swap (or, where the file system cannot swap, the
// rename). kReplaced: swapped in, to be confirmed; any other: as commit().
result place(picture& p, copy& c);
// A writer that looked the picture's name up just before the swap may still
// be on its way into its open: a moment (2 ms) lets it get there, where the
// lease or the bytes show it, before any swap is taken as done.
void settle();
// After settle(): what was swapped out is still the picture as it was read,
// or the swap is undone (kChanged, the copy still there). kReplaced: the
// copy holds the picture's place.
result confirm(picture& p, copy& c);
// Syncs the picture's directory, so that a confirmed replace is durable.
bool sync_dir(const picture& p);
// After the directory's sync: the file swapped out and the private
// directory go, and the picture's and the copy's files are closed. With
// `closing`, their descriptors go there instead, for close_all(), and the
// private directory goes when the copy is destroyed.
void finish(picture& p, copy& c, std::vector<int>* closing = nullptr);
// Closes the descriptors. The last close of a picture swapped out frees
// its blocks, and where the file system tells the device of every block it
// frees (ext4 mounted with discard), each close waits for the device: once
// one close has waited, the rest are closed several at a time, so that the
// waits overlap.
void close_all(std::vector<int>& fds);

// Keeps a copy that did not take the picture's place: its new name (see
// above) goes to `shown` as the user should read it, Shift-JIS: the 8.3 name
// when it is in the current directory, else the full host path. When no
// name is free the copy stays under its own name, and `shown` says that.
// false, and nothing kept, when the copy is no longer the file this run
// made.
bool keep(copy& c, std::string& shown);

}  // namespace dos
