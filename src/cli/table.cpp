// Reading an edited --list table back.
#include "cli/table.h"

#include <climits>

#include "cli/messages.h"
#include "header/lines.h"

namespace cli {

namespace {

// The longest row --list writes: each byte of the path, the tag, the
// author and the comment as "\xHH", and three tabs.
constexpr std::size_t kLongestRow =
    4 * (PATH_MAX + header::kTagLeng + header::kAuthorMax + header::kLine) + 3;
static_assert(kLineMost > kLongestRow);

// The lines of the text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

constexpr int kNone = -1;

}  // namespace

bool bounded_text::append(std::string_view piece, fault& bad) {
  const std::size_t room = kTableMost - text_.size();
  std::size_t bytes = line_bytes_;
  int line = line_;
  for (std::size_t at = 0; at < piece.size();) {
    // A line that has a byte is there: a row past the last one allowed.
    if (bytes == 0 && line > kRowsMost + 1) {
      bad = {line, msg::kTooManyRows};
      return false;
    }
    const std::size_t lf = piece.find('\n', at);
    const bool ends = lf != std::string_view::npos;
    bytes += (ends ? lf : piece.size()) - at;
    if (bytes > kLineMost) {
      bad = {line, msg::kLineTooLong};
      return false;
    }
    if ((ends ? lf + 1 : piece.size()) > room) {
      bad = {line, msg::kTableTooLarge};
      return false;
    }
    if (!ends) break;
    ++line;
    bytes = 0;
    at = lf + 1;
  }
  text_.append(piece);
  line_bytes_ = bytes;
  line_ = line;
  return true;
}

std::vector<row> read_table(std::string_view text, codeset cs, std::vector<fault>& faults) {
  std::vector<row> rows;
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty()) {
    faults.push_back({1, msg::kNoHeaderLine});
    return rows;
  }
  const std::vector<std::string_view> names = fields_of(lines[0]);
  int path = kNone, author = kNone, comment = kNone;
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    int* column = names[i] == "path"      ? &path
                  : names[i] == "author"  ? &author
                  : names[i] == "comment" ? &comment
                                          : nullptr;
    if (column == nullptr) continue;
    if (*column != kNone) {
      faults.push_back({1, msg::kColumnTwice});
      return rows;
    }
    *column = i;
  }
  if (path == kNone) {
    faults.push_back({1, msg::kNoPathColumn});
    return rows;
  }
  if (author == kNone && comment == kNone) {
    faults.push_back({1, msg::kNoTextColumn});
    return rows;
  }
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const int line = static_cast<int>(n) + 1;
    const std::vector<std::string_view> f = fields_of(lines[n]);
    if (f.size() != names.size()) {
      faults.push_back({line, msg::kFieldCount});
      continue;
    }
    row r;
    r.line = line;
    r.has_author = author != kNone;
    r.has_comment = comment != kNone;
    const char* why = nullptr;
    if (!get_path(f[path], r.path, why) ||
        (r.has_author && !get_text(f[author], cs, r.author, why)) ||
        (r.has_comment && !get_text(f[comment], cs, r.comment, why))) {
      faults.push_back({line, why});
      continue;
    }
    if (r.path.empty() || r.path.find('\0') != std::string::npos) {
      faults.push_back({line, msg::kBadPath});
      continue;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace cli
