#pragma once
// A message box (MessageBoxA: text, caption, MB_ flags) that shows its caption whole. The
// system sizes a box to its text and buttons and cuts a longer caption ("Zelvo... r1.21"); this
// one is widened, centred where it was, with its button in the middle. Window thread only; one
// box at a time per thread.

#include <windows.h>

int CaptionedMessageBox(HWND owner, const char* text, const char* caption, UINT type);
