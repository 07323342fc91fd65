#pragma once
// A program's command line as UTF-8, the form in which every program of the tool takes file
// names (the file API of each platform opens them so: firmware/file_reader.h).
//   Linux: the arguments as main received them, byte for byte.
//   Windows: main's argv is in the ANSI code page, which cannot spell most names ("Größe" is not
//   UTF-8 there, "固件" becomes "??"), so the process's wide command line is split instead
//   (CommandLineToArgvW) and converted (text/utf8_from_utf16.h). Reading the command line, not a
//   wide entry point (wmain, -municode), lets the console programs' main and the dialog's
//   WinMain, which has no argv, use the same class unchanged. There argc and argv are read
//   only when the wide command line cannot be split; WinMain passes 0 and nullptr.
// Made on the main thread at the start of the program.

#include <string>
#include <vector>

class CProgramArguments {
public:
    CProgramArguments(int argc, char** argv);
    CProgramArguments(const CProgramArguments&) = delete;
    CProgramArguments& operator=(const CProgramArguments&) = delete;

    // The number of arguments, the program's own name first, as main's argc.
    int Count() const { return static_cast<int>(m_texts.size()); }
    // The arguments in argv's form, ending in a null pointer; valid while this object lives.
    char** Values() { return m_values.data(); }

private:
    void Add(std::string text);
    void Seal();

    std::vector<std::string> m_texts;
    std::vector<char*> m_values;
};
