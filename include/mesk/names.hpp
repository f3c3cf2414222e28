/* mesk/names.hpp: method classification, keyword tables, message templates, packet ids
 * and uniforms.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_NAMES_HPP
#define MESK_NAMES_HPP

#include "builders.hpp"
#include "errors.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace mesk {

/* ==========================================================================================
 * Methods, keywords and uniforms
 * ========================================================================================== */

// A method keyword's classification: its id (of the most specific listed family when the
// keyword itself is not listed; MESK_METHOD_NONE when neither is), family id and flags word.
struct method_info {
    mesk_method_id id = MESK_METHOD_NONE;
    std::int32_t family = 0;
    std::int32_t flags = 0;

    static method_info of(std::string_view keyword) noexcept {
        method_info m;
        m.id = static_cast<mesk_method_id>(
            mesk_method(keyword.data(), keyword.size(), &m.family, &m.flags));
        return m;
    }

    bool listed() const noexcept { return id != MESK_METHOD_NONE; }
    // The message template of the id; empty when it has none.
    std::string_view message_template() const noexcept {
        constexpr int slots = sizeof mesk_templates / sizeof mesk_templates[0];
        return id >= 0 && id < slots ? to_view(mesk_templates[id]) : std::string_view{};
    }

    friend bool operator==(const method_info &a, const method_info &b) noexcept {
        return a.id == b.id && a.family == b.family && a.flags == b.flags;
    }
    friend bool operator!=(const method_info &a, const method_info &b) noexcept {
        return !(a == b);
    }
};

// Whether `keyword` equals `family` or continues it with "_".
inline bool inherits(std::string_view family, std::string_view keyword) noexcept {
    return mesk_inherits(family.data(), family.size(), keyword.data(), keyword.size()) ==
           MESK_INHERITS_YES;
}

// Whether the parts of `pattern` occur in order among those of `keyword`.
inline bool matches(std::string_view pattern, std::string_view keyword) noexcept {
    return mesk_matches(pattern.data(), pattern.size(), keyword.data(), keyword.size()) ==
           MESK_MATCHES_YES;
}

// The protocol's keyword tables of mesk.h.
enum class keyword_table : std::uint8_t {
    rvars = 0,     // routing variables, looked up exactly (mesk_rvar_id)
    var_types = 1, // variable type families, looked up with inheritance (mesk_var_type_id)
    methods = 2    // methods, looked up with inheritance (mesk_method_id)
};

namespace detail {

struct table_rows {
    const mesk_map_entry *rows;
    std::uint64_t count;
};

inline table_rows rows_of(keyword_table table) noexcept {
    switch (table) {
    case keyword_table::rvars: return {mesk_rvars, mesk_rvars_num};
    case keyword_table::var_types: return {mesk_var_types, mesk_var_types_num};
    case keyword_table::methods: break;
    }
    return {mesk_methods, mesk_methods_num};
}

} // namespace detail

// The id `keyword` has in `table`: its own row's, or with `inherit` that of the most specific
// listed family; 0 when none matches.
inline std::int64_t lookup(keyword_table table, std::string_view keyword, bool inherit) noexcept {
    const detail::table_rows t = detail::rows_of(table);
    return mesk_map_lookup(t.rows, t.count, keyword.data(), keyword.size(), inherit ? 1 : 0);
}

// The keyword of the row with that id in `table`; empty when no row has it.
inline std::string_view keyword_of(keyword_table table, std::int64_t id) noexcept {
    const detail::table_rows t = detail::rows_of(table);
    for (std::uint64_t i = 0; i < t.count; ++i)
        if (t.rows[i].value == id) return to_view(t.rows[i].key);
    return {};
}

// A variable's type family ("_list_members" is a _list), or 0 when it has none listed.
inline std::int64_t var_type_of(std::string_view name) noexcept {
    return lookup(keyword_table::var_types, name, true);
}

// A routing variable's id, or 0 when the name is not a listed routing variable.
inline std::int64_t rvar_of(std::string_view name) noexcept {
    return lookup(keyword_table::rvars, name, false);
}

// The longest text a template is filled to unless the caller says otherwise: 1 MiB.
constexpr std::size_t default_max_template_output = std::size_t{1} << 20;

