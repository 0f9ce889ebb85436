// Reading media command strings: words, keywords and numbers.
#pragma once

#include "platform/mci.h"

#include <string>
#include <vector>

// Splits a command into words: blanks separate them, a double-quoted run is
// one word without its quotes. Fails on an unterminated quote.
MCIERROR mci_split(const char *command, std::vector<std::string> &words);

// Keywords, device types and aliases compare without regard to case.
bool mci_word_is(const std::string &word, const char *keyword);

// A decimal number of at most 32 bits; false for anything else.
bool mci_parse_number(const std::string &word, DWORD &value);
