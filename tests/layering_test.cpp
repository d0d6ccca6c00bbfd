// The layering of the sources: which part of src/ may include which. The
// core reaches the world only through the platform, so the platform
// includes no core; within the platform, text (Shift-JIS, the codesets)
// includes nothing of the program, and the console and the drive, above
// it, include nothing of each other; the editor includes neither the
// chooser nor the header rewrite, and those two never include each other;
// the run state includes only the platform and the header format's limits
// (header/format.h, which include nothing); only the program's entry
// (src/cli) includes the driver, and nothing includes src/cli. An include
// counts as the compiler finds it: a relative path, or angle brackets
// around a file of src/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFormat = "header/format";  // the header format's limits

// The part of src/ a path relative to it (a file, or a quoted include) lies
// in: its first component, and within the platform its second as well; the
// header format's limits are a part of their own.
std::string area(std::string_view path) {
  if (path == "header/format.h") return std::string(kFormat);
  const std::size_t first = path.find('/');
  if (path.substr(0, first) != "platform" || first == std::string_view::npos) {
    return std::string(path.substr(0, first));
  }
  return std::string(path.substr(0, path.find('/', first + 1)));
}

// The file, relative to src/, that an include in `file` (relative to src/)
// names: for a quoted include the one beside `file` when there is one, as
// the compiler looks there first ("../console/backend.h" from the drive is
// the console's), else the name as the include path (src/) finds it.
std::string included(const fs::path& src, std::string_view file, std::string_view name,
                     bool quoted) {
  if (quoted) {
    const fs::path beside = (fs::path(file).parent_path() / name).lexically_normal();
    if (fs::exists(src / beside)) return beside.generic_string();
  }
  return fs::path(name).lexically_normal().generic_string();
}

bool platform(const std::string& a) {
  return a.rfind("platform", 0) == 0;
}

bool core(const std::string& a) {
  return a == "editor" || a == "chooser" || a == "header" || a == kFormat || a == "state" ||
         a == "driver" || a == "cli";
}

// The rule a file of area `from` breaks by including a file of area `to`;
// nullptr when it may.
const char* broken(const std::string& from, const std::string& to) {
  if (from == to) return nullptr;
  if (to == "cli") return "nothing includes src/cli";
  if (to == "driver" && from != "cli") return "only src/cli includes the driver";
  if (platform(from) && core(to)) return "the platform includes no core";
  if (from == "platform/text") return "text includes nothing of the program";
  if (from == kFormat) return "the header format's limits include nothing of the program";
  if (from == "platform/dos" && to == "platform/console") return "the drive includes no console";
  if (from == "platform/console" && to == "platform/dos") return "the console includes no drive";
  if (from == "editor" && (to == "chooser" || to == "header" || to == kFormat)) {
    return "the editor includes neither chooser nor header";
  }
  if ((from == "chooser" && (to == "header" || to == kFormat)) ||
      (from == "header" && to == "chooser")) {
    return "chooser and header never include each other";
  }
  if (from == "state" && core(to) && to != kFormat) {
    return "the run state includes only the platform and the header format's limits";
  }
  return nullptr;
}

TEST(Layering, TheRules) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"platform/dos", "platform/dos", true},
      {"platform/dos", "platform/text", true},
      {"platform/console", "platform/text", true},
      {"platform/dos", "platform/console", false},
      {"platform/console", "platform/dos", false},
      {"platform/text", "platform/text", true},
      {"platform/text", "platform/console", false},
      {"platform/text", "platform/dos", false},
      {"platform/text", "editor", false},
      {"platform/text", "state", false},
      {"platform/text", "cli", false},
      {"platform/dos", "editor", false},
      {"platform/console", "state", false},
      {"platform/dos", "cli", false},
      {"editor", "platform/console", true},
      {"editor", "chooser", false},
      {"editor", "header", false},
      {"chooser", "editor", true},
      {"chooser", "state", true},
      {"chooser", "header", false},
      {"header", "chooser", false},
      {"header", "editor", true},
      {"state", "platform/dos", true},
      {"state", "chooser", false},
      {"state", "header", false},
      {"state", "header/format", true},
      {"header", "header/format", true},
      {"header/format", "state", false},
      {"header/format", "header", false},
      {"header/format", "platform/dos", false},
      {"chooser", "header/format", false},
      {"editor", "header/format", false},
      {"platform/dos", "header/format", false},
      {"driver", "chooser", true},
      {"driver", "header", true},
      {"driver", "state", true},
      {"driver", "cli", false},
      {"chooser", "driver", false},
      {"header", "driver", false},
      {"editor", "driver", false},
      {"platform/dos", "driver", false},
      {"cli", "driver", true},
      {"cli", "platform/text", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(broken(c.from, c.to) == nullptr, c.allowed) << c.from << " -> " << c.to;
  }
}

// An include is read as the compiler finds it, so that a relative path
// or angle brackets do not take it past the rules.
TEST(Layering, IncludesAreReadAsTheCompilerFindsThem) {
  const fs::path src = VOKHEAD_SOURCE_DIR;
  struct Case {
    const char* file;
    const char* name;
    bool quoted;
    const char* found;
    const char* rule;  // the rule broken, or nullptr
  } cases[] = {
      {"platform/dos/drive.cpp", "../console/backend.h", true, "platform/console/backend.h",
       "the drive includes no console"},
      {"platform/dos/drive.cpp", "platform/console/backend.h", false, "platform/console/backend.h",
       "the drive includes no console"},
      {"platform/text/sjis.cpp", "../console/escape.h", true, "platform/console/escape.h",
       "text includes nothing of the program"},
      {"platform/text/sjis.cpp", "./../../cli/fields.h", true, "cli/fields.h",
       "nothing includes src/cli"},
      {"platform/text/sjis.cpp", "sjis.h", true, "platform/text/sjis.h", nullptr},
      {"platform/text/locale.cpp", "platform/text/sjis.h", true, "platform/text/sjis.h", nullptr},
      {"cli/fields.cpp", "header/lines.h", true, "header/lines.h", nullptr},
  };
  for (const Case& c : cases) {
    const std::string found = included(src, c.file, c.name, c.quoted);
    EXPECT_EQ(found, c.found) << c.file << ": " << c.name;
    const char* rule = broken(area(c.file), area(found));
    EXPECT_EQ(rule == nullptr ? std::string("none") : rule, c.rule == nullptr ? "none" : c.rule)
        << c.file << ": " << c.name;
  }
}

// Every include of a file of the program by every source under src/.
TEST(Layering, NoSourceBreaksARule) {
  const fs::path src = VOKHEAD_SOURCE_DIR;
  const std::regex include(R"re(^\s*#\s*include\s*([<"])([^">]+)[">])re");
  int seen = 0;
  std::string faults;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".def")) continue;
    const std::string file = e.path().lexically_relative(src).generic_string();
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const bool quoted = m[1].str() == "\"";
      const std::string name = included(src, file, m[2].str(), quoted);
      if (!quoted && !fs::exists(src / name)) continue;  // the system's
      ++seen;
      if (const char* rule = broken(area(file), area(name))) {
        faults += file + ":" + std::to_string(n) + ": includes " + name + ": " + rule + "\n";
      }
    }
  }
  EXPECT_GT(seen, 50);  // the scan found the includes
  EXPECT_EQ(faults, "");
}

}  // namespace
