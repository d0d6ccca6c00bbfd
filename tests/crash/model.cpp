/*
 * Records what a run does to a directory tree and rebuilds the trees a power cut could have left.
 * Recorder reads the disk into two parallel lists of nodes, born_ and live_; a change becomes one
 * or two Ops, which push numbers by object, lands on live_ and appends to ops_. check_every_state
 * starts from a copy of the born nodes, replays a chosen part of the Ops through the same land and
 * compares the resulting snapshot with an Expect. The Recorder must be made before the run, and
 * the Ops recorded in the order they happened.
 */
#include "model.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "common/copy_names.h"

namespace crash {

namespace {

// Bounds one cut's combinations: sixteen objects with one unsynced operation each give 2^16 =
// 65536 and still pass, a seventeenth makes check_every_state throw.
constexpr long long kMaxStatesPerCut = 1 << 16;
constexpr int kReported = 3;  // bad states told in full

std::vector<std::string> parts(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) out.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

void land(const Op& op, std::vector<Node>& nodes) {
  Node& n = nodes.at(static_cast<std::size_t>(op.node));
  switch (op.kind) {
    case Op::kName:
      if (op.target < 0) {
        n.names.erase(op.name);
      } else {
        n.names[op.name] = op.target;
      }
      break;
    case Op::kWrite: {
      const std::size_t at = static_cast<std::size_t>(op.at);
      // A write past the end fills the gap with zero bytes: 3 bytes at 5 into a file of 2 make it
      // 8 long, with bytes 2 to 4 zero.
      if (n.data.size() < at + op.bytes.size()) n.data.resize(at + op.bytes.size(), '\0');
      n.data.replace(at, op.bytes.size(), op.bytes);
      break;
    }
    case Op::kTruncate:
      n.data.resize(static_cast<std::size_t>(op.at), '\0');
      break;
    case Op::kMode:
      n.mode = op.mode;
      break;
    case Op::kSync:
      break;
  }
}

// Each entry under the directory `dir`, as e2e::snapshot shows the disk.
void walk(const std::vector<Node>& nodes, Id dir, const std::string& prefix, std::set<Id>& above,
          e2e::Snapshot& s) {
  // `above` holds just the directories from the root down to this one, so a directory reached over
  // two branches is listed under both, while a loop back to an ancestor stops.
  above.insert(dir);
  for (const auto& [name, id] : nodes.at(static_cast<std::size_t>(dir)).names) {
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    const Node& n = nodes.at(static_cast<std::size_t>(id));
    if (n.kind == Node::kLink) {
      s[rel] = "link " + n.data;
    } else if (n.kind == Node::kDir) {
      s[rel] = "dir";
      if (above.count(id) == 0) walk(nodes, id, rel, above, s);  // a loop left by two renames
    } else {
      // The mode is written in decimal, so 0644 with the bytes "hi" gives "420 hi"; shown and
      // content rely on this form.
      s[rel] = std::to_string(n.mode) + " " + n.data;
    }
  }
  above.erase(dir);
}

e2e::Snapshot snapshot_of(const std::vector<Node>& nodes) {
  e2e::Snapshot s;
  std::set<Id> above;
  walk(nodes, 0, "", above, s);
  return s;
}

// A snapshot's entry without a file's mode, for a check that leaves access
// out.
std::string content(const std::string& v) {
  if (v == "dir" || v.rfind("link ", 0) == 0) return v;
  return v.substr(v.find(' ') + 1);
}

std::string shown(const std::string& v) {
  if (v == "dir") return "a directory";
  if (v.rfind("link ", 0) == 0) return "a link";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(std::stoul(v)));
  return std::to_string(content(v).size()) + " bytes, mode " + mode;
}

// The path does not lie under an entry that `before` lacks, or that entry
// is a private directory or copy of the run's.
bool expected_new(const std::string& path, const e2e::Snapshot& before) {
  std::string prefix;
  for (const std::string& part : parts(path)) {
    prefix = prefix.empty() ? part : prefix + "/" + part;
    // The topmost missing entry decides for all below it: with `before` holding a but not a/p, the
    // path a/p/x is judged by the name p.
    if (before.count(prefix) == 0) return part.rfind(copy_names::kPrivatePrefix, 0) == 0;
  }
  return true;
}

std::vector<std::string> wrong(const e2e::Snapshot& s, const Expect& e) {
  const auto same = [&](const std::string& a, const std::string& b) {
    return e.access ? a == b : content(a) == content(b);
  };
  std::vector<std::string> out;
  for (const auto& [path, was] : e.before) {
    const auto it = s.find(path);
    if (it == s.end()) {
      out.push_back(path + ": gone");
    } else if (same(it->second, was)) {
      continue;
    } else if (e.pictures.count(path) == 0) {
      out.push_back(path + ": changed (" + shown(it->second) + ")");
    } else if (e.after.count(path) == 0 || !same(it->second, e.after.at(path))) {
      out.push_back(path + ": neither its old nor its new version (" + shown(it->second) + ")");
    }
  }
  for (const auto& [path, v] : s) {
    if (e.before.count(path) == 0 && !expected_new(path, e.before)) {
      out.push_back(path + ": left behind (" + shown(v) + ")");
    }
  }
  return out;
}

// The answer rests on the op's node and on whether it is a mode change, both the same for all
// operations of one object, so the caller can ask about one sample per object.
bool covers(const Op& sync, const Op& op) {
  switch (sync.sync) {
    case Sync::kAll:
      return true;
    case Sync::kFile:
      return op.node == sync.node;
    case Sync::kData:
      return op.node == sync.node && op.kind != Op::kMode;
  }
  return false;
}

}  // namespace

