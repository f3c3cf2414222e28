// The protocol's constant vocabulary: routing variables, variable types, methods, templates,
// and the classification of method keywords.
#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

// Holds the constant tables that map protocol keywords to numeric ids, and the one function that
// classifies a method keyword. Two tables, method_classes and mesk_templates, are indexed directly
// by method id, while the mesk_map_entry tables are lists of key and id rows whose order is
// independent of the ids. mesk_method turns a keyword into an id through mesk_methods and then
// uses that id as an index into method_classes. Adding a method therefore means touching its row,
// its class slot and its template slot together, and the assertions at the end compare only the
// sizes.
static_assert(sizeof(mesk_rvar_id) == 4, "enumerations are 32-bit");
static_assert(sizeof(mesk_var_type_id) == 4, "enumerations are 32-bit");
static_assert(sizeof(mesk_method_id) == 4, "enumerations are 32-bit");

namespace {

// N counts the literal's terminating zero, so the length is N - 1: "_tag" has N = 5 and gives 4.
// Being consteval, it runs only at compile time, and the result points at the literal's static
// bytes without a copy.
template <size_t N> consteval mesk_string text(const char (&bytes)[N]) {
    return mesk_string{N - 1, bytes};
}

template <size_t N> consteval mesk_map_entry row(const char (&key)[N], int64_t id) {
    return mesk_map_entry{text(key), id};
}

// Family and flags word that mesk_method reports for a method id.
struct method_class {
    // Id of the method that heads the group: 13, the id of _notice, is shared by _notice_alias_add
    // and _notice_set. A few longer keywords head a group of their own, such as
    // _notice_peer_connect with 21.
    int32_t family;
    // Rows with the same family carry the same flags here, but the reverse does not hold: families
    // 13 and 25 both have 0x0D.
    int32_t flags;
};

// The position of a row is its method id, so rows can't be sorted or removed without shifting
// every later method to the wrong class. The unused slot 6 has to stay for the same reason. The
// array size comes from the rows, which lets the assertion at the end notice a missing one.
constexpr method_class method_classes[] = {
    {0, 0},     // 0, not listed
    {1, 0},     // _data
    {2, 0x07},  // _echo
    {2, 0x07},  // _echo_context_enter
    {2, 0x07},  // _echo_context_leave
    {2, 0x07},  // _echo_hello
    {0, 0},     // 6, not assigned to any keyword
    {7, 0x0F},  // _failure
    {7, 0x0F},  // _failure_alias_nonexistant
    {7, 0x0F},  // _failure_alias_unavailable
    {10, 0x0F}, // _info
    {11, 0x1C}, // _message
    {11, 0x1C}, // _message_action
    {13, 0x0D}, // _notice
    {13, 0x0D}, // _notice_alias_add
    {13, 0x0D}, // _notice_alias_change
    {13, 0x0D}, // _notice_alias_remove
    {13, 0x0D}, // _notice_context_enter
    {13, 0x0D}, // _notice_context_leave
    {13, 0x0D}, // _notice_friendship
    {13, 0x0D}, // _notice_link
    {21, 0},    // _notice_peer_connect
    {22, 0},    // _notice_peer_disconnect
    {13, 0x0D}, // _notice_set
    {13, 0x0D}, // _notice_unlink
    {25, 0x0D}, // _request
    {25, 0x0D}, // _request_context_enter
    {25, 0x0D}, // _request_context_leave
    {28, 0},    // _request_frienship
    {29, 0x0F}, // _status
    {29, 0x0F}, // _status_contexts_entered
    {29, 0x0F}, // _status_hello
    {32, 0x0F}, // _warning
};

} // namespace

