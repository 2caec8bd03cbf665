"""The check for words of another system in the program's texts, on small programs built here:
a text in UTF-8 and one in UTF-16 are found; the same bytes in machine code are not.
Run: python3 -m unittest discover -s tests/scripts -p test_check_user_texts.py"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-user-texts")
COMPILER = shutil.which("cc") or shutil.which("gcc")


class UserTextCheckTest(unittest.TestCase):
    def check(self, name, content, build=True):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, name)
            if build:
                source = path + ".c"
                with open(source, "w", encoding="utf-8") as f:
                    f.write(content)
                subprocess.run([COMPILER, "-O0", "-o", path, source], check=True)
            else:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(content)
            result = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True, check=False)
            return result.returncode, result.stdout

    @unittest.skipIf(COMPILER is None, "no C compiler")
    def test_programs(self):
        cases = [
            ("utf-8 text", '#include <stdio.h>\nint main(void) { puts("Press \u2318K to search"); return 0; }\n', 1),
            ("utf-16 text", "#include <uchar.h>\n#include <stdio.h>\n"
                            "static const char16_t text[] = u\"Open System Settings\";\n"
                            "int main(void) { printf(\"%d\", (int)text[0]); return 0; }\n", 1),
            ("the bytes in machine code only",
             "void never_called(void) { __asm__(\".byte 0xe2, 0x8c, 0x98\"); }\n"
             "int main(void) { return 0; }\n", 0),
            ("clean texts", '#include <stdio.h>\nint main(void) { puts("Press Ctrl+K to search"); return 0; }\n', 0),
        ]
        for what, source, expected in cases:
            with self.subTest(what):
                code, output = self.check("program", source)
                self.assertEqual(code, expected, output)

    def test_help_pages(self):
        self.assertEqual(self.check("help.txt", "Works on macOS and Linux.\n", build=False)[0], 1)
        self.assertEqual(self.check("help.txt", "Works on Linux.\n", build=False)[0], 0)


if __name__ == "__main__":
    unittest.main()
