/* mesk/builders.hpp: list_builder, dict_builder and packet_builder, which render only what
 * reads back exactly as given.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_BUILDERS_HPP
#define MESK_BUILDERS_HPP

#include "errors.hpp"
#include "packet.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mesk {

/* ==========================================================================================
 * Builders
 *
 * Every builder checks what it is given against the rules a reader applies and refuses input
 * that would not read back exactly as given: it never renders bytes that read back as
 * something else. A refusal is an error naming the problem and where it is.
 * ========================================================================================== */

namespace detail {

// Renders a record whose `length` is current, through `render`, at the end of `out`.
template <class Record, class Render>
mesk_render_rc append_rendered(const Record &record, Render render, std::string &out) {
    const std::size_t start = out.size();
    out.resize(start + record.length);
    const mesk_render_rc rc = render(&record, out.data() + start, record.length);
    if (rc != MESK_RENDER_OK) out.resize(start);
    return rc;
}

template <class Record, class Render>
error render_into(const Record &record, Render render, char *buffer, std::size_t capacity,
                  std::size_t &written) noexcept {
    written = 0;
    const mesk_render_rc rc = render(&record, buffer, capacity);
    if (rc != MESK_RENDER_OK) return error{error_source::render, rc, 0};
    written = record.length;
    return {};
}

// Whether `keyword` is empty or a name (letters, digits and "_"), as readers accept types.
inline bool is_name_or_empty(std::string_view keyword) noexcept {
    for (char c : keyword) {
        const bool name_char =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!name_char) return false;
    }
    return true;
}

// A value or key written without its length ends at the byte `end`; an undecided flag gets
// its length wherever `end` occurs, so only an omitted one can hold it.
inline bool unframed(std::string_view value, length_mode flag, char end) noexcept {
    return flag == length_mode::omitted && value.find(end) != std::string_view::npos;
}

} // namespace detail
namespace detail {

// What list_builder and dict_builder share: the first refusal, which stays until clear() and
// stops the builder from rendering, and rendering, with the two-phase C API, the record that
// the builder's assemble() fills, through its render_record function.
template <class Builder> class value_builder {
  public:
    // The first input refused, or no error: errc::bad_type or errc::unframed_element with the
    // element's or entry's index.
    const error &status() const noexcept { return error_; }

    // Bytes of the value as rendered.
    std::size_t size() const {
        typename Builder::records r;
        return self().assemble(r).length;
    }

    // Appends the value to `out`; on a refusal `out` is unchanged and the error is returned.
    error append_to(std::string &out) const {
        if (error_) return error_;
        typename Builder::records r;
        append_rendered(self().assemble(r), Builder::render_record, out);
        return {};
    }

    // The value's bytes; empty when the builder refused input (see status()). A packet_builder
    // given the builder itself passes the refusal on instead.
    std::string str() const {
        std::string out;
        (void)append_to(out);
        return out;
    }

    error render(char *buffer, std::size_t capacity, std::size_t &written) const {
        written = 0;
        if (error_) return error_;
        typename Builder::records r;
        return render_into(self().assemble(r), Builder::render_record, buffer, capacity, written);
    }

  protected:
    // Keeps the first refusal; the item is not added.
    bool refuse(errc code, std::size_t index) {
        if (!error_) {
            error_ = layer_error(code);
            error_.index = index;
        }
        return false;
    }
    bool accept_type(std::string_view type, std::size_t index) {
        return is_name_or_empty(type) || refuse(errc::bad_type, index);
    }
    error error_;

  private:
    const Builder &self() const noexcept { return static_cast<const Builder &>(*this); }
};

} // namespace detail

// Renders a list value: its type keyword, then one element per add(). Type keywords must be
// names; a value written without its length must not hold "|".
class list_builder : public detail::value_builder<list_builder> {
  public:
    explicit list_builder(std::string_view type = {}) { this->type(type); }

    list_builder &type(std::string_view type) {
        if (accept_type(type, 0)) type_.assign(type);
        return *this;
    }

    // An element; an undecided flag writes the length when the value needs it.
    list_builder &add(std::string_view value, std::string_view type = {},
                      length_mode flag = length_mode::undecided) {
        const std::size_t index = elems_.size();
        if (!accept_type(type, index)) return *this;
        if (detail::unframed(value, flag, '|')) {
            refuse(errc::unframed_element, index);
            return *this;
        }
        elems_.push_back({std::string(type), std::string(value), flag});
        return *this;
    }

    // An element as read: written again with its length exactly when it came with one.
    list_builder &add(const list_element &e) {
        return add(e.value, e.type, detail::written_mode(e.length_written));
    }

    std::size_t count() const noexcept { return elems_.size(); }
    void clear() { *this = list_builder(); }

  private:
    friend class detail::value_builder<list_builder>;
    static constexpr auto render_record = mesk_render_list;

    struct element {
        std::string type, value;
        length_mode flag;
    };
    struct records {
        std::vector<mesk_elem> elems;
        mesk_list list{};
    };

