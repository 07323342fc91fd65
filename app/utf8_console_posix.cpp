/*
 * Both operations are empty, so stdout and stderr keep their buffering.
 */
#include "app/utf8_console.h"

CUtf8Console::CUtf8Console() = default;

CUtf8Console::~CUtf8Console() = default;
