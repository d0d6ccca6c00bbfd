// The bash completion (completion/vokhead), run by bash itself: sourced
// after bash-completion, its function is called with the words bash gives
// it for a typed line, and the COMPREPLY it leaves is compared with the
// options, the file names or nothing that the line asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace {

using e2e::TempDir;
namespace fs = e2e::fs;

// Where Debian's bash-completion keeps its functions (_init_completion,
// _filedir), which the completion uses.
const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// The words bash gives a completion function for `line`, typed up to its
// end: split at blanks, and an "=" a word of its own (it is in bash's
// COMP_WORDBREAKS); a line ending in a blank completes an empty word.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '=') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (c == '=') words.emplace_back("=");
    } else {
      word += c;
    }
  }
  words.push_back(word);
  return words;
}

struct Completed {
  std::vector<std::string> replies;  // COMPREPLY, sorted
  std::string compopt;               // the compopt calls, one a line
};

// Sources bash-completion and the completion in bash, then completes `line`
// in `dir` as bash would on Tab at the line's end. compopt only works in a
// completion bash runs itself, so it is recorded instead.
Completed complete(const fs::path& dir, const std::string& line) {
  static const char kScript[] = R"(
source "$1" || exit 3
source "$2" || exit 3
compopt_log=$3
compopt() { local IFS=' '; printf '%s\n' "$*" >>"$compopt_log"; }
COMP_LINE=$4
COMP_POINT=${#COMP_LINE}
shift 4
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
_vokhead vokhead "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";
  const TempDir io("vkcomp-io-");
  const fs::path opts = io / "compopt";
  std::vector<std::string> argv = {"bash",        "--norc", "--noprofile",   "-c",
                                   kScript,       "bash",   kBashCompletion, VOKHEAD_COMPLETION,
                                   opts.string(), line};
  for (const std::string& w : words_of(line)) argv.push_back(w);
  const e2e::Outcome o = e2e::run(argv, dir, "");
  Completed c;
  EXPECT_TRUE(o.exited && o.status == 0) << line << ": bash ended with " << o.status << "\n"
                                         << o.err;
  for (const std::string& l : e2e::lines(o.out)) {
    if (!l.empty()) c.replies.push_back(l);
  }
  std::sort(c.replies.begin(), c.replies.end());
  if (fs::exists(opts)) c.compopt = e2e::read_file(opts);
  return c;
}

using Replies = std::vector<std::string>;

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kBashCompletion)) {
      GTEST_SKIP() << "the completion runs on bash-completion's functions, and " << kBashCompletion
                   << " is missing (apt-get install bash-completion)";
    }
    e2e::write_file(dir_ / "cat.vok", "");
    e2e::write_file(dir_ / "cow.txt", "");
    e2e::write_file(dir_ / "my pic.VOK", "");
    e2e::write_file(dir_ / "list.tsv", "");
    e2e::write_file(dir_ / "sub/dog.vok", "");
  }
  TempDir dir_{"vkcomp"};
};

TEST_F(Completion, OptionsByTheirStart) {
  EXPECT_EQ(complete(dir_.path(), "vokhead --").replies,
            (Replies{"--apply=", "--author=", "--comment=", "--dry-run", "--force", "--help",
                     "--json", "--list", "--no-header", "--quiet", "--version"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead -").replies,
            (Replies{"--apply=", "--author=", "--comment=", "--dry-run", "--force", "--help",
                     "--json", "--list", "--no-header", "--quiet", "--version", "-V", "-a", "-c",
                     "-h", "-l", "-n", "-q", "-r"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead -l --js").replies, (Replies{"--json"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead -l --no").replies, (Replies{"--no-header"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead --x").replies, Replies{});
}

TEST_F(Completion, AnOptionThatTakesItsArgumentAfterAnEqualsSignLeavesNoSpace) {
  const Completed c = complete(dir_.path(), "vokhead --ap");
  EXPECT_EQ(c.replies, (Replies{"--apply="}));
  EXPECT_NE(c.compopt.find("-o nospace"), std::string::npos) << c.compopt;
  const Completed other = complete(dir_.path(), "vokhead --li");
  EXPECT_EQ(other.replies, (Replies{"--list"}));
  EXPECT_EQ(other.compopt.find("nospace"), std::string::npos) << other.compopt;
}

TEST_F(Completion, TheListOfApplyIsAFileName) {
  EXPECT_EQ(complete(dir_.path(), "vokhead --apply=li").replies, (Replies{"list.tsv"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead --apply li").replies, (Replies{"list.tsv"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead -n --apply=s").replies, (Replies{"sub"}));
}

TEST_F(Completion, FileAndPathOperandsAreFileNames) {
  EXPECT_EQ(complete(dir_.path(), "vokhead c").replies, (Replies{"cat.vok", "cow.txt"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead ").replies,
            (Replies{"cat.vok", "cow.txt", "list.tsv", "my pic.VOK", "sub"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead sub/").replies, (Replies{"sub/dog.vok"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead -l -r s").replies, (Replies{"sub"}));
  EXPECT_EQ(complete(dir_.path(), "vokhead -a Taro m").replies, (Replies{"my pic.VOK"}));
  // Names are completed as file names: bash quotes the blank of "my pic.VOK".
  EXPECT_NE(complete(dir_.path(), "vokhead m").compopt.find("-o filenames"), std::string::npos);
}

TEST_F(Completion, TheTextOfAuthorAndCommentIsNotCompleted) {
  EXPECT_EQ(complete(dir_.path(), "vokhead --author ").replies, Replies{});
  EXPECT_EQ(complete(dir_.path(), "vokhead -c c").replies, Replies{});
  EXPECT_EQ(complete(dir_.path(), "vokhead -a A --comment c").replies, Replies{});
  EXPECT_EQ(complete(dir_.path(), "vokhead --comment=c").replies, Replies{});
}

}  // namespace
