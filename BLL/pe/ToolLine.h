// What the image tools and the PE-side commands share: a command line formatted into a buffer
// of fixed size, and a child started from it.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "CommandInteraction.h"

namespace pe_tools {

// printf-style (Microsoft rules) into at most size - 1 characters; false with
// ERROR_FILENAME_EXCED_RANGE as the last error when the line would not fit: a cut line could
// name another file or drop a switch.
bool FormatLine(std::string* line, size_t size, const char* format, ...);

// The start's last error, never 0 (a start that failed without one is a general failure).
DWORD StartError();

// Starts the ANSI line; null with the start's last error.
command_interaction::CommandChannel* Start(command_interaction::CommandInteractor& interactor, const std::string& line);

}  // namespace pe_tools
