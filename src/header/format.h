// The header format's limits: how long a picture file's two header lines
// and their parts may be, and the buffers that hold them. The run state
// sizes its buffers by them, so this file includes nothing.
#pragma once

namespace header {

constexpr int kLine = 100;                // a line as read: at most kLine - 1 bytes and a NUL
constexpr int kTagLeng = 6;               // the tag: the first 6 bytes of line 1
constexpr int kAuthorAt = 16;             // the author starts here in line 1
constexpr int kAuthorMax = 79;            // the most bytes of the author taken from line 1
constexpr unsigned char kFieldLeng = 75;  // the edit field's capacity (author and comment)
constexpr int kFormat = 12;               // the tag buffer
constexpr int kDrawner = 82;              // the author buffer
// The most bytes the two line reads take from a file: each line read takes
// at most kLine - 1 bytes, and one more for a CR LF cut between them.
constexpr int kMostRead = 2 * kLine;
// The two composed lines: the tag, " Drawn by ", the author, CR LF, the
// comment, CR LF, and a NUL.
constexpr int kComposed = kFormat + 10 + kDrawner + 2 + kLine + 2 + 1;

// Each buffer holds what is put in it: the tag and the author as line 1
// gives them, with their NUL, and either field as the edit field types it
// (its capacity and two bytes more).
static_assert(kFormat >= kTagLeng + 1);
static_assert(kDrawner >= kAuthorMax + 1 && kDrawner >= kFieldLeng + 2);
static_assert(kLine >= kFieldLeng + 2);

}  // namespace header