// Reads the tree depth first, without following links (lstat). The root is added first and so gets
// Id 0, where find and snapshot_of start.
Recorder::Recorder(const fs::path& root) {
  std::map<std::pair<dev_t, ino_t>, Id> seen;  // a node with two names is one node
  const auto read = [&](const auto& self, const fs::path& p) -> Id {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (const auto it = seen.find(key); it != seen.end()) return it->second;
    const Id id = add(Node{});
    seen[key] = id;
    Node n;
    n.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      n.kind = Node::kDir;
      for (const auto& e : fs::directory_iterator(p)) {
        n.names[e.path().filename().string()] = self(self, e.path());
      }
    } else if (S_ISLNK(st.st_mode)) {
      n.kind = Node::kLink;
      n.data = fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      n.data = e2e::read_file(p);
    } else {
      throw std::runtime_error(p.string() + ": not a file, directory or link");
    }
    // Stored by index after the recursion: reading the children grows both vectors, which would
    // leave a reference taken earlier dangling.
    born_[static_cast<std::size_t>(id)] = live_[static_cast<std::size_t>(id)] = n;
    return id;
  };
  read(read, root);
}

// Both vectors grow together, so one Id indexes either. The born_ copy of a node made during the
// run holds it as made; in a rebuilt tree it shows once a kept kName operation leads to it.
Id Recorder::add(Node n) {
  born_.push_back(n);
  live_.push_back(std::move(n));
  return static_cast<Id>(live_.size() - 1);
}

Id Recorder::find(const std::string& path) const {
  Id at = 0;
  for (const std::string& part : parts(path)) {
    const Node& dir = node(at);
    // A link may be the last part but not lead further: the model does not resolve links and
    // throws instead.
    if (dir.kind == Node::kLink) throw std::runtime_error(path + ": a link in a path");
    const auto it = dir.names.find(part);
    if (dir.kind != Node::kDir || it == dir.names.end()) return -1;
    at = it->second;
  }
  return at;
}

Id Recorder::parent_of(const std::string& path, std::string& leaf) const {
  const std::size_t slash = path.rfind('/');
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const Id dir = find(slash == std::string::npos ? "" : path.substr(0, slash));
  if (leaf.empty() || dir < 0 || node(dir).kind != Node::kDir) {
    throw std::runtime_error(path + ": no directory of the tree holds it");
  }
  return dir;
}

// Searches the live tree for the text of a report. A node with several names gets the first that
// the snapshot lists.
std::string Recorder::path_of(Id id) const {
  if (id == 0) return ".";
  for (const auto& [path, v] : snapshot()) {
    if (find(path) == id) return path;
  }
  return "(a node no name holds)";
}

// The object is the triple of node, facet and, for a name, the name itself. Two writes to one file
// share an object and keep their order at a cut; a chmod of it has another and may survive without
// them.
void Recorder::push(Op op, Facet facet) {
  const auto key =
      std::make_tuple(op.node, static_cast<int>(facet), facet == kNameOf ? op.name : std::string());
  // emplace leaves a known key's number alone; a new key takes the next one, so objects run from 0
  // without gaps and can index vectors.
  op.object = objects_.emplace(key, static_cast<int>(objects_.size())).first->second;
  land(op, live_);
  ops_.push_back(std::move(op));
}

