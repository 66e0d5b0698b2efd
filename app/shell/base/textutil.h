// Small text helpers for values that come from outside (the page, the
// backend's catalogue, policy texts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at s[i] (1 to 4) and its code point
// in `cp`; 0 for an invalid, overlong, truncated or surrogate sequence.
std::size_t utf8At(std::string_view s, std::size_t i, char32_t& cp);

// `s` without white space at either end: the ASCII blanks (space, \t, \n, \v,
// \f, \r) and the Unicode spaces (U+0085, U+00A0, U+1680, U+2000–U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trimBlanks(std::string_view s);

// The length of the blank that starts at s[i]: 1 for an ASCII one, the UTF-8
// length of a Unicode space; 0 for anything else. The blanks are the ones
// trimBlanks removes.
std::size_t blankAt(std::string_view s, std::size_t i);

// `c` in lower case when it is A-Z, otherwise as it is.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with A-Z in lower case and every other byte as it is: for names the
// machine reads (schemes, hosts, header names, file extensions).
std::string asciiLower(std::string_view s);

// Whether `a` and `b` are the same text when A-Z count as a-z, as asciiLower
// folds them, without a copy.
bool sameAsciiLetters(std::string_view a, std::string_view b);

// `s` with every `what` replaced by `with`, left to right; a `with` that
// contains `what` is not scanned again.
std::string replaceAll(std::string s, std::string_view what, std::string_view with);

// Exactly "http://" or "https://" at the start: case-sensitive, no trimming.
// The only addresses the shell hands to a browser.
bool isWebAddress(std::string_view url);

// `s` in lower case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// full-width Latin letters; everything else (invalid UTF-8 included) unchanged.
std::string lowerText(std::string_view s);
