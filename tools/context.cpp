/*
 * Gathers the values that a packet's method text is filled from. An entity value goes through
 * begin_entity, then piece for its bytes, then end_entity, which files it by name for text to look
 * up. clear drops the filed values, which would otherwise fill a later packet's text.
 */
#include "context.hpp"

#include <mesk.hpp>

#include <optional>
#include <set>

namespace mesk_tool {
namespace {

// The variable names the templates' placeholders ask for, as the library finds them.
const std::set<std::string, std::less<>> &template_names() {
    // Built once, on first use: filling each template makes the callback record every name asked
    // for.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        for (const mesk_string &t : mesk_templates)
            (void)mesk::fill_template(mesk::to_view(t), [&out](std::string_view name) {
                out.emplace(name);
                return std::optional<std::string_view>();
            });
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
    // Starting afresh matters because piece only appends to bytes.
    current_ = entity{};
    current_.name = name;
    current_.family = mesk::var_type_of(name);
    const bool structured =
        current_.family == MESK_VAR_TYPE_LIST || current_.family == MESK_VAR_TYPE_DICT;
    const bool small = length <= expand_limit;
    current_.expand = structured && small;
    current_.too_long = structured && !small;
    // A 100 KiB list that a template names is expanded but not retained, being over 64 KiB.
    current_.retain = length <= template_value_limit && template_names().count(name) != 0;
    return current_;
}

void packet_context::piece(std::string_view bytes) {
    if (current_.expand || current_.retain) current_.bytes.append(bytes);
}

// A repeated name overwrites the value filed earlier.
const packet_context::entity &packet_context::end_entity() {
    if (current_.retain) entity_vars_[current_.name] = current_.bytes;
    return current_;
}

// An empty entity value still counts as found and hides the routing one.
std::string packet_context::text(std::string_view method_template) const {
    return mesk::fill_template(method_template, [this](std::string_view name) {
        for (const auto *vars : {&entity_vars_, &routing_vars_}) {
            const auto found = vars->find(name);
            if (found != vars->end()) return std::optional<std::string_view>(found->second);
        }
        return std::optional<std::string_view>();
    });
}

} // namespace mesk_tool
