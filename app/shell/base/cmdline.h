// Command lines for Windows programs, which receive one text and split it
// themselves (the C runtime's and CommandLineToArgvW's rules).
#pragma once

#include <string>
#include <vector>

// The arguments joined so that the program reads back exactly these
// arguments: an argument with a blank, tab, newline or double quote (or an
// empty one) is quoted, quotes inside are escaped, and backslashes are doubled
// only where they precede a quote.
std::string windowsCommandLine(const std::vector<std::string>& args);