void Recorder::name(Id dir, const std::string& leaf, Id target, const std::string& what) {
  Op op;
  op.kind = Op::kName;
  op.node = dir;
  op.name = leaf;
  op.target = target;
  op.what = what;
  push(std::move(op), kNameOf);
}

// The mode belongs to the node from the start and is no operation of its own: a cut can lose the
// new name, but not separate it from that first mode.
Id Recorder::create(const std::string& path, Node::Kind kind, unsigned mode) {
  std::string leaf;
  const Id dir = parent_of(path, leaf);
  if (node(dir).names.count(leaf) != 0) throw std::runtime_error(path + ": made, but exists");
  Node n;
  n.kind = kind;
  n.mode = mode;
  const Id id = add(std::move(n));
  name(dir, leaf, id, (kind == Node::kDir ? "mkdir " : "create ") + path);
  return id;
}

Id Recorder::unnamed(unsigned mode) {
  Node n;
  n.mode = mode;
  return add(std::move(n));
}

void Recorder::write(Id file, long long at, std::string_view bytes) {
  if (node(file).kind != Node::kFile) throw std::runtime_error("a write to a non-file");
  Op op;
  op.kind = Op::kWrite;
  op.node = file;
  op.at = at;
  // Copied here, before push lands it, so `bytes` may view the data of a node of this same tree.
  op.bytes = bytes;
  op.what = "write " + std::to_string(bytes.size()) + " bytes at " + std::to_string(at) + " to " +
            path_of(file);
  push(std::move(op), kData);
}

void Recorder::truncate(Id file, long long size) {
  if (node(file).kind != Node::kFile) throw std::runtime_error("a truncate of a non-file");
  Op op;
  op.kind = Op::kTruncate;
  op.node = file;
  op.at = size;
  op.what = "truncate " + path_of(file) + " to " + std::to_string(size);
  push(std::move(op), kData);
}

void Recorder::chmod(Id n, unsigned mode) {
  Op op;
  op.kind = Op::kMode;
  op.node = n;
  op.mode = mode & 07777;
  char octal[16];
  std::snprintf(octal, sizeof octal, "%04o", op.mode);
  op.what = "chmod " + path_of(n) + " " + octal;
  push(std::move(op), kModeOf);
}

void Recorder::rename(const std::string& from, const std::string& to, Rename how) {
  std::string from_leaf, to_leaf;
  const Id from_dir = parent_of(from, from_leaf);
  const Id to_dir = parent_of(to, to_leaf);
  // Both nodes are looked up before either name changes, so a swap does not read its own first
  // half.
  const Id moved = find(from);
  const Id there = find(to);
  if (moved < 0) throw std::runtime_error("rename of " + from + ", which the tree lacks");
  if (moved == there) return;  // two names of one node: nothing changes
  if (how == Rename::kExchange) {
    if (there < 0) throw std::runtime_error("swap with " + to + ", which the tree lacks");
    const std::string what = "swap " + from + " <-> " + to + ", the name ";
    name(from_dir, from_leaf, there, what + from);
    name(to_dir, to_leaf, moved, what + to);
    return;
  }
  if (how == Rename::kNoReplace && there >= 0) {
    throw std::runtime_error("rename over " + to + ", which the tree holds");
  }
  const std::string what = "rename " + from + " -> " + to + ", the name ";
  // Two operations on two objects: after a cut, the new name, the old, both or neither may have
  // changed. A replaced node stays in the lists, as an open descriptor may still write it.
  name(to_dir, to_leaf, moved, what + to);
  name(from_dir, from_leaf, -1, what + from);
}

void Recorder::link(const std::string& from, const std::string& to) {
  std::string leaf;
  const Id dir = parent_of(to, leaf);
  const Id linked = find(from);
  if (linked < 0 || node(dir).names.count(leaf) != 0) throw std::runtime_error("link " + to);
  name(dir, leaf, linked, "link " + from + " -> " + to);
}

void Recorder::remove(const std::string& path) {
  std::string leaf;
  const Id dir = parent_of(path, leaf);
  if (node(dir).names.count(leaf) == 0) throw std::runtime_error("remove of missing " + path);
  name(dir, leaf, -1, "remove " + path);
}

