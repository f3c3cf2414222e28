#include "values.hpp"

namespace mesk_tool {

std::string value_error_at(const mesk::error &e) {
    return std::string(e.name()) + " at byte " + std::to_string(e.offset);
}

const char *value_error_reason(const mesk::error &e) {
    switch (e.source) {
    case mesk::error_source::parse_list:
        switch (e.code) {
        case MESK_PARSE_LIST_ERR_LENGTH: return "bad element length";
        case MESK_PARSE_LIST_ERR_TYPE: return "bad element type";
        case MESK_PARSE_LIST_ERR_DELIMITER: return "an element must begin with \"|\"";
        default: return "unexpected list parser result";
        }
    case mesk::error_source::parse_dict:
        switch (e.code) {
        case MESK_PARSE_DICT_ERR_VALUE_LENGTH: return "bad value length";
        case MESK_PARSE_DICT_ERR_VALUE_TYPE: return "bad value type";
        case MESK_PARSE_DICT_ERR_KEY_LENGTH: return "a key length is not followed by \" \"";
        case MESK_PARSE_DICT_ERR_DELIMITER: return "an entry must begin with \"{\"";
        default: return "unexpected dictionary parser result";
        }
    default: return "the value ends inside an item or before its announced length";
    }
}

bool rebuilds_exactly(const mesk::parsed<mesk::list_element> &list, std::string_view bytes) {
    mesk::list_builder builder(list.type);
    for (const mesk::list_element &e : list.items)
        builder.add(e);
    std::string out;
    return !builder.append_to(out) && out == bytes;
}

bool rebuilds_exactly(const mesk::parsed<mesk::dict_entry> &dict, std::string_view bytes) {
    mesk::dict_builder builder(dict.type);
    for (const mesk::dict_entry &e : dict.items)
        builder.add(e);
    std::string out;
    return !builder.append_to(out) && out == bytes;
}

} // namespace mesk_tool
