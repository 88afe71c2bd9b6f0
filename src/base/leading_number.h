// Numbers read from text the program does not control (a server's answer, a
// registry value), with a defined result for every text.
#pragma once

// The number at the start of the text as C reads one: white space, an
// optional sign, decimal digits; anything after them is ignored, and a text
// without digits is 0. False, with *value untouched, for a null text or a
// number outside the range of int (twenty digits, say): such a number is no
// value at all, and every caller treats it as not the value it looks for.
bool ParseLeadingInt(const char* text, int* value);