// Fills a template's placeholders (a variable name between `open` and `close`, "[_nick]") with
// mesk_text and appends the text to `out`. `values` is called with each name, in template
// order, and returns the value as something convertible to std::optional<std::string_view>; a
// placeholder without a value, or with an empty name, stays as it is. A text that would be
// longer than `max_output` bytes is refused with errc::output_limit, `offset` the template
// byte whose piece would pass it; filling stops there, so no more than `max_output` bytes are
// ever held. On an error `out` is unchanged. Whatever `values` throws is thrown again from
// here, once the C call has returned, and leaves `out` unchanged too.
template <class Values>
error append_filled_template(std::string &out, std::string_view tmpl, Values &&values,
                             std::string_view open = "[", std::string_view close = "]",
                             std::size_t max_output = default_max_template_output) {
    const std::size_t start = out.size();
    const auto whole = [&]() -> error {
        if (tmpl.size() > max_output) return layer_error(errc::output_limit, 0);
        out.append(tmpl);
        return {};
    };
    if (tmpl.empty() || open.empty() || close.empty()) return whole();
    struct context {
        Values &values;
        std::exception_ptr thrown;
    } ctx{values, nullptr};
    const mesk_text_callback callback = [](void *c, const char *name, std::uint64_t length,
                                           mesk_string *value) -> int {
        context &self = *static_cast<context *>(c);
        if (self.thrown) return -1;
        try {
            const std::optional<std::string_view> found =
                self.values(std::string_view(name, static_cast<std::size_t>(length)));
            if (!found) return -1;
            *value = to_mesk(*found);
            return 0;
        } catch (...) {
            self.thrown = std::current_exception();
            return -1;
        }
    };
    // Room for the template and a little more, doubled while the text needs it, up to the limit.
    std::size_t room = tmpl.size() + 64 < max_output ? tmpl.size() + 64 : max_output;
    out.resize(start + room);
    mesk_text_state state{};
    state.written = start;
    state.tmpl = to_mesk(tmpl);
    state.open_delim = to_mesk(open);
    state.close_delim = to_mesk(close);
    for (;;) {
        state.buffer = {out.size(), out.data()};
        const mesk_text_rc rc = mesk_text(&state, callback, &ctx);
        if (ctx.thrown) {
            out.resize(start);
            std::rethrow_exception(ctx.thrown);
        }
        if (rc == MESK_TEXT_NO_SUBST) {
            out.resize(start);
            return whole();
        }
        if (rc == MESK_TEXT_COMPLETE) {
            out.resize(static_cast<std::size_t>(state.written));
            return {};
        }
        // No room for the next piece: within the limit keep what is written and grow.
        if (room == max_output) {
            out.resize(start);
            return layer_error(errc::output_limit, state.cursor);
        }
        room = room <= max_output / 2 ? room * 2 : max_output;
        out.resize(start + room);
    }
}

// The template filled as append_filled_template() fills it. A text that would be longer than
// `max_output` bytes gives the template as it is instead, placeholders unfilled; a caller that
// must tell calls append_filled_template().
template <class Values>
std::string fill_template(std::string_view tmpl, Values &&values, std::string_view open = "[",
                          std::string_view close = "]",
                          std::size_t max_output = default_max_template_output) {
    std::string out;
    if (append_filled_template(out, tmpl, values, open, close, max_output))
        return std::string(tmpl);
    return out;
}

// The list that identifies a packet: five untyped parts, none written with its length
// (mesk_packet_id). A part that holds "|" would not read back, so it is refused with
// errc::unframed_element and the part's index; `out` is then unchanged.
inline error append_packet_id(std::string &out, std::string_view part0, std::string_view part1,
                              std::string_view part2, std::string_view part3,
                              std::string_view part4) {
    const std::string_view parts[5] = {part0, part1, part2, part3, part4};
    for (std::size_t i = 0; i < 5; ++i) {
        if (parts[i].find('|') != std::string_view::npos) {
            error e = layer_error(errc::unframed_element);
            e.index = i;
            return e;
        }
    }
    mesk_elem elems[5] = {};
    mesk_list list{};
    mesk_packet_id(&list, elems, part0.data(), part0.size(), part1.data(), part1.size(),
                   part2.data(), part2.size(), part3.data(), part3.size(), part4.data(),
                   part4.size());
    detail::append_rendered(list, mesk_render_list, out);
    return {};
}

// A checked uniform and its parts, as views into the text given to parse().
class uniform {
  public:
    static uniform parse(std::string_view text) noexcept {
        uniform u;
        const std::int32_t rc = mesk_uniform_parse(&u.record_, text.data(), text.size());
        if (rc != MESK_SCHEME_MESK) u.error_ = error{error_source::uniform, rc, 0};
        return u;
    }

    bool ok() const noexcept { return record_.parsed != 0; }
    const error &status() const noexcept { return error_; }
    const mesk_uniform &record() const noexcept { return record_; }

    std::string_view scheme() const noexcept { return to_view(record_.scheme); }
    std::string_view host() const noexcept { return to_view(record_.host); }
    std::string_view port() const noexcept { return to_view(record_.port); }
    std::string_view transport() const noexcept { return to_view(record_.transport); }
    std::string_view resource() const noexcept { return to_view(record_.resource); }
    std::string_view channel() const noexcept { return to_view(record_.channel); }
    std::string_view whole() const noexcept { return to_view(record_.whole); }
    std::string_view rest() const noexcept { return to_view(record_.rest); }
    std::string_view address() const noexcept { return to_view(record_.address); }
    std::string_view base() const noexcept { return to_view(record_.base); }
    std::string_view location() const noexcept { return to_view(record_.location); }
    std::string_view path() const noexcept { return to_view(record_.path); }
    std::string_view resource_name() const noexcept { return to_view(record_.resource_name); }

  private:
    uniform() noexcept = default;
    mesk_uniform record_{};
    error error_;
};

} // namespace mesk

#endif /* MESK_NAMES_HPP */
