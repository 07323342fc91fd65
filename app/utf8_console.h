#pragma once
// Text that a console shows as written: every program of the tool writes UTF-8 (file names
// included) to standard output and standard error.
//   Linux: nothing to do; a terminal takes the bytes as they are.
//   Windows: a console reads bytes in its output code page (an OEM one such as 437 or 850
//   unless told otherwise), and the C runtime may convert console text on the way, so "Größe"
//   and "固件" came out garbled. While the object lives, each of the two streams that is a
//   console writes its bytes unchanged (binary mode; fully buffered, so that a character's bytes
//   reach the console together: the programs flush at the end of each line), the console reads
//   them as UTF-8 and carries out the escape sequences that the progress bar uses. The code
//   page and the console's modes are put back when the object ends, and also when the console
//   ends the process (Ctrl-C or Ctrl-Break that the program does not handle, the window
//   closed). A stream that is a file or a pipe is left alone: it gets the same UTF-8 bytes.
// One per process, made first thing in main on the main thread, before anything is written and
// before a handler of stop signals is installed: console events are offered to the handlers
// last registered first, and this one puts the console back and lets the process end.

class CUtf8Console {
public:
    CUtf8Console();
    ~CUtf8Console();
    CUtf8Console(const CUtf8Console&) = delete;
    CUtf8Console& operator=(const CUtf8Console&) = delete;
};
