/*
 * Finds keywords by id with a linear scan, as the tables are keyed by keyword, and a name's family
 * through the library's own lookup. The returned views point into the tables; nothing is copied.
 */
#include "keywords.hpp"

namespace mesk_tool {
namespace {

std::string_view row_key(const mesk_map_entry *table, std::uint64_t rows, std::int64_t id) {
    // If several rows share an id, the first one gives the keyword.
    for (std::uint64_t i = 0; i < rows; ++i)
        if (table[i].value == id) return {table[i].key.data, table[i].key.length};
    return {};
}

} // namespace

std::string_view var_type_keyword(std::int64_t id) {
    return row_key(mesk_var_types, mesk_var_types_num, id);
}

std::string_view method_keyword(std::int64_t id) {
    return row_key(mesk_methods, mesk_methods_num, id);
}

std::int64_t var_family(std::string_view name) {
    return mesk_map_lookup(mesk_var_types, mesk_var_types_num, name.data(), name.size(), 1);
}

} // namespace mesk_tool