void Recorder::sync(Id n, Sync how) {
  Op op;
  op.kind = Op::kSync;
  op.node = how == Sync::kAll ? -1 : n;
  op.sync = how;
  op.what = how == Sync::kAll    ? std::string("syncfs")
            : how == Sync::kFile ? "fsync " + path_of(n)
                                 : "fdatasync " + path_of(n);
  ops_.push_back(std::move(op));
}

e2e::Snapshot Recorder::snapshot() const {
  return snapshot_of(live_);
}

// Walks the n + 1 cuts, from before the first operation to after the last. At each it tries the
// possible counts of kept operations per object, replays those and checks the tree.
Verdict check_every_state(const Recorder& r, const Expect& e) {
  const std::vector<Op>& ops = r.ops();
  const int n = static_cast<int>(ops.size());
  const auto objects = static_cast<std::size_t>(r.objects());
  // Each operation's place among those on its object: an object keeps the
  // operations of place below its count.
  std::vector<int> place(ops.size(), -1);
  {
    std::vector<int> next(objects, 0);
    for (std::size_t i = 0; i < ops.size(); ++i) {
      // Operations on objects 0, 1, 0 get the places 0, 0, 1; with one kept on each, the first two
      // are replayed and the third is lost.
      if (ops[i].object >= 0) place[i] = next[static_cast<std::size_t>(ops[i].object)]++;
    }
  }
  // Where the cut falls: how many operations each object has had, how many
  // of them were made durable, and one operation of each object (to see
  // what a sync covers).
  std::vector<int> done(objects, 0), durable(objects, 0);
  std::vector<const Op*> sample(objects, nullptr);
  std::set<std::vector<int>> seen;
  Verdict v;
  for (int cut = 0;; ++cut) {
    ++v.cuts;
    std::vector<std::size_t> open;
    long long states = 1;
    for (std::size_t o = 0; o < objects; ++o) {
      if (done[o] == durable[o]) continue;
      open.push_back(o);
      // Two and three unsynced operations on two objects give 3 * 4 = 12 states. Testing after
      // each factor keeps the product far from overflow.
      states *= done[o] - durable[o] + 1;
      if (states > kMaxStatesPerCut) {
        throw std::runtime_error("a power cut after operation " + std::to_string(cut) +
                                 " leaves more states than the bound of " +
                                 std::to_string(kMaxStatesPerCut));
      }
    }
    // Every choice of what each open object keeps, from nothing lost since
    // its last sync (`durable`) to all kept (`done`).
    std::vector<int> kept = durable;
    for (;;) {
      // The same counts at a later cut keep the same operations in the same order and give the
      // same tree, so a state is built once, at the first cut that can leave it.
      if (seen.insert(kept).second) {
        ++v.states;
        std::vector<Node> nodes = r.born();
        std::string lost;
        for (int i = 0; i < cut; ++i) {
          const Op& op = ops[static_cast<std::size_t>(i)];
          if (op.object < 0) continue;
          if (place[static_cast<std::size_t>(i)] < kept[static_cast<std::size_t>(op.object)]) {
            land(op, nodes);
          } else {
            lost += "\n    " + op.what;
          }
        }
        const std::vector<std::string> faults = wrong(snapshot_of(nodes), e);
        if (!faults.empty() && ++v.bad <= kReported) {
          v.first_bad += "a power cut after " +
                         (cut == 0 ? std::string("nothing") : ops[cut - 1].what) +
                         (lost.empty() ? ", nothing lost" : ", lost:" + lost) + "\n";
          for (const std::string& f : faults) v.first_bad += "  " + f + "\n";
        }
      }
      // Counts up like an odometer, the first open object fastest: with 1 and 2 operations open
      // the order is 00, 10, 01, 11, 02, 12. When all have wrapped, or none is open, the cut is
      // finished.
      std::size_t j = 0;
      for (; j < open.size(); ++j) {
        const std::size_t o = open[j];
        if (kept[o] < done[o]) {
          ++kept[o];
          break;
        }
        kept[o] = durable[o];
      }
      if (j == open.size()) break;
    }
    if (cut == n) break;
    const Op& op = ops[static_cast<std::size_t>(cut)];
    if (op.kind != Op::kSync) {
      const auto o = static_cast<std::size_t>(op.object);
      ++done[o];
      sample[o] = &op;
    } else {
      for (std::size_t o = 0; o < objects; ++o) {
        // An object not reached yet has no sample. `done` counts just the operations before this
        // sync, so later ones stay open.
        if (sample[o] != nullptr && covers(op, *sample[o])) durable[o] = done[o];
      }
    }
  }
  return v;
}

}  // namespace crash
