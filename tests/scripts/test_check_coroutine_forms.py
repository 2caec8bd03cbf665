"""The coroutine form check, on snippets of both forms GCC 12 miscompiles and of the forms
the code uses instead. Run: python3 -m unittest discover -s tests/scripts"""

import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-coroutine-forms")

# The script has no .py suffix, so it is run as a file and its functions taken from its globals.
check = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="check_coroutine_forms"))

TEMPORARY = "awaited temporary"
CAPTURE = "captures by value"

# (name, snippet, the kinds of finding expected, in order)
CASES = [
    # The first form: an awaited temporary inside a larger expression.
    ("negated condition", "if (!co_await f()) return;", [TEMPORARY]),
    ("condition", "while (co_await source.next()) {}", [TEMPORARY]),
    ("assignment", "value = co_await f(1, 2);", [TEMPORARY]),
    ("argument", "use(co_await f());", [TEMPORARY]),
    ("operand", "const int n = 1 + co_await count();", [TEMPORARY]),
    ("returned", "co_return co_await f();", [TEMPORARY]),
    ("member call on a named object", "ok = ok && co_await store->load(day);", [TEMPORARY]),
    ("braced temporary", "if (co_await Awaiter{3}) {}", [TEMPORARY]),
    ("template call", "if (co_await fetch<int>(7)) {}", [TEMPORARY]),
    ("cast", "(void)co_await f();", [TEMPORARY]),
    ("ternary branch", "auto x = c ? co_await f() : 0;", [TEMPORARY]),
    ("two on one line", "if (co_await a() && co_await b()) {}", [TEMPORARY, TEMPORARY]),
    # The second form: a lambda copying its captures inside the awaited expression.
    ("init capture", "co_await run([text = std::move(text)] { use(text); });", [CAPTURE]),
    ("copy capture", "auto rows = co_await pool.asyncRead([key](Connection& db) { return read(db, key); });",
     [CAPTURE]),
    ("default copy", "co_await run([=] { use(text); });", [CAPTURE]),
    ("copy after a reference", "co_await run([&db, name] { use(db, name); });", [CAPTURE]),
    ("copy of this object", "co_await run([*this] { use(); });", [CAPTURE]),
    ("both forms", "if (co_await run([name] { use(name); })) {}", [CAPTURE, TEMPORARY]),
    # What the code writes instead.
    ("named task", "auto loading = f();\nco_await std::move(loading);", []),
    ("named task in a condition", "auto asking = f();\nif (!co_await std::move(asking)) return;", []),
    ("named awaitable", "if (co_await ready) {}", []),
    ("member of a named object", "while (co_await reader.next) {}", []),
    ("statement of its own", "co_await f();", []),
    ("statement after a condition", "if (ready) co_await f();\nelse co_await g();", []),
    ("declaration", "const auto rows = co_await f(1);", []),
    ("declaration with a template type", "std::optional<QString> text = co_await read(path);", []),
    ("reference captures", "auto rows = co_await pool.asyncRead([&](Connection& db) { return read(db); });", []),
    ("captures of references and this", "co_await run([&db, this] { use(db); });", []),
    ("subscript, not a lambda", "co_await tasks[i];", []),
    ("lambda outside the await", "auto body = [name] { return name; };\nauto t = run(body);\nco_await std::move(t);",
     []),
    ("named task returned", "auto t = f();\nco_return co_await std::move(t);", []),
    ("in a comment", "// if (!co_await f()) return;\n/* use(co_await g()); */", []),
    ("in a string", 'log("if (!co_await f())");\nlog(R"(use(co_await g()))");', []),
    ("case label", "switch (k) {\ncase 1: co_await f(); break;\ndefault: co_await g();\n}", []),
]


class CheckCoroutineForms(unittest.TestCase):
    def test_snippets(self):
        for name, snippet, expected in CASES:
            with self.subTest(name):
                found = [message for _, message in check.check_text(snippet)]
                kinds = [TEMPORARY if TEMPORARY in message else CAPTURE for message in found]
                self.assertEqual(kinds, expected, f"{snippet!r} gave {found}")

    def test_finding_names_the_line(self):
        text = "void f()\n{\n    auto t = g();\n    if (!co_await g())\n        return;\n}\n"
        self.assertEqual([line for line, _ in check.check_text(text)], [4])

    def test_command_fails_on_a_finding_and_passes_otherwise(self):
        with tempfile.TemporaryDirectory() as folder:
            good = os.path.join(folder, "good.cpp")
            bad = os.path.join(folder, "sub", "bad.h")
            skipped = os.path.join(folder, "skipped")
            os.makedirs(os.path.dirname(bad))
            os.makedirs(skipped)
            with open(good, "w") as f:
                f.write("auto t = f();\nco_await std::move(t);\n")
            with open(bad, "w") as f:
                f.write("\nuse(co_await f());\n")
            with open(os.path.join(skipped, "also_bad.cpp"), "w") as f:
                f.write("use(co_await f());\n")
            stamp = os.path.join(folder, "stamp")

            failing = subprocess.run([sys.executable, SCRIPT, "--stamp", stamp, "--exclude", skipped, folder],
                                     capture_output=True, text=True)
            self.assertEqual(failing.returncode, 1)
            self.assertEqual(failing.stdout.splitlines()[0].split(": ")[0], f"{bad}:2")
            self.assertEqual(len(failing.stdout.splitlines()), 1)
            self.assertFalse(os.path.exists(stamp))

            passing = subprocess.run([sys.executable, SCRIPT, "--stamp", stamp, good],
                                     capture_output=True, text=True)
            self.assertEqual(passing.returncode, 0, passing.stdout + passing.stderr)
            self.assertTrue(os.path.exists(stamp))


if __name__ == "__main__":
    unittest.main()
