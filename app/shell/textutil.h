// Small text helpers for values that come from outside (the page, the
// backend's catalogue, policy texts).
#pragma once

#include <string>
#include <string_view>

// `s` without white space at either end: the ASCII blanks (space, \t, \n, \v,
// \f, \r) and the Unicode spaces (U+0085, U+00A0, U+1680, U+2000–U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trimBlanks(std::string_view s);

// `s` in lower case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// full-width Latin letters; everything else (invalid UTF-8 included) unchanged.
std::string lowerText(std::string_view s);
