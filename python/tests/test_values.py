"""Lists, dictionaries, index paths and updates: built values read back as given; paths and
updates read into Python values; methods, keyword families and uniforms."""

import pytest

import mesk

HOSTILE = [b"", b"plain", b"a|b", b"{x}", b" lead", b"new\nline", bytes(range(256)), b"x" * 12]


def test_lists_read_back_as_built():
    builder = mesk.ListBuilder("_list_names")
    for i, value in enumerate(HOSTILE):
        builder.add(value, type="_t" if i % 2 else "")
    data = builder.build()
    assert len(data) == builder.size() and len(builder) == len(HOSTILE)
    kind, elements = mesk.parse_list(data)
    assert kind == "_list_names"
    assert [(e.type, e.value) for e in elements] == [
        ("_t" if i % 2 else "", v) for i, v in enumerate(HOSTILE)]
    again = mesk.ListBuilder(kind)
    for e in elements:
        again.add(e.value, e.type, e.length)
    assert again.build() == data


def test_dictionaries_read_back_as_built():
    builder = mesk.DictBuilder("_dict")
    for key in HOSTILE:
        builder.add(key, key[::-1], type="_k" if key else "")
    data = builder.build()
    assert len(data) == builder.size()
    kind, entries = mesk.parse_dict(data)
    assert kind == "_dict"
    assert [e[:3] for e in entries] == [(k, "_k" if k else "", k[::-1]) for k in HOSTILE]
    again = mesk.DictBuilder(kind)
    for e in entries:
        again.add(e.key, e.value, e.type, e.key_length, e.length)
    assert again.build() == data


def test_lengths_are_written_as_asked_and_read_back_as_written():
    data = mesk.ListBuilder().add(b"ab", length=True).add(b"ab", length=False).build()
    assert data == b"|2 ab| ab"
    assert [e.length for e in mesk.parse_list(data)[1]] == [True, False]
    data = mesk.DictBuilder().add(b"k", b"v", key_length=True, length=True).build()
    assert data == b"{1 k}1 v"
    assert mesk.parse_dict(data)[1] == [mesk.Entry(b"k", "", b"v", True, True)]


@pytest.mark.parametrize(
    "builder, index",
    [
        (mesk.ListBuilder("not a name"), 0),
        (mesk.ListBuilder().add(b"a").add(b"b", type="_t;"), 1),
        (mesk.ListBuilder().add(b"a|b", length=False), 0),
        (mesk.DictBuilder().add(b"k", b"v").add(b"k}", b"v", key_length=False), 1),
        (mesk.DictBuilder().add(b"k", b"{v", length=False), 0),
    ],
)
def test_value_builders_refuse_what_would_not_read_back(builder, index):
    with pytest.raises(mesk.Error) as error:
        builder.build()
    assert error.value.source == "layer" and error.value.index == index
    assert error.value.name in ("MESK_ERRC_BAD_TYPE", "MESK_ERRC_UNFRAMED_ELEMENT")
    builder.clear()
    assert builder.build() == b""


@pytest.mark.parametrize(
    "text, path",
    [
        (b"", []),
        (b".members#0{3 key}", ["members", 0, b"key"]),
        (b"#007", [7]),
        (b"{}", [b""]),
        (b"{ ab}.x", [b"ab", "x"]),
        (b"{3 abc}{de}", [b"abc", b"de"]),
        (b"#18446744073709551615", [2**64 - 1]),
    ],
)
def test_index_paths(text, path):
    assert mesk.parse_index(text) == path


def test_updates():
    text = b"#1 =_t:2 ab\n#2 =_u:1 c"
    assert mesk.parse_updates(text) == [
        mesk.Update((1,), "=", "_t", b"ab"),
        mesk.Update((2,), "=", "_u", b"c"),
    ]
    assert mesk.parse_updates(b"{3 abc} = v") == [mesk.Update((b"abc",), "=", "", b"v")]
    assert mesk.parse_updates(b".a.b =_t value") == [mesk.Update(("a", "b"), "=", "_t", b"value")]
    assert mesk.parse_updates(b"") == []


