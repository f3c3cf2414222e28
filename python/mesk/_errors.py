"""The exceptions the extension module raises: mesk.Error and one subclass per kind of fault,
so that a program can tell a peer that sent garbage from one that hung up mid-packet, from
one that sent too much, from its own packet refused by a builder."""

from __future__ import annotations


class Error(Exception):
    """A malformed packet or value, a packet or value refused by a builder, or a reader limit.

    Every error the module raises is an instance of one of the subclasses MalformedError,
    LimitError, TruncatedError and BuilderError; catching Error catches them all.

    ``code`` is the result code, ``name`` its name (such as ``"MESK_PARSE_ERR_TAB"``),
    ``reason`` a line saying what is wrong, ``offset`` the byte offset of the fault in the
    stream or text read (0 where no position applies) and ``source`` the family of the code:
    ``"parse"``, ``"parse_list"``, ``"parse_dict"``, ``"parse_index"``, ``"parse_update"``,
    ``"uniform"``, ``"check"`` (a packet refused by a builder), ``"render"`` or ``"layer"``
    (limits and truncation found by a reader, values refused by a list or dictionary builder).

    A builder's refusal also says where: for a packet, ``place`` (``"routing"``,
    ``"entity"``, ``"state"``, ``"method"``, ``"body"`` or ``"content"``), ``index`` (the
    modifier's position in its header) and ``field`` (``"oper"``, ``"name"``, ``"value"`` or
    ``"flag"``), with ``offset`` the offending byte's offset in that field; for a list or
    dictionary, ``index`` is the element or entry. ``place`` and ``field`` are None otherwise.
    ``where`` says the place of a packet's refusal in words ("routing modifier 0, name, byte
    3"), "" for other errors.
    """

    def __init__(self, code: int, name: str, reason: str, offset: int, source: str,
                 place: str | None = None, field: str | None = None, index: int = 0,
                 where: str = "") -> None:
        super().__init__(code, name, reason, offset, source, place, field, index, where)
        self.code = code
        self.name = name
        self.reason = reason
        self.offset = offset
        self.source = source
        self.place = place
        self.field = field
        self.index = index
        self.where = where

    def __str__(self) -> str:
        at = f"in {self.where}" if self.where else f"at byte {self.offset}"
        return f"{self.name} {at}: {self.reason}"


class MalformedError(Error, ValueError):
    """Input that is not well formed: a packet a reader cannot read (source ``"parse"``), or a
    list, dictionary, index path, update sequence or uniform that its parser refuses. A value
    parsed whole that ends early (``MESK_ERRC_TRUNCATED``) is malformed too: it is all there
    is. A ValueError as well, like other parsers' errors on bad input."""


class LimitError(Error):
    """A limit passed: a reader's max_value, max_name, max_digits or max_buffered (the codes
    ``MESK_ERRC_VALUE_LIMIT``, ``..._NAME_LIMIT``, ``..._DIGITS_LIMIT``,
    ``..._BUFFER_LIMIT``), or fill_template's max_output (``MESK_ERRC_OUTPUT_LIMIT``). The
    input may be well formed; it is more than this side accepts."""


class TruncatedError(Error, EOFError):
    """A stream that ends inside a packet (``MESK_ERRC_TRUNCATED``), raised by a reader's
    finish() and by reading up to the cut. An EOFError as well, like asyncio's
    IncompleteReadError."""


class BuilderError(Error, ValueError):
    """A packet, value or packet id refused by a builder because it would not read back as
    given (source ``"check"``, ``"render"``, or ``"layer"`` for the codes
    ``MESK_ERRC_BAD_TYPE``, ``..._UNFRAMED_ELEMENT`` and ``..._UNFRAMED_VALUE``); ``place``,
    ``field``, ``index`` and ``where`` say where. A ValueError as well: the arguments given
    hold the fault."""
