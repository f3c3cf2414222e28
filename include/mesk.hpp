/*
 * mesk.hpp: a header-only C++17 layer over the C API of mesk.h (C++20 adds range concepts).
 *
 * Sending: packet_builder holds modifiers, method and body (or raw content), checks them with
 * mesk_packet_check and renders them into a std::string or a caller's buffer; list_builder and
 * dict_builder render values for modifiers. A builder refuses, with an error naming the fault
 * and where it is, anything that would not read back exactly as given.
 * Receiving: packet_reader owns its buffer, takes input of any size with feed() (or received
 * in place with prepare() and commit()) and yields whole packets as views into its buffer
 * (mesk::packet_view, no allocation per packet) or as owned mesk::packet records, together
 * with the bytes each came in; stream_reader yields the
 * same stream as events, values joined across pieces or, on request, long values as pieces.
 * Both keep within a maximum value size and a maximum buffered size.
 * Values: parse_list, parse_dict, parse_index and parse_updates read a value held whole and
 * return its items with the error that stopped them; list_view, dict_view, index_view and
 * update_view are the input ranges underneath.
 * Names: method_info classifies a method keyword, lookup() and keyword_of() search the keyword
 * tables, fill_template() fills a message template (append_filled_template() reports a text
 * past its output limit), append_packet_id() writes the list that identifies a packet, and
 * uniform splits a uniform into its parts.
 * Connections: output_queue holds the bytes still to send, for non-blocking writes.
 *
 *   mesk::packet_reader reader;                 // a relay's loop
 *   char *space = reader.prepare(65536);       // recv() straight into the reader
 *   if (ssize_t got = recv(fd, space, 65536, 0); got > 0) reader.commit(got);
 *   while (std::optional<mesk::packet_view> p = reader.next_view())
 *       if (std::optional<std::string_view> to = p->routing_value("_target"))
 *           send(*to, p->bytes);                 // forwarded byte for byte
 *   if (reader.status()) close();
 *
 * Nothing here throws on its own (only std::bad_alloc from the standard containers, and what
 * a caller's template lookup throws, can escape): failures are `mesk::error` values carrying
 * the result code, its name and the byte offset where the fault was found. std::string_view
 * stands wherever the C API takes or gives a mesk_string; views handed out point into the
 * caller's text or into the reader's buffer and are valid as each class says.
 *
 * The layer comes in parts, each of which may be included alone: mesk/errors.hpp,
 * mesk/packet.hpp, mesk/builders.hpp, mesk/reader.hpp, mesk/values.hpp, mesk/names.hpp and
 * mesk/output_queue.hpp. This header includes them all.
 */
#ifndef MESK_HPP
#define MESK_HPP

#include "mesk.h"

#include "mesk/common.hpp"
#include "mesk/errors.hpp"
#include "mesk/packet.hpp"
#include "mesk/builders.hpp"
#include "mesk/reader.hpp"
#include "mesk/values.hpp"
#include "mesk/names.hpp"
#include "mesk/output_queue.hpp"

#endif /* MESK_HPP */
