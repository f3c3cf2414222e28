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
    assert elements == [mesk.Element("_t" if i % 2 else "", v) for i, v in enumerate(HOSTILE)]


def test_dictionaries_read_back_as_built():
    builder = mesk.DictBuilder("_dict")
    for key in HOSTILE:
        builder.add(key, key[::-1], type="_k" if key else "")
    data = builder.build()
    assert len(data) == builder.size()
    kind, entries = mesk.parse_dict(data)
    assert kind == "_dict"
    assert entries == [mesk.Entry(k, "_k" if k else "", k[::-1]) for k in HOSTILE]


def test_lengths_are_written_as_asked():
    assert mesk.ListBuilder().add(b"ab", length=True).build() == b"|2 ab"
    assert mesk.ListBuilder().add(b"ab", length=False).build() == b"| ab"
    assert mesk.DictBuilder().add(b"k", b"v", key_length=True, length=True).build() == b"{1 k}1 v"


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
    assert mesk.parse_update(text) == [
        mesk.Update((1,), "=", "_t", b"ab"),
        mesk.Update((2,), "=", "_u", b"c"),
    ]
    assert mesk.parse_update(b"{3 abc} = v") == [mesk.Update((b"abc",), "=", "", b"v")]
    assert mesk.parse_update(b".a.b =_t value") == [mesk.Update(("a", "b"), "=", "_t", b"value")]
    assert mesk.parse_update(b"") == []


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