    const mesk_list &assemble(records &r) const {
        r.elems.reserve(elems_.size());
        for (const element &e : elems_) {
            mesk_elem c{};
            c.type = to_mesk(e.type);
            c.value = to_mesk(e.value);
            c.flag = detail::c_mode(e.flag);
            r.elems.push_back(c);
        }
        mesk_list_init(&r.list, r.elems.data(), r.elems.size());
        r.list.type = to_mesk(type_);
        mesk_list_length_set(&r.list);
        return r.list;
    }

    std::string type_;
    std::vector<element> elems_;
};

// Renders a dictionary value: its type keyword, then one entry per add(). Type keywords must
// be names; a key written without its length must not hold "}", a value not "{".
class dict_builder : public detail::value_builder<dict_builder> {
  public:
    explicit dict_builder(std::string_view type = {}) { this->type(type); }

    dict_builder &type(std::string_view type) {
        if (accept_type(type, 0)) type_.assign(type);
        return *this;
    }

    // An entry; undecided flags write the lengths where key or value need them.
    dict_builder &add(std::string_view key, std::string_view value, std::string_view type = {},
                      length_mode key_flag = length_mode::undecided,
                      length_mode value_flag = length_mode::undecided) {
        const std::size_t index = entries_.size();
        if (!accept_type(type, index)) return *this;
        if (detail::unframed(key, key_flag, '}') || detail::unframed(value, value_flag, '{')) {
            refuse(errc::unframed_element, index);
            return *this;
        }
        entries_.push_back(
            {std::string(key), std::string(type), std::string(value), key_flag, value_flag});
        return *this;
    }

    // An entry as read: key and value written again with their lengths exactly when they came
    // with them.
    dict_builder &add(const dict_entry &e) {
        return add(e.key, e.value, e.type, detail::written_mode(e.key_length_written),
                   detail::written_mode(e.length_written));
    }

    std::size_t count() const noexcept { return entries_.size(); }
    void clear() { *this = dict_builder(); }

  private:
    friend class detail::value_builder<dict_builder>;
    static constexpr auto render_record = mesk_render_dict;

    struct entry {
        std::string key, type, value;
        length_mode key_flag, value_flag;
    };
    struct records {
        std::vector<mesk_dict_entry> entries;
        mesk_dict dict{};
    };

    const mesk_dict &assemble(records &r) const {
        r.entries.reserve(entries_.size());
        for (const entry &e : entries_) {
            mesk_dict_entry c{};
            c.key.value = to_mesk(e.key);
            c.key.flag = detail::c_mode(e.key_flag);
            c.value.type = to_mesk(e.type);
            c.value.value = to_mesk(e.value);
            c.value.flag = detail::c_mode(e.value_flag);
            r.entries.push_back(c);
        }
        mesk_dict_init(&r.dict, r.entries.data(), r.entries.size());
        r.dict.type = to_mesk(type_);
        mesk_dict_length_set(&r.dict);
        return r.dict;
    }

    std::string type_;
    std::vector<entry> entries_;
};

// Holds a packet to send and renders it with the two-phase C API. Every setter copies its
// bytes, so the builder may outlive them; it is copyable and may be rendered many times.
// Before rendering, mesk_packet_check tells whether the packet reads back exactly as given;
// if not, nothing is written and the error says what is wrong and where. The C records are
// assembled once and kept until a setter changes the packet, so size() and then append_to()
// assemble once; as that fills them even in a const builder, one thread uses it at a time.
class packet_builder {
  public:
    packet_builder() = default;

    // The packet as read: rebuilt with the same modifiers, length prefixes, state operation,
    // method and body (or raw content), it renders the bytes the library writes for it, which
    // are the bytes read whenever the sender wrote them as this library does.
    explicit packet_builder(const packet &p) {
        routing_ = p.routing;
        if (p.raw) {
            raw_ = p.body;
        } else {
            entity_ = p.entity;
            stateop_ = p.state;
            method_ = p.method;
            body_ = p.body;
        }
        flag_ = p.flag;
    }

    // A routing modifier; routing values never carry a length, so the flag defaults to omitted.
    packet_builder &routing(char oper, std::string_view name, std::string_view value,
                            length_mode flag = length_mode::omitted) {
        routing_.push_back({oper, std::string(name), std::string(value), flag});
        return changed();
    }

    // An entity modifier; an undecided flag writes the value's length.
    packet_builder &entity(char oper, std::string_view name, std::string_view value,
                           length_mode flag = length_mode::undecided) {
        entity_.push_back({oper, std::string(name), std::string(value), flag});
        return changed();
    }

    // An entity modifier whose value a list or dictionary builder renders; a refusal of that
    // builder becomes this builder's error.
    template <class Value>
    packet_builder &entity(char oper, std::string_view name,
                           const detail::value_builder<Value> &value,
                           length_mode flag = length_mode::undecided) {
        if (value.status() && !pending_) pending_ = value.status();
        return entity(oper, name, std::string_view(value.str()), flag);
    }

    // The state operation glyph ("=" or "?"), 0 for none.
    packet_builder &state(char oper) noexcept {
        stateop_ = oper;
        return changed();
    }