extern "C" {

// Rows are in ascending key order, with _source before _source_relay; this is the reverse of the
// longest-first order that mesk_methods keeps for inheritance. A constexpr object has internal
// linkage by default, so other source files can reach it only if an extern declaration comes
// before this definition.
constexpr mesk_map_entry mesk_rvars[] = {
    row("_amount_fragments", MESK_RVAR_AMOUNT_FRAGMENTS),
    row("_context", MESK_RVAR_CONTEXT),
    row("_counter", MESK_RVAR_COUNTER),
    row("_fragment", MESK_RVAR_FRAGMENT),
    row("_source", MESK_RVAR_SOURCE),
    row("_source_relay", MESK_RVAR_SOURCE_RELAY),
    row("_tag", MESK_RVAR_TAG),
    row("_tag_relay", MESK_RVAR_TAG_RELAY),
    row("_target", MESK_RVAR_TARGET),
    row("_target_relay", MESK_RVAR_TARGET_RELAY),
};
// Taken from the array, so the count follows the rows when one is added.
constexpr uint64_t mesk_rvars_num = std::size(mesk_rvars);

// No key here is the beginning of another, so the order of the rows can't decide between two
// matches.
constexpr mesk_map_entry mesk_var_types[] = {
    row("_amount", MESK_VAR_TYPE_AMOUNT), row("_color", MESK_VAR_TYPE_COLOR),
    row("_date", MESK_VAR_TYPE_DATE),     row("_degree", MESK_VAR_TYPE_DEGREE),
    row("_dict", MESK_VAR_TYPE_DICT),     row("_entity", MESK_VAR_TYPE_ENTITY),
    row("_flag", MESK_VAR_TYPE_FLAG),     row("_language", MESK_VAR_TYPE_LANGUAGE),
    row("_list", MESK_VAR_TYPE_LIST),     row("_nick", MESK_VAR_TYPE_NICK),
    row("_page", MESK_VAR_TYPE_PAGE),     row("_struct", MESK_VAR_TYPE_STRUCT),
    row("_time", MESK_VAR_TYPE_TIME),     row("_uniform", MESK_VAR_TYPE_UNIFORM),
};
constexpr uint64_t mesk_var_types_num = std::size(mesk_var_types);

// Every key stands before its families, so an inheritance lookup meets the most specific row.
constexpr mesk_map_entry mesk_methods[] = {
    row("_data", MESK_METHOD_DATA),
    row("_echo_context_enter", MESK_METHOD_ECHO_CONTEXT_ENTER),
    row("_echo_context_leave", MESK_METHOD_ECHO_CONTEXT_LEAVE),
    row("_echo_hello", MESK_METHOD_ECHO_HELLO),
    row("_echo", MESK_METHOD_ECHO),
    row("_failure_alias_nonexistant", MESK_METHOD_FAILURE_ALIAS_NONEXISTANT),
    row("_failure_alias_unavailable", MESK_METHOD_FAILURE_ALIAS_UNAVAILABLE),
    row("_failure", MESK_METHOD_FAILURE),
    row("_info", MESK_METHOD_INFO),
    row("_message_action", MESK_METHOD_MESSAGE_ACTION),
    row("_message", MESK_METHOD_MESSAGE),
    row("_notice_alias_add", MESK_METHOD_NOTICE_ALIAS_ADD),
    row("_notice_alias_change", MESK_METHOD_NOTICE_ALIAS_CHANGE),
    row("_notice_alias_remove", MESK_METHOD_NOTICE_ALIAS_REMOVE),
    row("_notice_context_enter", MESK_METHOD_NOTICE_CONTEXT_ENTER),
    row("_notice_context_leave", MESK_METHOD_NOTICE_CONTEXT_LEAVE),
    row("_notice_friendship", MESK_METHOD_NOTICE_FRIENDSHIP),
    row("_notice_link", MESK_METHOD_NOTICE_LINK),
    row("_notice_peer_connect", MESK_METHOD_NOTICE_PEER_CONNECT),
    row("_notice_peer_disconnect", MESK_METHOD_NOTICE_PEER_DISCONNECT),
    row("_notice_set", MESK_METHOD_NOTICE_SET),
    row("_notice_unlink", MESK_METHOD_NOTICE_UNLINK),
    row("_notice", MESK_METHOD_NOTICE),
    row("_request_context_enter", MESK_METHOD_REQUEST_CONTEXT_ENTER),
    row("_request_context_leave", MESK_METHOD_REQUEST_CONTEXT_LEAVE),
    row("_request_frienship", MESK_METHOD_REQUEST_FRIENSHIP),
    row("_request", MESK_METHOD_REQUEST),
    row("_status_contexts_entered", MESK_METHOD_STATUS_CONTEXTS_ENTERED),
    row("_status_hello", MESK_METHOD_STATUS_HELLO),
    row("_status", MESK_METHOD_STATUS),
    row("_warning", MESK_METHOD_WARNING),
};
// There are 31 rows for 33 id slots, because ids 0 and 6 have no keyword. This count therefore
// can't serve as the upper bound of an id.
constexpr uint64_t mesk_methods_num = std::size(mesk_methods);

// Slot i holds the template of method id i; methods without one have an empty slot.
constexpr mesk_string mesk_templates[33] = {
    {},                                                             // 0
    {},                                                             // 1
    {},                                                             // 2
    text("You enter [_source]"),                                    // 3
    text("You leave [_source]"),                                    // 4
    text("Received hello of mesk://[_key_public]:g/"),              // 5
    {},                                                             // 6
    {},                                                             // 7
    text("[_nick] is not an alias"),                                // 8
    text("[_nick] is already an alias for [_uniform]"),             // 9
    {},                                                             // 10
    {},                                                             // 11
    {},                                                             // 12
    {},                                                             // 13
    text("[_nick] is now an alias for [_uniform]"),                 // 14
    text("[_nick_old] is now known as [_nick_new]"),                // 15
    text("[_nick] is no longer an alias for [_uniform]"),           // 16
    text("[_source] enters [_context]"),                            // 17
    text("[_source] leaves [_context]"),                            // 18
    {},                                                             // 19
    {},                                                             // 20
    {},                                                             // 21
    {},                                                             // 22
    {},                                                             // 23
    {},                                                             // 24
    {},                                                             // 25
    text("[_source] asks for your permission to enter [_context]"), // 26
    {},                                                             // 27
    {},                                                             // 28
    {},                                                             // 29
    {},                                                             // 30
    text("Your hello is [_hello]"),                                 // 31
    {},                                                             // 32
};

// Returns the id and writes family and flags on every call, also for id 0, so both pointers must
// be valid. For _notice_alias_add the id is 14, the family 13 and the flags 0x0D.
int mesk_method(const char *keyword, uint64_t length, int32_t *family, int32_t *flags) {
    const auto id =
        static_cast<size_t>(mesk_map_lookup(mesk_methods, mesk_methods_num, keyword, length, 1));
    // The id is used as an index without a range check, so every id in mesk_methods has to lie
    // within 0 to 32. Slot 0 supplies a zero family and zero flags for a keyword that is not
    // listed.
    const method_class &c = method_classes[id];
    *family = c.family;
    *flags = c.flags;
    return static_cast<int>(id);
}

} // extern "C"

// The counts are written out on purpose as literals: adding or dropping a row stops the build
// until the number here is changed too.
static_assert(std::size(mesk_rvars) == 10 && std::size(mesk_var_types) == 14 &&
              std::size(mesk_methods) == 31);
// mesk_templates has a fixed size of 33 and fills omitted slots at its end with empty strings,
// while method_classes grows with its rows. Equal sizes mean that an id valid for one is valid for
// the other. Two rows swapped within a table still pass, so their order must be checked by hand
// against the ids.
static_assert(std::size(method_classes) == std::size(mesk_templates),
              "one family and flags word per method id");
