// Writes a subsystem's table of console texts, given there as the text the
// user reads (UTF-8), as a C++ header of the Shift-JIS (CP932) bytes the
// program writes:
//   <generator> <namespace> <source name> <output header>
// The table is compiled in (VOKHEAD_MESSAGES names it, a file of
// MESSAGE(kName, "text") lines), so the compiler reads its string literals.
// A text with a character that has no CP932 form stops the build.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/text/sjis.h"

namespace {

struct message {
  const char* name;
  const char* text;
};

constexpr message kTable[] = {
#define MESSAGE(name, text) {#name, text},
#include VOKHEAD_MESSAGES
#undef MESSAGE
};

// A C++ string literal of the bytes: printable ASCII as it is, every other
// byte (and the quote, the backslash and the question mark) as a three-digit
// octal escape, which no following character can extend.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b <= 0x7E && b != '"' && b != '\\' && b != '?') {
      out.push_back(ch);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      out += esc;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NAMESPACE SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
  std::ostringstream h;
  h << "// Generated from " << argv[2] << ": its texts in Shift-JIS (CP932).\n"
    << "// Do not edit; edit the table.\n"
    << "#pragma once\n\n"
    << "namespace " << argv[1] << "::messages {\n\n";
  for (const message& m : kTable) {
    std::string sjis;
    if (!con::sjis::text_to_sjis(m.text, sjis)) {
      std::fprintf(stderr, "%s: %s has a character with no Shift-JIS form\n", argv[2], m.name);
      return 1;
    }
    h << "inline constexpr char " << m.name << "[] = " << literal(sjis) << ";\n";
  }
  h << "\n// Every text with its name.\n"
    << "struct named {\n  const char* name;\n  const char* text;\n};\n"
    << "inline constexpr named kMessages[] = {\n";
  for (const message& m : kTable) h << "    {\"" << m.name << "\", " << m.name << "},\n";
  h << "};\n\n}  // namespace " << argv[1] << "::messages\n";

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << h.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
