"""The type stubs shipped with the package describe the extension module as built: the same
public names, the same members of each class and the same parameter names."""

import ast
import importlib.resources
import re

import mesk._mesk as ext


def stub_tree() -> ast.Module:
    return ast.parse(importlib.resources.files("mesk").joinpath("_mesk.pyi").read_text())


def stub_names(body) -> dict:
    names = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return names


def runtime_parameters(function) -> list[str]:
    """Parameter names from the signature line pybind11 puts first in a docstring."""
    signature = function.__doc__.splitlines()[0]
    inside = signature[signature.index("(") + 1 : signature.rindex(") ->")]
    names = re.findall(r"(?:^|, )\*?(\w+)(?=:|$|,)", inside)
    return [n for n in names if n != "self"]


def stub_parameters(node: ast.FunctionDef) -> list[str]:
    args = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
    return [a.arg for a in args if a.arg != "self"]


def test_the_stubs_name_what_the_module_has():
    stubs = stub_names(stub_tree().body)
    public = {n for n in vars(ext) if not n.startswith("_")}
    assert public == set(stubs) - {"Buffer"}


def test_the_stubs_give_each_function_and_method_its_parameters():
    stubs = stub_names(stub_tree().body)
    for name, node in stubs.items():
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == runtime_parameters(getattr(ext, name)), name
        if isinstance(node, ast.ClassDef):
            cls = getattr(ext, name)
            members = stub_names(node.body)
            members.pop("__init__", None)  # every pybind11 class has one, callable or not
            def public(names):
                return {n for n in names if not n.startswith("_") or n in (
                    "__iter__", "__next__", "__len__", "__eq__")}
            assert public(vars(cls)) == public(members), name
            assert {m for m in members if m.startswith("_")} <= set(dir(cls)), name
            for member, method in members.items():
                value = vars(cls)[member]
                if isinstance(method, ast.FunctionDef) and callable(value) and \
                        not member.startswith("__"):
                    assert stub_parameters(method) == runtime_parameters(value), (name, member)
