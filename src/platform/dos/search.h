// The directory searches of the drive (drive.h): findnames and findnext, in
// MS-DOS's way, over the DOS name tables of tables.h.
#pragma once

namespace dos {

// The directory-search record: MS-DOS's, but for the time, date and size
// of the entry, which no caller reads.
struct find_t {
  char reserved[21];     // search state between findnames and findnext
  unsigned char attrib;  // 0x02 hidden, 0x10 directory, 0x20 archive
  char name[13];         // 8.3 name, NUL-terminated
};

// Searches the directory named by the path for entries matching its last
// component (wildcards "*" and "?"), in the byte order of their DOS names,
// "." and ".." first below the root. 0 when found, else 2 (no entry), 3 (no
// such directory). With the mask 0xFFFF every entry is returned; otherwise
// hidden (0x02), system (0x04) and directory (0x10) entries only when their
// bits are in the mask. Each record holds an entry's DOS name and its
// directory (0x10), archive (0x20) and hidden (0x02) bits; the kinds come
// from the directory itself, where it gives them, so a listing of many
// entries does not look at each one. The read-only bit is not looked up.
int findnames(const char* path, unsigned attrib, find_t* f);
int findnext(find_t* f);  // 0 while more, then 18

}  // namespace dos
