// The command line's texts: usage, reasons and reports. They go to standard
// output and standard error as they are (ASCII).
#pragma once

namespace cli::msg {

// Each line fits a terminal of 80 columns.
constexpr char kUsage[] =
    "usage: vokhead                               edit a picture chosen from a list\n"
    "       vokhead FILE                          edit FILE's author and comment\n"
    "       vokhead -l [-r] [--json] [--no-header] [PATH...]\n"
    "                                             print the header of each picture\n"
    "       vokhead [-a TEXT] [-c TEXT] [-n] [-q] [--force] FILE...\n"
    "                                             set each FILE's author or comment\n"
    "       vokhead --apply=LIST [-nq] [--force]  write back an edited --list table\n"
    "       vokhead -h|--help                     show this help\n"
    "       vokhead -V|--version                  show the version\n";
// Opens with an empty line, so it stands apart from whatever is printed before it. Options without
// a short form are indented by six columns, which lines them up with the long names above. Each
// backslash is doubled for the compiler: the four after "tables:" print as the two that a table
// writes for one.
constexpr char kHelp[] =
    "\n"
    "  -l, --list          print path, tag, author and comment of each picture as a\n"
    "                      table; a directory gives its *.vok files (none given: the\n"
    "                      working directory)\n"
    "  -r                  with --list, the files of sub-directories too\n"
    "      --json          with --list, JSON Lines instead of the table\n"
    "      --no-header     with --list, the table without the line naming the\n"
    "                      columns (for xargs, which may run vokhead more than once)\n"
    "  -a, --author=TEXT   set the author of each FILE\n"
    "  -c, --comment=TEXT  set the comment of each FILE\n"
    "      --apply=LIST    rewrite the files of an edited --list table (\"-\": stdin)\n"
    "  -n, --dry-run       show what would change, touch nothing\n"
    "      --force         also rewrite files whose line 1 is no VOK picture header\n"
    "                      (-n then shows the old and the new lines whole)\n"
    "  -q, --quiet         no progress line on a terminal during a long rewrite\n"
    "\n"
    "Texts and paths are escaped in tables: \\\\ \\t \\n \\r, and \\xHH for other control\n"
    "bytes and for bytes that are no Shift-JIS (in paths: UTF-8) character.\n"
    "See vokhead(1).\n";
// A printf format: it takes three ints, in the order rewritten, unchanged, failed.
constexpr char kSummary[] = "%d rewritten, %d unchanged, %d failed\n";

// Usage errors: each is said in one line, then kTryHelp.
constexpr char kTryHelp[] = "Try 'vokhead --help'.\n";
// From here to kOneFile the texts hold neither the program's name nor a line feed; the code that
// prints them has to add what the line needs.
constexpr char kUnknown[] = "unknown option";
constexpr char kMissing[] = "option needs an argument";
constexpr char kTwice[] = "option given twice";
constexpr char kListAndSet[] = "--list cannot be combined with --author, --comment or --apply";
constexpr char kApplyAndSet[] = "--apply cannot be combined with --author, --comment or files";
constexpr char kListOnly[] = "-r, --json and --no-header go with --list";
constexpr char kDryOnly[] = "-n goes with --author, --comment or --apply";
constexpr char kForceOnly[] = "--force goes with --author, --comment or --apply";
constexpr char kNoFiles[] = "no FILE given";
constexpr char kOneFile[] = "without options, one FILE only";

// Why a file or a table line failed.
constexpr char kBadEscape[] = "bad escape";
constexpr char kNoSjis[] = "text cannot be converted to Shift-JIS";
constexpr char kControl[] = "text holds a control character";
// The 75 is spelled out, so it has to follow the limit that fits_field tests. Bytes count, not
// characters: 37 double-byte characters make 74 and leave room for one single-byte character.
constexpr char kTooLong[] = "text longer than 75 bytes in Shift-JIS";
// head_at gives this for every result of read_lines but a whole header, so one text has to name
// both causes.
constexpr char kBadHeader[] = "header line too long or holding a NUL byte";
constexpr char kNotPicture[] = "not a VOK picture header";
// Said by edit_file before it looks up the DOS path, and by head_of before it reads a byte.
constexpr char kNotRegular[] = "not a regular file";
constexpr char kNoDosPath[] = "not reachable on the drive by DOS names";
// edit_file refuses a path whose size() is state::kStr or more, so the 99 holds only while kStr is
// 100; the two have to change together.
constexpr char kDosPathLong[] = "DOS path longer than 99 bytes";
// A whole line, with the program's name and the line feed, as main hands it to fputs with no
// formatting.
constexpr char kOutOfMemory[] = "vokhead: out of memory\n";
constexpr char kCwdTooDeep[] =
    "vokhead: the working directory's path is longer than 4095 bytes; the drive cannot reach "
    "it\n";
constexpr char kNoHeaderLine[] = "no header line";
constexpr char kNoPathColumn[] = "no path column";
constexpr char kNoTextColumn[] = "neither an author nor a comment column";
constexpr char kColumnTwice[] = "column given twice";
constexpr char kFieldCount[] = "wrong number of fields";
constexpr char kBadPath[] = "empty path, or a path holding a NUL byte";
constexpr char kPathTwice[] = "path given twice";
// In this text and the next two the bound is written out as words, so a changed limit needs its
// text changed too.
constexpr char kLineTooLong[] = "line longer than 65536 bytes";  // table.h's bounds
constexpr char kTooManyRows[] = "more than 100000 rows";
constexpr char kTableTooLarge[] = "table larger than 64 MiB";
constexpr char kNoMemory[] = "the table does not fit in memory";
constexpr char kChanged[] = "changed during the run; left as it is";
constexpr char kNotOpened[] = "cannot be opened for the rewrite";
constexpr char kNoCopy[] = "no new copy can be created beside it";
constexpr char kReadFault[] = "read error; left as it is";
constexpr char kWriteFault[] = "write error; left as it is";
constexpr char kReadOnly[] = "read-only; left as it is";
constexpr char kNotReplaced[] = "the new copy cannot take its place; left as it is";
constexpr char kCopyGone[] = "the new copy was removed or replaced by someone else; left as it is";
constexpr char kOutputLost[] = "write error; the output is incomplete";
// Unlike the reasons that end in "left as it is", this one is about a file that already has its
// new content.
constexpr char kDirSyncFailed[] = "rewritten, but syncing its directory failed";
constexpr char kStopped[] = "stopped by a signal; left as it is";
// A reason for one file, without the program's name and line feed, which report adds; kOutOfMemory
// is the complete line.
constexpr char kOutOfMemoryLeft[] = "out of memory; left as it is";

}  // namespace cli::msg
