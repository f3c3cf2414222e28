/*
 * Builds the message for a name the tool does not know and looks for a known name to suggest. The
 * unknown name is measured against each candidate by edit distance, the nearest acceptable one is
 * kept, and the message gains its question only when there is one.
 */
#include "usage.hpp"

#include <algorithm>

namespace mesk_tool {
namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
std::size_t distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. Row
    // and column 0 stand for an empty prefix, reached by deletions or insertions alone.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap of neighbours costs one edit: "jsno" is 1 from "json", where substitutions
            // alone would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string closest(std::string_view typed, const std::vector<std::string> &known) {
    // "--chunk=5" is the option "--chunk".
    if (typed.substr(0, 2) == "--") typed = typed.substr(0, typed.find('='));
    std::string best;
    std::size_t best_distance = 0;
    for (const std::string &name : known) {
        const std::size_t d = distance(typed, name);
        // A slip or two, fewer in short names; a typed prefix of a name counts as close.
        const bool close = d <= std::min<std::size_t>(2, name.size() / 3) ||
                           (typed.size() >= 3 && name.compare(0, typed.size(), typed) == 0);
        // The allowance is 1 for names of 3 to 5 characters, 2 from 6 on, and 0 below 3. "--ch" is
        // 3 edits from "--chunk" but passes as its prefix. The strict comparison keeps the earlier
        // name on a tie.
        if (close && (best.empty() || d < best_distance)) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

std::string unknown(std::string_view kind, std::string_view typed,
                    const std::vector<std::string> &known) {
    std::string out = "unknown " + std::string(kind) + " \"" + std::string(typed) + "\"";
    // `closest` cuts "=value" from its own view only, so the message still quotes the argument as
    // typed.
    const std::string guess = closest(typed, known);
    if (!guess.empty()) out += ", did you mean \"" + guess + "\"?";
    return out;
}

} // namespace mesk_tool
