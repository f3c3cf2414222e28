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

// Shared parts of the views: the current item, the end and the status.
template <class View, class Item> class value_view_base {
  public:
    using value_type = Item;
    using iterator = value_iterator<View>;
    iterator begin() noexcept { return iterator(static_cast<View *>(this)); }
    iterator end() const noexcept { return iterator(); }
    const error &status() const noexcept { return error_; }

  protected:
    friend class value_iterator<View>;
    void yield(Item item, bool last) {
        current_ = std::move(item);
        has_ = true;
        last_ = last;
    }
    void stop(const error &e = {}) noexcept {
        has_ = false;
        last_ = true;
        error_ = e;
    }
    Item current_{};
    bool has_ = false;
    bool last_ = false; // the current item is the last
    error error_;
};

class list_view : public value_view_base<list_view, list_element> {
  public:
    explicit list_view(std::string_view text) {
        mesk_parse_list_state_init(&state_);
        mesk_parse_list_buffer_set(&state_, text.data(), text.size());
        advance();
    }
    // The list's type keyword, empty for none.
    std::string_view type() const noexcept { return type_; }

  private:
    friend class value_iterator<list_view>;
    void advance() {
        if (last_) return stop(error_);
        for (;;) {
            const mesk_parse_list_rc rc = mesk_parse_list(&state_, &type_out_, &value_out_);
            switch (rc) {
            case MESK_PARSE_LIST_TYPE: type_ = to_view(type_out_); continue;
            case MESK_PARSE_LIST_ELEMENT_AT_END:
                // "|12 " at the end: the announced bytes never came.
                if (state_.part == MESK_LIST_PART_ELEMENT_VALUE && state_.value_length_found &&
                    state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                [[fallthrough]];
            case MESK_PARSE_LIST_ELEMENT:
                return yield(
                    {to_view(type_out_), to_view(value_out_), state_.value_length_found != 0},
                    rc == MESK_PARSE_LIST_ELEMENT_AT_END);
            case MESK_PARSE_LIST_END:
                if (state_.part == MESK_LIST_PART_TYPE) type_ = to_view(type_out_);
                if (state_.part == MESK_LIST_PART_ELEMENT_VALUE && state_.value_length_found)
                    return stop(layer_error(errc::truncated, state_.cursor));
                return stop();
            case MESK_PARSE_LIST_ELEMENT_FIRST:
            case MESK_PARSE_LIST_ELEMENT_MORE:
            case MESK_PARSE_LIST_ELEMENT_LAST:
            case MESK_PARSE_LIST_NEED_MORE:
                return stop(layer_error(errc::truncated, state_.cursor));
            default: return stop(error{error_source::parse_list, rc, state_.cursor});
            }
        }
    }

    mesk_parse_list_state state_{};
    mesk_string type_out_{0, nullptr}, value_out_{0, nullptr};
    std::string_view type_;
};

class dict_view : public value_view_base<dict_view, dict_entry> {
  public:
    explicit dict_view(std::string_view text) {
        mesk_parse_dict_state_init(&state_);
        mesk_parse_dict_buffer_set(&state_, text.data(), text.size());
        advance();
    }
    // The dictionary's type keyword, empty for none.
    std::string_view type() const noexcept { return type_; }

