#!/usr/bin/env python3
"""The module-use check on two compiled fixture modules: "user" calls into "base".

Usage: check_module_imports_test.py <fixture manifest> (the build writes it, with user importing base).
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_module_imports as check  # noqa: E402

MANIFEST = None


def run_check(lines):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("".join(line + "\n" for line in lines))
    try:
        return subprocess.run([sys.executable, os.path.join(HERE, "check_module_imports.py"), f.name],
                              capture_output=True, text=True)
    finally:
        os.unlink(f.name)


class ModuleImports(unittest.TestCase):
    def setUp(self):
        with open(MANIFEST, encoding="utf-8") as f:
            self.rows = {line.split("\t")[0]: line.rstrip("\n").split("\t") for line in f if line.strip()}

    def manifest(self, user_imports, base_imports=""):
        base, user = self.rows["base"], self.rows["user"]
        return [f"base\t{base_imports}\t{base[2]}", f"user\t{user_imports}\t{user[2]}"]

    def test_a_declared_use_passes(self):
        result = run_check(self.manifest("base"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_an_undeclared_use_fails_and_names_the_symbol(self):
        result = run_check(self.manifest(""))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("user uses base without importing it: FixtureBase(int)", result.stdout)

    def test_inline_functions_defined_in_both_belong_to_neither(self):
        modules = check.read_manifest(MANIFEST)
        objects = [obj for m in modules.values() for obj in m.objects]
        table = subprocess.run(["nm", "-P", "-g", *objects], capture_output=True, text=True).stdout
        self.assertEqual(table.count("_Z12FixtureTwicei W"), 2, "each object holds its own copy")
        check.read_symbols(*modules.values())
        modules["user"].imports.clear()
        problems, found = check.undeclared_uses(modules)
        self.assertEqual(problems, [])
        self.assertEqual(list(found), [("user", "base")])
        self.assertEqual(check.demangle(sorted(found[("user", "base")])), ["FixtureBase(int)"])

    def test_an_unchecked_module_only_defines(self):
        result = run_check(self.manifest("", base_imports="*"))
        self.assertEqual(result.returncode, 1)
        result = run_check(self.manifest("base", base_imports="*"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_an_import_of_no_module_fails(self):
        result = run_check(self.manifest("base bsae"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("user imports bsae, which is no module", result.stdout)

    def test_a_missing_object_is_an_error_not_a_pass(self):
        result = run_check([f"user\t\t{os.path.join(HERE, 'no-such-object.o')}"])
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    MANIFEST = sys.argv.pop(1)
    unittest.main()
