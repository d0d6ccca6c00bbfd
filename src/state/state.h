// The run state: what `main` holds for the whole run and hands to the
// chooser and the header rewrite. It lives apart from the driver so that
// each of them can include it.
#pragma once

#include "platform/dos/stream.h"

namespace state {

constexpr int kCurrent = 80;  // search pattern: 79 bytes and a NUL
constexpr int kStr = 100;     // name field, later the chosen file's path
constexpr int kHeader = 100;  // a header line as read
constexpr int kFormat = 12;   // the format tag
constexpr int kDrawner = 82;  // the author being edited

struct Run {
  unsigned buffer = 0;            // paragraph of the 2048-byte copy buffer
  unsigned char* buff = nullptr;  // its first byte
  unsigned drv = 0;               // current drive letter ('A')
  char current[kCurrent] = {};    // search pattern
  char str[kStr] = {};            // name field / chosen path
  short num = 0;                  // entries that count for the typed name
  unsigned char att = 0;          // attribute of the entry the typed name matched
  char ext[4] = {};               // extension of the entry being examined
  char header[kHeader] = {};      // line 1 as read
  char header2[kHeader] = {};     // line 2 as read; the comment being edited
  char format[kFormat] = {};      // the tag
  char drawner[kDrawner] = {};    // the author being edited
  dos::stream* vok = nullptr;     // the picture file, read
  dos::stream* ne = nullptr;      // the private copy, written
};

}  // namespace state
