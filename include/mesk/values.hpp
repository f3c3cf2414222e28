/* mesk/values.hpp: the list, dictionary, index and update views and the checked parses
 * built on them.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_VALUES_HPP
#define MESK_VALUES_HPP

#include "errors.hpp"
#include "packet.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace mesk {

/* ==========================================================================================
 * Value views and checked parsing
 *
 * A checked parse reads a value held whole and returns its items together with the error
 * that stopped it, so a malformed value cannot pass for a shorter one:
 *   const mesk::parsed<mesk::list_element> list = mesk::parse_list(text);
 *   if (list.status) report(list.status.name(), list.status.offset);
 *   for (const mesk::list_element &e : list.items) use(e.type, e.value);
 * parse_dict, parse_index and parse_updates do the same for the other syntaxes.
 *
 * The views underneath read item by item without storing them: input ranges (std::ranges
 * input_range and common_range under C++20), used once. Iteration stops at the end or at the
 * first fault, which only status() tells afterwards (errc::truncated for a value that ends
 * inside an element or before its announced length):
 *   mesk::list_view view(text);
 *   for (const mesk::list_element &e : view) use(e);
 *   if (view.status()) ...
 * The items point into the text, which must outlive them.
 * ========================================================================================== */

// What the end of a view compares equal to; end() itself returns an iterator.
struct end_sentinel {};

// An input iterator over a view's items; an iterator without a view, or whose view has no
// item, is at the end.
template <class View> class value_iterator {
  public:
    using value_type = typename View::value_type;
    using reference = const value_type &;
    using pointer = const value_type *;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::input_iterator_tag;

    value_iterator() noexcept = default;
    explicit value_iterator(View *view) noexcept : view_(view) {}
    reference operator*() const noexcept { return view_->current_; }
    pointer operator->() const noexcept { return &view_->current_; }
    value_iterator &operator++() {
        view_->advance();
        return *this;
    }
    void operator++(int) { ++*this; }
    bool at_end() const noexcept { return view_ == nullptr || !view_->has_; }

    friend bool operator==(const value_iterator &a, const value_iterator &b) noexcept {
        return a.at_end() == b.at_end() && (a.at_end() || a.view_ == b.view_);
    }
    friend bool operator!=(const value_iterator &a, const value_iterator &b) noexcept {
        return !(a == b);
    }
    friend bool operator==(const value_iterator &i, end_sentinel) noexcept { return i.at_end(); }
    friend bool operator!=(const value_iterator &i, end_sentinel) noexcept { return !i.at_end(); }
#if __cplusplus < 202002L
    friend bool operator==(end_sentinel, const value_iterator &i) noexcept {
        return i.at_end();
    }
    friend bool operator!=(end_sentinel, const value_iterator &i) noexcept {
        return !i.at_end();
    }
#endif

  private:
    View *view_ = nullptr;
};

// Shared parts of the views: the C parser's record, the current item, the end and the status,
// and the one way every view advances. A view starts its record with its C parser's init and
// buffer functions (start), and says what one call of its parser comes to (its read()):
// another call, an item (written into current_), the last item, or the end.
template <class View, class Item, class State> class value_view_base {
  public:
    using value_type = Item;
    using iterator = value_iterator<View>;
    iterator begin() noexcept { return iterator(static_cast<View *>(this)); }
    iterator end() const noexcept { return iterator(); }
    const error &status() const noexcept { return error_; }

  protected:
    friend class value_iterator<View>;
    enum class step : std::uint8_t {
        again = 0,
        item = 1,
        last_item = 2,
        end = 3
    };

    // Reads `text` from its start, up to the first item or the end.
    template <class Init, class Set> void start(Init init, Set set, std::string_view text) {
        init(&state_);
        set(&state_, text.data(), text.size());
        advance();
    }
    static step yield(bool last) noexcept { return last ? step::last_item : step::item; }
    // The end of the text (no error), or a fault that ends the reading.
    step end_with(const error &e = {}) noexcept {
        error_ = e;
        return step::end;
    }
    // The text ends inside an element or before the bytes its length announces.
    step truncated() noexcept { return end_with(layer_error(errc::truncated, state_.cursor)); }
    step failed(error_source source, std::int32_t rc) noexcept {
        return end_with(error{source, rc, state_.cursor});
    }
    // Before each item; a view that builds its item over several calls clears it here.
    void begin_item() noexcept {}

    State state_{};
    Item current_{};

  private:
    void advance() {
        if (last_) return stop();
        View &view = static_cast<View &>(*this);
        view.begin_item();
        for (;;) {
            switch (view.read()) {
            case step::again: continue;
            case step::item: has_ = true; return;
            case step::last_item: has_ = last_ = true; return;
            case step::end: return stop();
            }
        }
    }
    void stop() noexcept {
        has_ = false;
        last_ = true;
    }

    bool has_ = false;
    bool last_ = false; // the current item is the last
    error error_;
};

