"""The layer check, on small source trees with includes that go down, across and up the
order. Run: python3 -m unittest discover -s tests/scripts -p test_check_layers.py"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers")

# A tree whose every include keeps to the order: down the layers, within a folder, from the
# outside world.
CLEAN_TREE = {
    "platform/Error.h": "#pragma once\n#include <QString>\n",
    "platform/db/Row.h": '#include "platform/Error.h"\n',
    "platform/cloud/CloudRecord.h": '#include "CloudError.h"\n#include "platform/Error.h"\n',
    "platform/cloud/CloudError.h": "#pragma once\n",
    "store/ScheduleStore.h": '#include "platform/db/Row.h"\n#include "platform/cloud/CloudRecord.h"\n',
    "sources/TaskItem.h": "#pragma once\n",
    "sources/TaskDragItem.h": '#include "TaskItem.h"\n',
    "sync/ScheduleSyncEngine.h": '#include "store/ScheduleStore.h"\n#include "sources/TaskItem.h"\n',
    "state/AppState.h": '#include "sync/ScheduleSyncEngine.h"\n',
    "style/Theme.h": "#include <QColor>\n",
    "grid/BlockCard.cpp": '#include "state/AppState.h"\n#include "style/Theme.h"\n#include "sources/TaskDragItem.h"\n',
    "tasklist/TaskRowView.cpp": '#include <sources/TaskDragItem.h>\n#include "style/Theme.h"\n',
    "window/ContentView.cpp": '#include "grid/BlockCard.cpp"\n#include "tasklist/TaskRowView.cpp"\n',
}


class LayerCheckTest(unittest.TestCase):
    def run_check(self, extra_files):
        with tempfile.TemporaryDirectory() as root:
            for name, text in {**CLEAN_TREE, **extra_files}.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as source:
                    source.write(text)
            result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, check=False)
            findings = [line.replace(root + os.sep, "") for line in result.stdout.splitlines()]
            return result.returncode, findings

    def test_includes_down_the_order_pass(self):
        code, findings = self.run_check({})
        self.assertEqual(findings, [])
        self.assertEqual(code, 0)

    def test_includes_against_the_order_fail(self):
        cases = [
            ("store includes the grid",
             {"store/Bad.cpp": '#include "grid/BlockCard.cpp"\n'},
             "store/Bad.cpp:1: 'store' includes grid/BlockCard.cpp from the higher layer 'grid'"),
            ("a platform layer includes the store, in angle brackets",
             {"platform/db/Bad.h": "#include <QString>\n#include <store/ScheduleStore.h>\n"},
             "platform/db/Bad.h:2: 'platform/db' includes store/ScheduleStore.h from the higher layer 'store'"),
            ("the state includes the style, its peer",
             {"state/Bad.h": '#include "style/Theme.h"\n'},
             "state/Bad.h:1: 'state' includes style/Theme.h from its peer 'style'"),
            ("the task list includes the grid, its peer",
             {"tasklist/Bad.cpp": '#include "grid/BlockCard.cpp"\n'},
             "tasklist/Bad.cpp:1: 'tasklist' includes grid/BlockCard.cpp from its peer 'grid'"),
            ("a relative path up and over",
             {"sync/Bad.cpp": '#include "../window/ContentView.cpp"\n'},
             "sync/Bad.cpp:1: 'sync' includes ../window/ContentView.cpp from the higher layer 'window'"),
            ("a folder outside the order",
             {"extras/Thing.h": "#pragma once\n"},
             "extras/Thing.h:1: folder 'extras' has no place in the layer order"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, findings = self.run_check(files)
                self.assertEqual(findings, [expected])
                self.assertEqual(code, 1)

    def test_includes_that_are_not_code_pass(self):
        code, findings = self.run_check({
            "store/Fine.cpp": '/* #include "grid/BlockCard.cpp"\n   #include "window/ContentView.cpp" */\n'
                              '// #include "grid/BlockCard.cpp"\n#include "Missing.h"\n'})
        self.assertEqual(findings, [])
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