    packet_builder &method(std::string_view method) {
        method_.assign(method);
        return changed();
    }

    packet_builder &body(std::string_view body) {
        body_.assign(body);
        return changed();
    }

    // Raw content written as it is; when not empty it replaces entity modifiers, state
    // operation, method and body.
    packet_builder &raw_content(std::string_view content) {
        raw_.assign(content);
        return changed();
    }

    // Whether the content length is written (the packet's `flag`); undecided lets the assembly
    // decide.
    packet_builder &flag(length_mode flag) noexcept {
        flag_ = flag;
        return changed();
    }
    // The former name of flag(), kept for one release: content_length names the number.
    [[deprecated("whether the length is written is flag(); content_length names the number")]]
    packet_builder &content_length(length_mode flag) noexcept {
        return this->flag(flag);
    }

    // Forgets everything set so far.
    void clear() { *this = packet_builder(); }

    const std::vector<modifier> &routing_modifiers() const noexcept { return routing_; }
    const std::vector<modifier> &entity_modifiers() const noexcept { return entity_; }

    // Bytes of the packet as rendered.
    std::size_t size() const { return assembled().length; }

    // Whether the packet reads back exactly as given: no error, or the check's code (source
    // error_source::check) with place, index, field and offset, or the refusal of a value
    // builder given to entity().
    error check() const {
        if (pending_) return pending_;
        return check(assembled());
    }

    // Appends the packet to `out`. On an error `out` is unchanged (see check()).
    error append_to(std::string &out) const {
        if (pending_) return pending_;
        const mesk_packet &packet = assembled();
        if (error e = check(packet)) return e;
        const mesk_render_rc rc = detail::append_rendered(packet, mesk_render, out);
        return rc == MESK_RENDER_OK ? error{} : error{error_source::render, rc, 0};
    }

    // Renders into `buffer`; `written` receives the packet's size on success, else 0. A buffer
    // shorter than size() gives MESK_RENDER_ERR_BUFFER and stays untouched.
    error render(char *buffer, std::size_t capacity, std::size_t &written) const {
        written = 0;
        if (pending_) return pending_;
        const mesk_packet &packet = assembled();
        if (error e = check(packet)) return e;
        return detail::render_into(packet, mesk_render, buffer, capacity, written);
    }

    // Calls `f` with the assembled C record (valid during the call only), for the C API.
    template <class F> decltype(auto) with_record(F &&f) const {
        return f(static_cast<const mesk_packet &>(assembled()));
    }

  private:
    // The C records, which point into the builder's own strings: a copy, or the builder moved
    // from or to, assembles its own again.
    struct records {
        std::vector<mesk_modifier> routing, entity;
        mesk_packet packet{};
        bool current = false; // assembled from the builder as it stands

        records() noexcept = default;
        records(const records &) noexcept {}
        records(records &&other) noexcept { other.current = false; }
        records &operator=(const records &) noexcept {
            current = false;
            return *this;
        }
        records &operator=(records &&other) noexcept {
            current = other.current = false;
            return *this;
        }
        ~records() = default;
    };

    packet_builder &changed() noexcept {
        records_.current = false;
        return *this;
    }

    const mesk_packet &assembled() const {
        if (!records_.current) {
            records_.routing.clear();
            records_.entity.clear();
            assemble(records_);
            records_.current = true;
        }
        return records_.packet;
    }

    static error check(const mesk_packet &packet) noexcept {
        mesk_packet_check_result where{};
        if (mesk_packet_check(&packet, &where) == MESK_PACKET_CHECK_OK) return {};
        error e{error_source::check, where.code, where.offset};
        e.place = where.place;
        e.field = where.field;
        e.index = where.index;
        return e;
    }

    static void fill(const std::vector<modifier> &from, std::vector<mesk_modifier> &to) {
        to.reserve(from.size());
        for (const modifier &m : from) {
            mesk_modifier c{};
            c.name = to_mesk(m.name);
            c.value = to_mesk(m.value);
            c.flag = detail::c_mode(m.flag);
            c.oper = m.oper;
            to.push_back(c);
        }
    }

    const mesk_packet &assemble(records &r) const {
        fill(routing_, r.routing);
        if (!raw_.empty()) {
            mesk_packet_init_raw(&r.packet, r.routing.data(), r.routing.size(), raw_.data(),
                                 raw_.size(), detail::c_mode(flag_));
            return r.packet;
        }
        fill(entity_, r.entity);
        mesk_packet_init(&r.packet, r.routing.data(), r.routing.size(), r.entity.data(),
                         r.entity.size(), method_.data(), method_.size(), body_.data(),
                         body_.size(), stateop_, detail::c_mode(flag_));
        return r.packet;
    }

    std::vector<modifier> routing_, entity_;
    std::string method_, body_, raw_;
    char stateop_ = 0;
    length_mode flag_ = length_mode::undecided;
    error pending_; // a value builder's refusal
    mutable records records_;
};

} // namespace mesk

#endif /* MESK_BUILDERS_HPP */