class list_view : public value_view_base<list_view, list_element, mesk_parse_list_state> {
  public:
    explicit list_view(std::string_view text) {
        start(mesk_parse_list_state_init, mesk_parse_list_buffer_set, text);
    }
    // The list's type keyword, empty for none.
    std::string_view type() const noexcept { return type_; }

  private:
    friend class value_view_base<list_view, list_element, mesk_parse_list_state>;
    step read() {
        const mesk_parse_list_rc rc = mesk_parse_list(&state_, &type_out_, &value_out_);
        switch (rc) {
        case MESK_PARSE_LIST_TYPE: type_ = to_view(type_out_); return step::again;
        case MESK_PARSE_LIST_ELEMENT_AT_END:
            // "|12 " at the end: the announced bytes never came.
            if (state_.part == MESK_LIST_PART_ELEMENT_VALUE && state_.value_length_found &&
                state_.value_parsed < state_.value_length)
                return truncated();
            [[fallthrough]];
        case MESK_PARSE_LIST_ELEMENT:
            current_ = {to_view(type_out_), to_view(value_out_), state_.value_length_found != 0};
            return yield(rc == MESK_PARSE_LIST_ELEMENT_AT_END);
        case MESK_PARSE_LIST_END:
            if (state_.part == MESK_LIST_PART_TYPE) type_ = to_view(type_out_);
            if (state_.part == MESK_LIST_PART_ELEMENT_VALUE && state_.value_length_found)
                return truncated();
            return end_with();
        case MESK_PARSE_LIST_ELEMENT_FIRST:
        case MESK_PARSE_LIST_ELEMENT_MORE:
        case MESK_PARSE_LIST_ELEMENT_LAST:
        case MESK_PARSE_LIST_NEED_MORE: return truncated();
        default: return failed(error_source::parse_list, rc);
        }
    }

    mesk_string type_out_{0, nullptr}, value_out_{0, nullptr};
    std::string_view type_;
};

class dict_view : public value_view_base<dict_view, dict_entry, mesk_parse_dict_state> {
  public:
    explicit dict_view(std::string_view text) {
        start(mesk_parse_dict_state_init, mesk_parse_dict_buffer_set, text);
    }
    // The dictionary's type keyword, empty for none.
    std::string_view type() const noexcept { return type_; }

  private:
    friend class value_view_base<dict_view, dict_entry, mesk_parse_dict_state>;
    step read() {
        const mesk_parse_dict_rc rc = mesk_parse_dict(&state_, &type_out_, &value_out_);
        switch (rc) {
        case MESK_PARSE_DICT_TYPE: type_ = to_view(type_out_); return step::again;
        case MESK_PARSE_DICT_KEY:
            key_ = to_view(value_out_);
            key_length_written_ = state_.value_length_found != 0;
            has_key_ = true;
            return step::again;
        case MESK_PARSE_DICT_VALUE_AT_END:
            if (state_.part == MESK_DICT_PART_VALUE && state_.value_length_found &&
                state_.value_parsed < state_.value_length)
                return truncated();
            [[fallthrough]];
        case MESK_PARSE_DICT_VALUE:
            has_key_ = false;
            current_ = {key_, to_view(type_out_), to_view(value_out_), key_length_written_,
                        state_.value_length_found != 0};
            return yield(rc == MESK_PARSE_DICT_VALUE_AT_END);
        case MESK_PARSE_DICT_END:
            if (state_.part == MESK_DICT_PART_TYPE) type_ = to_view(type_out_);
            if (state_.value_length_found && state_.value_parsed < state_.value_length)
                return truncated();
            if (has_key_) { // a key at the very end: its value is empty
                has_key_ = false;
                current_ = {key_, {}, {}, key_length_written_, false};
                return step::last_item;
            }
            return end_with();
        case MESK_PARSE_DICT_NEED_MORE:
        case MESK_PARSE_DICT_KEY_FIRST:
        case MESK_PARSE_DICT_KEY_MORE:
        case MESK_PARSE_DICT_KEY_LAST:
        case MESK_PARSE_DICT_VALUE_FIRST:
        case MESK_PARSE_DICT_VALUE_MORE:
        case MESK_PARSE_DICT_VALUE_LAST: return truncated();
        default: return failed(error_source::parse_dict, rc);
        }
    }

    mesk_string type_out_{0, nullptr}, value_out_{0, nullptr};
    std::string_view type_, key_;
    bool key_length_written_ = false;
    bool has_key_ = false;
};

// One element of an index path.
struct path_element {
    enum kind_type : std::uint8_t {
        position = 0,
        member = 1,
        key = 2
    };
    kind_type kind = position;
    std::uint64_t index = 0; // for a list position
    std::string_view text;   // a member name or a dictionary key
};

namespace detail {

// Turns an index code into a path element; false for codes that are none.
inline bool path_element_of(std::int32_t rc, const mesk_string &value, path_element &out) {
    switch (rc) {
    case MESK_PARSE_INDEX_LIST:
    case MESK_PARSE_INDEX_LIST_AT_END:
        out = {path_element::position, value.length, {}};
        return true;
    case MESK_PARSE_INDEX_STRUCT:
    case MESK_PARSE_INDEX_STRUCT_AT_END:
        out = {path_element::member, 0, to_view(value)};
        return true;
    case MESK_PARSE_INDEX_DICT: out = {path_element::key, 0, to_view(value)}; return true;
    default: return false;
    }
}

} // namespace detail