@pytest.mark.parametrize(
    "keyword, id, family",
    [
        ("_message", 11, 11),
        ("_message_action", 12, 11),
        ("_notice_foo", 13, 13),
        ("_notice_context_enter", 17, 13),
        ("_unknown", 0, 0),
        ("", 0, 0),
    ],
)
def test_method_classification(keyword, id, family):
    info = mesk.method_info(keyword)
    assert (info.id, info.family) == (id, family)
    assert isinstance(info.template, str) and isinstance(info.flags, int)


def test_method_templates_come_with_their_method():
    with_template = [mesk.method_info(k) for k in ("_message", "_notice_context_enter")]
    assert any("[" in info.template for info in with_template)
    assert mesk.method_info("_unknown").template == ""


def test_keyword_tables():
    assert mesk.var_type("_list_members") == 10 and mesk.var_type("_nick") == 11
    assert mesk.var_type("_unknown") == 0
    assert mesk.rvar("_target") == 9 and mesk.rvar("_target_x") == 0
    assert mesk.lookup("methods", "_notice_foo", inherit=True) == 13
    assert mesk.lookup("methods", "_notice_foo") == 0
    assert mesk.keyword("methods", 13) == "_notice" and mesk.keyword("rvars", 99) == ""
    with pytest.raises(ValueError):
        mesk.lookup("nothing", "_x")


def test_templates_are_filled_from_a_mapping_or_a_callable():
    template = mesk.method_info("_notice_context_enter").template
    assert template == "[_source] enters [_context]"
    filled = mesk.fill_template(template, {"_source": b"mesk://h/~alice", "_context": b"#room"})
    assert filled == b"mesk://h/~alice enters #room"
    assert mesk.fill_template(template, {"_source": b"bob"}) == b"bob enters [_context]"
    assert mesk.fill_template(b"<_a> <_b>", lambda name: None if name == "_b" else b"\xff",
                              open="<", close=">") == b"\xff <_b>"
    with pytest.raises(ZeroDivisionError):
        mesk.fill_template("[_a]", lambda name: 1 // 0)


def test_template_output_has_a_limit():
    values = {"_a": b"x" * 10_000}
    assert len(mesk.fill_template("[_a]" * 3, values, max_output=30_000)) == 30_000
    with pytest.raises(mesk.Error) as raised:
        mesk.fill_template("[_a]" * 3, values, max_output=29_999)
    assert raised.value.name == "MESK_ERRC_OUTPUT_LIMIT"
    with pytest.raises(mesk.Error):
        mesk.fill_template("[_a]" * 100_000, values)  # 10^9 bytes past the default 1 MiB


def test_packet_ids():
    data = mesk.packet_id(b"mesk://h/~a", b"7", b"", b"x", b"y")
    assert [e.value for e in mesk.parse_list(data)[1]] == [b"mesk://h/~a", b"7", b"", b"x", b"y"]
    with pytest.raises(mesk.Error) as error:
        mesk.packet_id(b"a", b"b|c", b"", b"", b"")
    assert (error.value.name, error.value.index) == ("MESK_ERRC_UNFRAMED_ELEMENT", 1)


def test_keyword_families():
    assert mesk.inherits("_notice", "_notice_context_enter")
    assert mesk.inherits("_notice", "_notice")
    assert not mesk.inherits("_notice", "_noticeboard")
    assert mesk.matches("_failure_delivery", "_failure_unsuccessful_delivery_death")
    assert not mesk.matches("_failure_x", "_failure_unsuccessful_delivery_death")


def test_uniform_parts():
    u = mesk.parse_uniform("mesk://example:99d/~alice#news")
    assert (u.scheme, u.host, u.port, u.transport, u.resource, u.channel) == (
        "mesk", "example", "99", "d", "~alice", "news")
    assert (u.address, u.base, u.location) == (
        "example:99d", "mesk://example:99d", "mesk://example:99d/~alice")
    assert (u.rest, u.path, u.resource_name) == ("example:99d/~alice#news", "/~alice#news", "alice")
    assert mesk.parse_uniform("MESK://h:g/~x#y")._replace(whole="") == mesk.Uniform(
        "MESK", "h", "", "g", "~x", "y", "", "h:g/~x#y", "h:g", "MESK://h:g",
        "MESK://h:g/~x", "/~x#y", "x")
