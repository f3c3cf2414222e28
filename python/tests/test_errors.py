"""Every error raises mesk.Error with the code, its name, its reason, the byte offset of the
fault and the family of the code."""

import pytest

import mesk
from support import byte_by_byte, raised

STREAM_ERRORS = [
    (b"12x\n", "parse", -2, "MESK_PARSE_ERR_LENGTH_LINE", 2),
    (b"99999999999999999999\n", "parse", -2, "MESK_PARSE_ERR_LENGTH_LINE", 19),
    (b":\tb\n|\n", "parse", -3, "MESK_PARSE_ERR_NAME", 1),
    (b"\n!\n|\n", "parse", -3, "MESK_PARSE_ERR_NAME", 2),
    (b":_a b\n|\n", "parse", -4, "MESK_PARSE_ERR_TAB", 3),
    (b"\n:_a x\tb\n|\n", "parse", -5, "MESK_PARSE_ERR_VALUE_LENGTH", 5),
    (b"\n:_a 1\tbc\n|\n", "parse", -6, "MESK_PARSE_ERR_NEWLINE", 8),
    (b"\n_m x\n|\n", "parse", -7, "MESK_PARSE_ERR_METHOD", 3),
    (b"|\nxyz", "parse", -8, "MESK_PARSE_ERR_END", 2),
    (b"5\n_m\nab\n|\n", "parse", -8, "MESK_PARSE_ERR_END", 6),
    (b"|\n:_a\tb", "layer", -3, "MESK_ERRC_TRUNCATED", 2),
    (b"\n_m\nbody", "layer", -3, "MESK_ERRC_TRUNCATED", 1),
]


def check(error, source, code, name, offset):
    assert (error.source, error.code, error.name, error.offset) == (source, code, name, offset)
    assert isinstance(error.reason, str) and error.reason and error.reason != name
    assert str(error) == f"{name} at byte {offset}: {error.reason}"


@pytest.mark.parametrize("data, source, code, name, offset", STREAM_ERRORS)
@pytest.mark.parametrize("reader", [mesk.Reader, mesk.EventReader])
def test_stream_errors(reader, data, source, code, name, offset):
    for pieces in ([data], byte_by_byte(data)):
        check(raised(reader, pieces), source, code, name, offset)


@pytest.mark.parametrize("make", [mesk.Reader, mesk.EventReader])
def test_a_stopped_reader_raises_again_until_reset(make):
    reader = make()
    reader.feed(b"|\nxyz")
    with pytest.raises(mesk.Error):
        list(reader)
    reader.feed(b"|\n")
    with pytest.raises(mesk.Error) as again:
        next(reader)
    assert again.value.name == "MESK_PARSE_ERR_END"
    reader.reset()
    reader.feed(b"|\n")
    assert len(list(reader)) == 1


VALUE_ERRORS = [
    (mesk.parse_list, b"|3x", "parse_list", -5, "MESK_PARSE_LIST_ERR_LENGTH", 2),
    (mesk.parse_list, b"|=_t;", "parse_list", -4, "MESK_PARSE_LIST_ERR_TYPE", 4),
    (mesk.parse_list, b"_l|12 ab", "layer", -3, "MESK_ERRC_TRUNCATED", 8),
    (mesk.parse_dict, b"{}3x", "parse_dict", -8, "MESK_PARSE_DICT_ERR_VALUE_LENGTH", 3),
    (mesk.parse_dict, b"{}=_t;", "parse_dict", -7, "MESK_PARSE_DICT_ERR_VALUE_TYPE", 5),
    (mesk.parse_dict, b"{3x", "parse_dict", -4, "MESK_PARSE_DICT_ERR_KEY_LENGTH", 2),
    (mesk.parse_dict, b"{3 ab", "layer", -3, "MESK_ERRC_TRUNCATED", 5),
    (mesk.parse_index, b"x", "parse_index", -2, "MESK_PARSE_INDEX_ERR_ELEMENT", 0),
    (mesk.parse_index, b"#x", "parse_index", -3, "MESK_PARSE_INDEX_ERR_LIST", 1),
    (mesk.parse_index, b".#", "parse_index", -4, "MESK_PARSE_INDEX_ERR_STRUCT", 1),
    (mesk.parse_index, b"{3x", "parse_index", -5, "MESK_PARSE_INDEX_ERR_KEY_LENGTH", 2),
    (mesk.parse_updates, b".a=_t v", "parse_update", -2, "MESK_PARSE_UPDATE_ERR_PATH", 2),
    (mesk.parse_updates, b"#x", "parse_update", -3, "MESK_PARSE_INDEX_ERR_LIST", 1),
    (mesk.parse_updates, b" x", "parse_update", -21, "MESK_PARSE_UPDATE_ERR_OPERATOR", 1),
    (mesk.parse_updates, b" =_t;", "parse_update", -22, "MESK_PARSE_UPDATE_ERR_TYPE", 4),
    (mesk.parse_updates, b" =_t:3x", "parse_update", -23, "MESK_PARSE_UPDATE_ERR_LENGTH", 6),
    (mesk.parse_updates, b" =_t:5 ab", "layer", -3, "MESK_ERRC_TRUNCATED", 9),
    (mesk.parse_uniform, "mes://host", "uniform", -1, "MESK_UNIFORM_BAD_SCHEME", 0),
    (mesk.parse_uniform, "mesk://", "uniform", -2, "MESK_UNIFORM_BAD_HOST", 0),
    (mesk.parse_uniform, "mesk://host:x", "uniform", -3, "MESK_UNIFORM_BAD_PORT", 0),
    (mesk.parse_uniform, "mesk://host:5g", "uniform", -4, "MESK_UNIFORM_BAD_TRANSPORT", 0),
    (mesk.parse_uniform, "mesk://host/a<b", "uniform", -5, "MESK_UNIFORM_BAD_RESOURCE", 0),
    (mesk.parse_uniform, "mesk://host/a#b#c", "uniform", -6, "MESK_UNIFORM_BAD_CHANNEL", 0),
    (mesk.parse_uniform, "mesk:x", "uniform", -7, "MESK_UNIFORM_BAD_SLASHES", 0),
]


@pytest.mark.parametrize("parse, text, source, code, name, offset", VALUE_ERRORS,
                         ids=[f"{case[0].__name__}-{case[1]!r}" for case in VALUE_ERRORS])
def test_value_and_uniform_errors(parse, text, source, code, name, offset):
    with pytest.raises(mesk.Error) as error:
        parse(text)
    check(error.value, source, code, name, offset)
