// What both output formats of decode keep of a packet while it is read: the entity modifier
// being read, with its value when it is to be expanded, and the values a template may name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace mesk_tool {

// List and dictionary values up to this size are expanded; longer ones are shown as bytes.
inline constexpr std::size_t expand_limit = 1u << 20;
// Values of variables that templates name are kept for the template up to this size.
inline constexpr std::size_t template_value_limit = 64u << 10;

class packet_context {
  public:
    struct entity {
        std::string name;
        std::int64_t family = 0;
        bool expand = false;   // a list or dictionary value held whole to be expanded
        bool too_long = false; // a list or dictionary value too long to hold
        bool retain = false;   // named by a template
        std::string bytes;     // the value, when held
    };

    void clear();
    void routing(std::string_view name, std::string_view value);
    // `length` is the value's length, announced or (without one) that of the value.
    const entity &begin_entity(std::string_view name, std::uint64_t length);
    void piece(std::string_view bytes);
    const entity &end_entity();
    const entity &current() const noexcept { return current_; }

    // The method's template filled from the entity variables, or the routing variables where
    // the entity header has none of that name; empty when the method has no template.
    std::string text(std::string_view method_template) const;

  private:
    entity current_;
    std::map<std::string, std::string, std::less<>> entity_vars_;
    std::map<std::string, std::string, std::less<>> routing_vars_;
};

} // namespace mesk_tool
