"""The type stub beside the package describes the extension module as it is: the same names,
the same classes with the same members, and the same signatures."""

import ast
import inspect
import pathlib
import unittest

import _tessik
import _tessik_testing

STUB = pathlib.Path(__file__).resolve().parents[2] / "python" / "_tessik.pyi"

KINDS = {
    "posonlyargs": inspect.Parameter.POSITIONAL_ONLY,
    "args": inspect.Parameter.POSITIONAL_OR_KEYWORD,
    "kwonlyargs": inspect.Parameter.KEYWORD_ONLY,
}


def stub_signature(function, drop_first=False):
    """The stub function's parameters as an inspect.Signature: names, kinds and defaults, no types."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(arguments.defaults)) + [
        ast.literal_eval(default) for default in arguments.defaults
    ]
    parameters = []
    for kind_name in ("posonlyargs", "args"):
        for argument in getattr(arguments, kind_name):
            parameters.append(
                inspect.Parameter(argument.arg, KINDS[kind_name], default=defaults[len(parameters)])
            )
    for argument, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        value = inspect.Parameter.empty if default is None else ast.literal_eval(default)
        parameters.append(inspect.Parameter(argument.arg, KINDS["kwonlyargs"], default=value))
    return inspect.Signature(parameters[1:] if drop_first else parameters)


def decorator_names(function):
    return {decorator.id for decorator in function.decorator_list if isinstance(decorator, ast.Name)}


def is_class_variable(statement):
    annotation = statement.annotation
    return isinstance(annotation, ast.Subscript) and getattr(annotation.value, "id", None) == "ClassVar"


class StubTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = ast.parse(STUB.read_text(encoding="utf-8"))
        cls.classes = {node.name: node for node in cls.tree.body if isinstance(node, ast.ClassDef)}
        cls.functions = {node.name: node for node in cls.tree.body if isinstance(node, ast.FunctionDef)}
        report = _tessik_testing.sample_report()
        # One instance of every class with members, to tell writable attributes from read-only ones.
        cls.instances = {
            "SafetyLimits": _tessik.SafetyLimits(),
            "PdfObjectId": report.failures[0].object_id,
            "ValidationFailure": report.failures[0],
            "ValidationCounts": report.rules,
            "ValidationCheckCounts": report.checks,
            "PdfDocument": report.document,
            "ValidationReport": report,
        }

    def test_names_and_their_order(self):
        declared = next(
            node for node in self.tree.body
            if isinstance(node, ast.Assign) and node.targets[0].id == "__all__"
        )
        self.assertEqual(ast.literal_eval(declared.value), _tessik.__all__)
        self.assertEqual(set(self.classes) | set(self.functions), set(_tessik.__all__))
        public = {name for name in dir(_tessik) if not name.startswith("_")}
        self.assertEqual(public, set(_tessik.__all__))

    def test_function_signatures(self):
        for name, function in self.functions.items():
            with self.subTest(name):
                self.assertEqual(stub_signature(function), inspect.signature(getattr(_tessik, name)))

    def test_class_bases(self):
        for name, node in self.classes.items():
            with self.subTest(name):
                runtime = getattr(_tessik, name)
                self.assertEqual([base.id for base in node.bases] or ["object"],
                                 [base.__name__ for base in runtime.__bases__])

    def test_class_members(self):
        for name, node in self.classes.items():
            with self.subTest(name):
                runtime = getattr(_tessik, name)
                members = {}
                for statement in node.body:
                    if isinstance(statement, ast.AnnAssign):
                        kind = "constant" if is_class_variable(statement) else "writable"
                        members[statement.target.id] = kind
                    elif isinstance(statement, ast.FunctionDef):
                        members[statement.name] = "read-only" if "property" in decorator_names(statement) else "method"
                expected_public = {member for member in members if not member.startswith("_")}
                actual_public = {member for member in vars(runtime) if not member.startswith("_")}
                self.assertEqual(expected_public, actual_public)
                for member, kind in members.items():
                    with self.subTest(member=member):
                        self.check_member(name, runtime, member, kind, node)

    def test_everything_has_a_docstring(self):
        """Editors show the stub's docstrings, since the module itself carries almost none. Where
        the module has a text of its own, the stub's docstring starts with it."""
        documented = [(self.tree, _tessik)]
        for name, node in self.classes.items():
            documented.append((node, getattr(_tessik, name)))
            for statement in node.body:
                # __new__ carries the interpreter's generic text, not one of the module's.
                if isinstance(statement, ast.FunctionDef) and statement.name != "__new__":
                    documented.append((statement, getattr(getattr(_tessik, name), statement.name)))
                elif isinstance(statement, ast.FunctionDef):
                    documented.append((statement, None))
        documented += [(node, getattr(_tessik, name)) for name, node in self.functions.items()]
        for node, runtime in documented:
            with self.subTest(getattr(node, "name", "module")):
                docstring = ast.get_docstring(node)
                self.assertTrue(docstring)
                own = runtime.__doc__ if runtime is not None else None
                if own:
                    self.assertTrue(docstring.startswith(own), own)

    def check_member(self, class_name, runtime, member, kind, node):
        attribute = inspect.getattr_static(runtime, member)
        if kind == "constant":
            self.assertNotIn("getset_descriptor", type(attribute).__name__)
        elif kind in ("writable", "read-only"):
            self.assertEqual(type(attribute).__name__, "getset_descriptor")
            instance = self.instances[class_name]
            value = getattr(instance, member)
            if kind == "writable":
                setattr(instance, member, value)
            else:
                with self.assertRaises(AttributeError):
                    setattr(instance, member, value)
        else:
            function = next(s for s in node.body if isinstance(s, ast.FunctionDef) and s.name == member)
            if member == "__new__":
                self.assertEqual(stub_signature(function, drop_first=True), inspect.signature(runtime))
            elif "staticmethod" in decorator_names(function):
                self.assertIsInstance(attribute, staticmethod)
                self.assertEqual(stub_signature(function), inspect.signature(getattr(runtime, member)))
            else:
                self.assertEqual(stub_signature(function), inspect.signature(attribute))


if __name__ == "__main__":
    unittest.main()
