#include "context.hpp"

#include "keywords.hpp"

#include <mesk.hpp>

#include <set>
#include <vector>

namespace mesk_tool {
namespace {

// The variable names the templates' placeholders ask for.
const std::set<std::string, std::less<>> &template_names() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        for (const mesk_string &t : mesk_templates) {
            const std::string_view text = mesk::to_view(t);
            for (std::size_t open = text.find('['); open != std::string_view::npos;
                 open = text.find('[', open + 1)) {
                const std::size_t close = text.find(']', open + 1);
                if (close == std::string_view::npos) break;
                out.emplace(text.substr(open + 1, close - open - 1));
            }
        }
        return out;
    }();
    return names;
}

} // namespace

void packet_context::clear() {
    entity_vars_.clear();
    routing_vars_.clear();
}

void packet_context::routing(std::string_view name, std::string_view value) {
    if (value.size() <= template_value_limit && template_names().count(name) != 0)
        routing_vars_[std::string(name)] = std::string(value);
}

const packet_context::entity &packet_context::begin_entity(std::string_view name,
                                                           std::uint64_t length) {
    current_ = entity{};
    current_.name = name;
    current_.family = var_family(name);
    const bool structured =
        current_.family == MESK_VAR_TYPE_LIST || current_.family == MESK_VAR_TYPE_DICT;
    const bool small = length <= expand_limit;
    current_.expand = structured && small;
    current_.too_long = structured && !small;
    current_.retain = length <= template_value_limit && template_names().count(name) != 0;
    return current_;
}

void packet_context::piece(std::string_view bytes) {
    if (current_.expand || current_.retain) current_.bytes.append(bytes);
}

const packet_context::entity &packet_context::end_entity() {
    if (current_.retain) entity_vars_[current_.name] = current_.bytes;
    return current_;
}

std::string packet_context::text(std::string_view method_template) const {
    if (method_template.empty()) return {};
    auto lookup = [this](std::string_view key) -> std::optional<std::string_view> {
        for (const auto *vars : {&entity_vars_, &routing_vars_}) {
            const auto found = vars->find(key);
            if (found != vars->end()) return found->second;
        }
        return std::nullopt;
    };
    std::vector<char> room(4096);
    std::string out;
    mesk_text_state state{};
    state.tmpl = mesk::to_mesk(method_template);
    state.open_delim = {1, "["};
    state.close_delim = {1, "]"};
    using lookup_type = decltype(lookup);
    const auto callback = [](void *context, const char *name, std::uint64_t length,
                             mesk_string *value) {
        const std::optional<std::string_view> found =
            (*static_cast<const lookup_type *>(context))(std::string_view(name, length));
        if (!found) return -1;
        *value = mesk::to_mesk(*found);
        return 0;
    };
    for (;;) {
        state.buffer = {room.size(), room.data()};
        const std::uint64_t cursor = state.cursor;
        const mesk_text_rc rc = mesk_text(&state, callback, &lookup);
        if (rc == MESK_TEXT_NO_SUBST) return std::string(method_template);
        out.append(room.data(), state.written);
        if (rc == MESK_TEXT_COMPLETE) return out;
        // No room for the next piece: take what was written away, or give more room.
        if (state.written == 0 && state.cursor == cursor) room.resize(room.size() * 2);
        state.written = 0;
    }
}

} // namespace mesk_tool
