// The run state: what `main` holds for the whole run and hands to the
// chooser and the header rewrite. It lives apart from the driver so that
// each of them can include it.
#pragma once

#include "header/format.h"
#include "platform/dos/drive.h"
#include "platform/dos/search.h"
#include "platform/dos/stream.h"

namespace state {

constexpr int kCurrent = 80;  // search pattern: 79 bytes and a NUL
constexpr int kStr = 100;     // name field, later the chosen file's path

struct Run {
  unsigned buffer = 0;                  // paragraph of the 2048-byte copy buffer
  unsigned char* buff = nullptr;        // its first byte
  unsigned drv = 0;                     // current drive letter ('A')
  char current[kCurrent] = {};          // search pattern
  char str[kStr] = {};                  // name field / chosen path
  short num = 0;                        // entries that count for the typed name
  dos::find_t fi = {};                  // the find record: the entry being examined
  unsigned char att = 0;                // attribute of the entry the typed name matched
  char ext[4] = {};                     // extension of the entry being examined
  char header[header::kLine] = {};      // line 1 as read
  char header2[header::kLine] = {};     // line 2 as read; the comment being edited
  char format[header::kFormat] = {};    // the tag
  char drawner[header::kDrawner] = {};  // the author being edited
  dos::stream* vok = nullptr;           // the picture file, read
  dos::stream* ne = nullptr;            // the private copy, written
};

}  // namespace state