  private:
    friend class value_iterator<dict_view>;
    void advance() {
        if (last_) return stop(error_);
        for (;;) {
            const mesk_parse_dict_rc rc = mesk_parse_dict(&state_, &type_out_, &value_out_);
            switch (rc) {
            case MESK_PARSE_DICT_TYPE: type_ = to_view(type_out_); continue;
            case MESK_PARSE_DICT_KEY:
                key_ = to_view(value_out_);
                key_length_written_ = state_.value_length_found != 0;
                has_key_ = true;
                continue;
            case MESK_PARSE_DICT_VALUE_AT_END:
                if (state_.part == MESK_DICT_PART_VALUE && state_.value_length_found &&
                    state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                [[fallthrough]];
            case MESK_PARSE_DICT_VALUE:
                has_key_ = false;
                return yield({key_, to_view(type_out_), to_view(value_out_), key_length_written_,
                              state_.value_length_found != 0},
                             rc == MESK_PARSE_DICT_VALUE_AT_END);
            case MESK_PARSE_DICT_END:
                if (state_.part == MESK_DICT_PART_TYPE) type_ = to_view(type_out_);
                if (state_.value_length_found && state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                if (has_key_) { // a key at the very end: its value is empty
                    has_key_ = false;
                    return yield({key_, {}, {}, key_length_written_, false}, true);
                }
                return stop();
            case MESK_PARSE_DICT_NEED_MORE:
            case MESK_PARSE_DICT_KEY_FIRST:
            case MESK_PARSE_DICT_KEY_MORE:
            case MESK_PARSE_DICT_KEY_LAST:
            case MESK_PARSE_DICT_VALUE_FIRST:
            case MESK_PARSE_DICT_VALUE_MORE:
            case MESK_PARSE_DICT_VALUE_LAST:
                return stop(layer_error(errc::truncated, state_.cursor));
            default: return stop(error{error_source::parse_dict, rc, state_.cursor});
            }
        }
    }

    mesk_parse_dict_state state_{};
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

class index_view : public value_view_base<index_view, path_element> {
  public:
    explicit index_view(std::string_view text) {
        mesk_parse_index_state_init(&state_);
        mesk_parse_index_buffer_set(&state_, text.data(), text.size());
        advance();
    }

  private:
    friend class value_iterator<index_view>;
    void advance() {
        if (last_) return stop(error_);
        mesk_string value{0, nullptr};
        const mesk_parse_index_rc rc = mesk_parse_index(&state_, &value);
        path_element element;
        if (detail::path_element_of(rc, value, element))
            return yield(element, rc == MESK_PARSE_INDEX_LIST_AT_END ||
                                      rc == MESK_PARSE_INDEX_STRUCT_AT_END);
        if (rc == MESK_PARSE_INDEX_END) return stop();
        if (rc > 0) return stop(layer_error(errc::truncated, state_.cursor));
        return stop(error{error_source::parse_index, rc, state_.cursor});
    }

    mesk_parse_index_state state_{};
};

// One update: the path that addresses a part of a value, the operator, the type and the value.
struct update {
    std::vector<path_element> path;
    char oper = 0;
    std::string_view type;
    std::string_view value;
};

class update_view : public value_view_base<update_view, update> {
  public:
    explicit update_view(std::string_view text) {
        mesk_parse_index_state_init(&state_);
        mesk_parse_index_buffer_set(&state_, text.data(), text.size());
        advance();
    }

  private:
    friend class value_iterator<update_view>;
    void advance() {
        if (last_) return stop(error_);
        update next;
        next.path.swap(current_.path); // reuse the path's memory
        next.path.clear();
        bool has_operator = false;
        for (;;) {
            char oper = 0;
            mesk_string value{0, nullptr};
            const std::int32_t rc = mesk_parse_update(&state_, &oper, &value);
            path_element element;
            if (detail::path_element_of(rc, value, element)) {
                next.path.push_back(element);
                continue;
            }
            switch (rc) {
            case MESK_PARSE_UPDATE_OPERATOR:
                next.oper = oper;
                next.type = to_view(value);
                has_operator = true;
                continue;
            case MESK_PARSE_UPDATE_OPERATOR_AT_END:
                next.oper = oper;
                next.type = to_view(value);
                return yield(std::move(next), true);
            case MESK_PARSE_UPDATE_VALUE:
                next.value = to_view(value);
                return yield(std::move(next), false);
            case MESK_PARSE_UPDATE_END:
                if (has_operator)
                    return yield(std::move(next), true); // " " and nothing: an empty value
                if (oper != 0) { // the input ends right after the operator glyph
                    next.oper = oper;
                    return yield(std::move(next), true);
                }
                if (!next.path.empty()) return stop(layer_error(errc::truncated, state_.cursor));
                return stop();
            case MESK_PARSE_UPDATE_NEED_MORE:
            case MESK_PARSE_UPDATE_VALUE_FIRST:
            case MESK_PARSE_UPDATE_VALUE_MORE:
            case MESK_PARSE_UPDATE_VALUE_LAST:
            case MESK_PARSE_INDEX_DICT_FIRST:
            case MESK_PARSE_INDEX_DICT_MORE:
            case MESK_PARSE_INDEX_DICT_LAST:
                return stop(layer_error(errc::truncated, state_.cursor));
            default: return stop(error{error_source::parse_update, rc, state_.cursor});
            }
        }
    }

    mesk_parse_update_state state_{};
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

template <class View> void read_all(View &view, parsed<typename View::value_type> &out) {
    for (const typename View::value_type &item : view)
        out.items.push_back(item);
    out.status = view.status();
}

} // namespace detail

// A list value read whole: its type, its elements and the error, if any.
inline parsed<list_element> parse_list(std::string_view text) {
    parsed<list_element> out;
    list_view view(text);
    detail::read_all(view, out);
    out.type = view.type();
    return out;
}

// A dictionary value read whole: its type, its entries and the error, if any.
inline parsed<dict_entry> parse_dict(std::string_view text) {
    parsed<dict_entry> out;
    dict_view view(text);
    detail::read_all(view, out);
    out.type = view.type();
    return out;
}

// An index path read whole: its elements and the error, if any.
inline parsed<path_element> parse_index(std::string_view text) {
    parsed<path_element> out;
    index_view view(text);
    detail::read_all(view, out);
    return out;
}

// A sequence of updates read whole: the updates and the error, if any.
inline parsed<update> parse_updates(std::string_view text) {
    parsed<update> out;
    update_view view(text);
    detail::read_all(view, out);
    return out;
}

} // namespace mesk

#endif /* MESK_VALUES_HPP */
