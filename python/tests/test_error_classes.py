"""Each fault raises the subclass of mesk.Error a program branches on: malformed input, a limit
passed, a stream cut inside a packet, a packet or value refused by a builder; each with its
code's name and the offset of the fault, and each a mesk.Error."""

import pickle

import pytest

import mesk


def stream(data, **options):
    def run(make):
        reader = make(**options)
        reader.feed(data)
        list(reader)
        reader.finish()
        list(reader)
    return run


READERS = [mesk.Reader, mesk.EventReader]

# (what raises, the class, the code's name, the offset)
STREAM_CASES = [
    (stream(b"12x\n"), mesk.MalformedError, "MESK_PARSE_ERR_LENGTH_LINE", 2),
    (stream(b"123456789012345678901\n"), mesk.MalformedError, "MESK_PARSE_ERR_LENGTH_LINE", 20),
    (stream(b":_a b\n|\n"), mesk.MalformedError, "MESK_PARSE_ERR_TAB", 3),
    (stream(b"|\nxyz"), mesk.MalformedError, "MESK_PARSE_ERR_END", 2),
    (stream(b"\n:_a\tabcdef\n|\n", max_value=4), mesk.LimitError, "MESK_ERRC_VALUE_LIMIT", 5),
    # The packet reader holds a packet from its first byte, the event reader a line from its own.
    (stream(b"|\n\n:_a\t" + b"v" * 40 + b"\n|\n", max_buffered=16), mesk.LimitError,
     "MESK_ERRC_BUFFER_LIMIT", {mesk.Reader: 2, mesk.EventReader: 3}),
    (stream(b"\n:_" + b"a" * 300 + b"\tv\n|\n"), mesk.LimitError, "MESK_ERRC_NAME_LIMIT", 2),
    (stream(b"|\n:_a\tb"), mesk.TruncatedError, "MESK_ERRC_TRUNCATED", 2),
    (stream(b"\n5\n_m\nab"), mesk.TruncatedError, "MESK_ERRC_TRUNCATED", 1),
    (stream(b"12345678901234567890\n"), mesk.TruncatedError, "MESK_ERRC_TRUNCATED", 21),
]


@pytest.mark.parametrize("run, cls, name, offset", STREAM_CASES,
                         ids=[f"{case[1].__name__}-{case[2]}-"
                              f"{case[3] if isinstance(case[3], int) else 'by-reader'}"
                              for case in STREAM_CASES])
@pytest.mark.parametrize("make", READERS)
def test_stream_faults_raise_their_class(make, run, cls, name, offset):
    if isinstance(offset, dict):
        offset = offset[make]
    with pytest.raises(mesk.Error) as raised:
        run(make)
    assert (type(raised.value), raised.value.name, raised.value.offset) == (cls, name, offset)


def raises(function, *args, **kwargs):
    return lambda: function(*args, **kwargs)


OTHER_CASES = [
    (raises(mesk.parse_list, b"|3x"), mesk.MalformedError, "MESK_PARSE_LIST_ERR_LENGTH", 2),
    # A value parsed whole that ends early is malformed, not a cut stream.
    (raises(mesk.parse_list, b"_l|12 ab"), mesk.MalformedError, "MESK_ERRC_TRUNCATED", 8),
    (raises(mesk.parse_dict, b"{3 ab"), mesk.MalformedError, "MESK_ERRC_TRUNCATED", 5),
    (raises(mesk.parse_index, b"#x"), mesk.MalformedError, "MESK_PARSE_INDEX_ERR_LIST", 1),
    (raises(mesk.parse_updates, b" =_t:5 ab"), mesk.MalformedError, "MESK_ERRC_TRUNCATED", 9),
    (raises(mesk.parse_uniform, "mes://h"), mesk.MalformedError, "MESK_UNIFORM_BAD_SCHEME", 0),
    (raises(mesk.fill_template, "[_a]", {"_a": b"x" * 100}, max_output=10), mesk.LimitError,
     "MESK_ERRC_OUTPUT_LIMIT", 0),
    (lambda: mesk.PacketBuilder().routing("x", "_a", b"v").build(), mesk.BuilderError,
     "MESK_PACKET_CHECK_ERR_GLYPH", 0),
    (lambda: mesk.PacketBuilder().entity(":", "_a", b"a\nb", length=False).build(),
     mesk.BuilderError, "MESK_PACKET_CHECK_ERR_UNFRAMED", 1),
    (lambda: mesk.PacketBuilder().body(b"x").build(), mesk.BuilderError,
     "MESK_PACKET_CHECK_ERR_NO_METHOD", 0),
    (lambda: mesk.ListBuilder("bad type").add(b"x").build(), mesk.BuilderError,
     "MESK_ERRC_BAD_TYPE", 0),
    (lambda: mesk.ListBuilder().add(b"a|b", length=False).build(), mesk.BuilderError,
     "MESK_ERRC_UNFRAMED_ELEMENT", 0),
    (lambda: mesk.PacketBuilder().method("_m").entity(
        ":", "_l", mesk.ListBuilder().add(b"a|b", length=False)).build(), mesk.BuilderError,
     "MESK_ERRC_UNFRAMED_ELEMENT", 0),
    (raises(mesk.packet_id, b"a|b", b"", b"", b"", b""), mesk.BuilderError,
     "MESK_ERRC_UNFRAMED_ELEMENT", 0),
]


@pytest.mark.parametrize("run, cls, name, offset", OTHER_CASES,
                         ids=[f"{case[1].__name__}-{case[2]}-{i}"
                              for i, case in enumerate(OTHER_CASES)])
def test_value_builder_and_template_faults_raise_their_class(run, cls, name, offset):
    with pytest.raises(mesk.Error) as raised:
        run()
    assert (type(raised.value), raised.value.name, raised.value.offset) == (cls, name, offset)


CLASSES = [mesk.MalformedError, mesk.LimitError, mesk.TruncatedError, mesk.BuilderError]


def test_the_classes_and_their_bases():
    for cls in CLASSES:
        assert issubclass(cls, mesk.Error) and cls is not mesk.Error
    # No class is another's: a program's except clauses do not overlap.
    assert not any(issubclass(a, b) for a in CLASSES for b in CLASSES if a is not b)
    assert issubclass(mesk.MalformedError, ValueError)
    assert issubclass(mesk.BuilderError, ValueError)
    assert issubclass(mesk.TruncatedError, EOFError)
    assert not issubclass(mesk.LimitError, ValueError)
    assert mesk._types.Error is mesk.Error


@pytest.mark.parametrize("run, cls, name, offset",
                         [(case[0], *case[1:]) for case in OTHER_CASES[:1] + OTHER_CASES[-6:]])
def test_an_error_keeps_its_class_and_fields_through_pickle(run, cls, name, offset):
    # As a multiprocessing pool hands an error back to its caller.
    with pytest.raises(cls) as raised:
        run()
    again = pickle.loads(pickle.dumps(raised.value))
    assert type(again) is cls
    fields = ("code", "name", "reason", "offset", "source", "place", "field", "index", "where")
    assert [getattr(again, f) for f in fields] == [getattr(raised.value, f) for f in fields]
    assert str(again) == str(raised.value)


@pytest.mark.parametrize("make", READERS)
def test_a_stopped_reader_raises_the_same_class_again(make):
    for data, cls in [(b"|\nxyz", mesk.MalformedError), (b"|\n:_a\tb", mesk.TruncatedError)]:
        reader = make()
        reader.feed(data)
        with pytest.raises(cls):
            list(reader)
            reader.finish()
        for _ in range(2):
            with pytest.raises(cls):
                reader.read()