class index_view : public value_view_base<index_view, path_element, mesk_parse_index_state> {
  public:
    explicit index_view(std::string_view text) {
        start(mesk_parse_index_state_init, mesk_parse_index_buffer_set, text);
    }

  private:
    friend class value_view_base<index_view, path_element, mesk_parse_index_state>;
    step read() {
        mesk_string value{0, nullptr};
        const mesk_parse_index_rc rc = mesk_parse_index(&state_, &value);
        if (detail::path_element_of(rc, value, current_))
            return yield(rc == MESK_PARSE_INDEX_LIST_AT_END ||
                         rc == MESK_PARSE_INDEX_STRUCT_AT_END);
        if (rc == MESK_PARSE_INDEX_END) return end_with();
        if (rc > 0) return truncated();
        return failed(error_source::parse_index, rc);
    }
};

// One update: the path that addresses a part of a value, the operator, the type and the value.
struct update {
    std::vector<path_element> path;
    char oper = 0;
    std::string_view type;
    std::string_view value;
};

class update_view : public value_view_base<update_view, update, mesk_parse_update_state> {
  public:
    explicit update_view(std::string_view text) {
        start(mesk_parse_index_state_init, mesk_parse_index_buffer_set, text);
    }

  private:
    friend class value_view_base<update_view, update, mesk_parse_update_state>;
    void begin_item() noexcept {
        current_.path.clear(); // its memory serves the next path
        current_.oper = 0;
        current_.type = current_.value = {};
        has_operator_ = false;
    }

    step read() {
        char oper = 0;
        mesk_string value{0, nullptr};
        const std::int32_t rc = mesk_parse_update(&state_, &oper, &value);
        path_element element;
        if (detail::path_element_of(rc, value, element)) {
            current_.path.push_back(element);
            return step::again;
        }
        switch (rc) {
        case MESK_PARSE_UPDATE_OPERATOR:
        case MESK_PARSE_UPDATE_OPERATOR_AT_END:
            current_.oper = oper;
            current_.type = to_view(value);
            has_operator_ = true;
            return rc == MESK_PARSE_UPDATE_OPERATOR ? step::again : step::last_item;
        case MESK_PARSE_UPDATE_VALUE: current_.value = to_view(value); return step::item;
        case MESK_PARSE_UPDATE_END:
            if (has_operator_) return step::last_item; // " " and nothing: an empty value
            if (oper != 0) { // the input ends right after the operator glyph
                current_.oper = oper;
                return step::last_item;
            }
            if (!current_.path.empty()) return truncated();
            return end_with();
        case MESK_PARSE_UPDATE_NEED_MORE:
        case MESK_PARSE_UPDATE_VALUE_FIRST:
        case MESK_PARSE_UPDATE_VALUE_MORE:
        case MESK_PARSE_UPDATE_VALUE_LAST:
        case MESK_PARSE_INDEX_DICT_FIRST:
        case MESK_PARSE_INDEX_DICT_MORE:
        case MESK_PARSE_INDEX_DICT_LAST: return truncated();
        default: return failed(error_source::parse_update, rc);
        }
    }

    bool has_operator_ = false;
};

// Items read whole together with the error that stopped the reading (none when the text was
// read to its end); for lists and dictionaries also their type keyword. The views point into
// the text read.
template <class Item> struct [[nodiscard]] parsed {
    std::string_view type;
    std::vector<Item> items;
    error status;

    bool ok() const noexcept { return !status; }
};

namespace detail {

// The type keyword of a view that has one (lists and dictionaries), else none.
template <class View>
auto type_of(const View &view, int) noexcept -> decltype(view.type()) {
    return view.type();
}
template <class View> std::string_view type_of(const View &, long) noexcept { return {}; }

template <class View> parsed<typename View::value_type> read_all(std::string_view text) {
    parsed<typename View::value_type> out;
    View view(text);
    for (const typename View::value_type &item : view)
        out.items.push_back(item);
    out.status = view.status();
    out.type = type_of(view, 0);
    return out;
}

} // namespace detail

// A list value read whole: its type, its elements and the error, if any.
inline parsed<list_element> parse_list(std::string_view text) {
    return detail::read_all<list_view>(text);
}

// A dictionary value read whole: its type, its entries and the error, if any.
inline parsed<dict_entry> parse_dict(std::string_view text) {
    return detail::read_all<dict_view>(text);
}

// An index path read whole: its elements and the error, if any.
inline parsed<path_element> parse_index(std::string_view text) {
    return detail::read_all<index_view>(text);
}

// A sequence of updates read whole: the updates and the error, if any.
inline parsed<update> parse_updates(std::string_view text) {
    return detail::read_all<update_view>(text);
}

} // namespace mesk

#endif /* MESK_VALUES_HPP */
