/*
 * Cuts a command string into words and judges single words as keywords or numbers, keeping no
 * state between calls. The caller splits first and then tests the words one by one.
 */
#include "platform/sdl2/mci_command.h"

#include <cstdint>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

MCIERROR mci_split(const char *command, std::vector<std::string> &words)
{
    words.clear();
    const char *p = command;
    for (;;) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') return 0;
        std::string word;
        if (*p == '"') {
            const char *end = p + 1;
            while (*end && *end != '"') ++end;
            if (*end != '"') return MCIERR_NO_CLOSING_QUOTE;
            // An empty pair of quotes gives an empty word, and text right after a closing quote
            // starts a new word.
            word.assign(p + 1, end);
            p = end + 1;
        } else {
            const char *end = p;
            while (*end && !is_blank(*end)) ++end;
            word.assign(p, end);
            p = end;
        }
        words.push_back(std::move(word));
    }
}

bool mci_word_is(const std::string &word, const char *keyword)
{
    std::size_t i = 0;
    for (; keyword[i]; ++i)
        if (i >= word.size() || lower(word[i]) != lower(keyword[i])) return false;
    return i == word.size();
}

bool mci_parse_number(const std::string &word, DWORD &value)
{
    // Ten digits can't overflow the 64-bit sum, so the range test below sees the true number:
    // 4294967295 passes, 4294967296 is refused. On failure value is left as it was.
    if (word.empty() || word.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<DWORD>(v);
    return true;
}
