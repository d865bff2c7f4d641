// Reading numbers out of narrow text (bytes in the ANSI code page; the caller converts wide text and
// decides how many of its characters take part).
#pragma once

// A decimal real number: white space (space, tab to carriage return) at the start is skipped, then an
// optional "+" or "-", decimal digits with an optional decimal point ".", and an optional exponent ("e" or
// "E", an optional sign, digits). The reading stops at the first other character; an exponent without
// digits is not part of the number. No digits give 0, as does a missing text.
//
// The result is the nearest 32-bit float. A number beyond the float range becomes the largest finite float
// of its sign, so that it can be written out with "%4.2f" and read back; one too small for a float becomes
// 0 of its sign.
float util_ParseReal(const char* ansiText);
