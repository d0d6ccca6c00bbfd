// A model of the file system under a test directory: the tree, the
// operations a run did to it in their order, and every state a power cut
// during the run may leave, under these persistence rules (POSIX's, or
// weaker where POSIX leaves it open):
//
//   - Each operation lands on one object: a file's data, a node's mode, or
//     one name of a directory. A rename is one operation per name it
//     changes, so the two names of a swap, or the old and the new name of a
//     move, land independently (even within one directory).
//   - fsync(X) makes every earlier operation on X durable: its data and its
//     mode, and for a directory each of its names. fdatasync(X) makes only
//     X's data durable (a directory's names). syncfs and sync make
//     everything durable. Nothing else does: neither close, nor a rename,
//     nor a file's fsync for the name that holds it.
//   - What was not made durable may be lost: at a power cut each object
//     keeps any prefix of its operations since it was last made durable,
//     whatever every other object keeps. So a name holds any of the nodes it
//     held since its directory was last synced (or none, where it had
//     none), a mode any of its values since its node was synced, and a
//     file's data any prefix of its writes since its last sync.
//   - The tree as it stood before the run is durable.
//
// Not modelled: a write kept in part (a file without its last write already
// differs from its whole version), owners and extended attributes, and
// lost+found (a node no name reaches is gone).
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support.h"

namespace crash {

namespace fs = std::filesystem;

using Id = int;  // a node of the model; the test directory is 0

struct Node {
  enum Kind { kFile, kDir, kLink } kind = kFile;
  unsigned mode = 0;                // the permission bits
  std::string data;                 // a file's bytes, a link's target
  std::map<std::string, Id> names;  // a directory's entries
};

enum class Sync { kFile, kData, kAll };  // fsync, fdatasync, syncfs or sync
enum class Rename { kReplace, kNoReplace, kExchange };

struct Op {
  enum Kind { kName, kWrite, kTruncate, kMode, kSync } kind = kName;
  Id node = -1;       // the directory of the name, the file written, the node synced
  std::string name;   // kName: the name
  Id target = -1;     // kName: the node it holds now, -1 none
  long long at = 0;   // kWrite: where; kTruncate: the new size
  std::string bytes;  // kWrite
  unsigned mode = 0;  // kMode
  Sync sync = Sync::kFile;
  int object = -1;   // what it lands on (not kSync)
  std::string what;  // the call, as a report names it
};

// The tree and the run's operations on it, kept as the run goes.
class Recorder {
 public:
  // The tree under `root` as it stands now.
  explicit Recorder(const fs::path& root);

  // The node at the path (relative to the test directory, "" for itself),
  // -1 when there is none.
  Id find(const std::string& path) const;
  const Node& node(Id id) const { return live_.at(static_cast<std::size_t>(id)); }

  // The operations. A path names an entry of the tree as it stands now.
  Id create(const std::string& path, Node::Kind kind, unsigned mode);
  Id unnamed(unsigned mode);  // a file made without a name (O_TMPFILE)
  void write(Id file, long long at, std::string_view bytes);
  void truncate(Id file, long long size);
  void chmod(Id node, unsigned mode);
  void rename(const std::string& from, const std::string& to, Rename how);
  void link(const std::string& from, const std::string& to);
  void remove(const std::string& path);
  void sync(Id node, Sync how);  // `node` is not looked at for kAll

  // The tree as it stands now, in the form of e2e::snapshot.
  e2e::Snapshot snapshot() const;

  const std::vector<Op>& ops() const { return ops_; }
  const std::vector<Node>& born() const { return born_; }
  int objects() const { return static_cast<int>(objects_.size()); }

 private:
  enum Facet { kData, kModeOf, kNameOf };
  Id parent_of(const std::string& path, std::string& leaf) const;
  std::string path_of(Id id) const;
  Id add(Node n);
  void name(Id dir, const std::string& leaf, Id target, const std::string& what);
  void push(Op op, Facet facet);

  std::vector<Node> born_;  // each node before the run touched it (as read, or as made)
  std::vector<Node> live_;  // each node as the run has left it so far
  std::vector<Op> ops_;
  std::map<std::tuple<Id, int, std::string>, int> objects_;
};

// What each state must show: each path of `before` as it was, except that a
// picture may be as it is in `after`; any path not in `before` only under a
// private directory's entry (copy_names::kPrivatePrefix). With `access`, a file's mode counts as
// well as its bytes.
struct Expect {
  e2e::Snapshot before, after;
  std::set<std::string> pictures;
  bool access = false;
};

struct Verdict {
  int cuts = 0;           // the points between two operations a power cut may fall on
  int states = 0;         // the distinct states they may leave, each checked
  int bad = 0;            // the states that do not show what is expected
  std::string first_bad;  // the first few of them, and what is wrong there
};

// Builds every state a power cut during the recorded operations may leave
// and checks each. Throws when one cut leaves more states than the bound.
Verdict check_every_state(const Recorder& r, const Expect& e);

}  // namespace crash
