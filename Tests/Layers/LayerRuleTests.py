"""The layer rule on small checkouts made by each test (a README with a Layout table, a few
library folders), and on this checkout itself."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import LayerRule  # noqa: E402

README = """\
# Game

## Layout

| folder | library | what it holds |
|---|---|---|
| `Runtime/Low` | `Low` | the bottom |
| `Runtime/Devices`, `opengl` | `Devices`, `DevicesRecording` | devices |
| `Runtime/High` | `High` | the top |

## Build notes

| `Runtime/NotALayer` | `Nothing` | a table outside the layout is not read |
"""


class Checkout:
    def __init__(self, readme=README):
        self.root = tempfile.mkdtemp(prefix="quarn-layers-")
        self.write("README.md", readme)
        self.library("Runtime/Low", "Low")
        self.library("Runtime/Devices", "Devices")
        self.library("Runtime/Devices/Recording", "DevicesRecording", "Devices")
        self.library("Runtime/Devices/opengl", "Devices")
        self.library("Runtime/High", "High", "Low Devices")
        self.write("Runtime/Low/Low.h", "#pragma once\n")
        self.write("Runtime/Devices/Device.h", '#include "Runtime/Low/Low.h"\n')
        self.write("Runtime/High/High.cpp", '#include "Runtime/Devices/Device.h"\n#include <vector>\n')

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)

    def library(self, folder, target, deps=""):
        self.write(folder + "/CMakeLists.txt",
                   "quarn_library(%s SOURCES ${sources}\n  DEPS %s SYSTEM_DEPS m)\n" % (target, deps))

    def breaks(self):
        return LayerRule.find_breaks(self.root)

    def close(self):
        shutil.rmtree(self.root)


class LayerRuleTest(unittest.TestCase):
    def setUp(self):
        self.checkout = Checkout()

    def tearDown(self):
        self.checkout.close()

    def test_includes_and_links_that_go_up_or_sideways_within_a_row_pass(self):
        self.checkout.write("Runtime/Devices/opengl/GL.cpp", '#include "Runtime/Devices/Device.h"\n')
        self.checkout.write("Runtime/Devices/Device.cpp", '#include "Runtime/Devices/opengl/GL.h"\n')
        self.checkout.write("Runtime/Devices/opengl/GL.h", "#pragma once\n")
        self.assertEqual([], self.checkout.breaks())

    def test_an_include_of_a_lower_row_is_a_break_with_its_file_and_line(self):
        self.checkout.write("Runtime/Low/Low.cpp", '// one\n#include "Runtime/High/High.h"\n')
        self.checkout.write("Runtime/High/High.h", "#pragma once\n")
        self.checkout.write("Runtime/Devices/Recording/Recorder.cpp", '#include "Runtime/High/High.h"\n')
        self.assertEqual(
            ["Runtime/Devices/Recording/Recorder.cpp:1: includes Runtime/High/High.h, which stands below "
             "Runtime/Devices in the Layout table",
             "Runtime/Low/Low.cpp:2: includes Runtime/High/High.h, which stands below Runtime/Low in the "
             "Layout table"],
            sorted(self.checkout.breaks()))

    def test_includes_of_files_that_are_not_in_the_checkout_are_not_judged(self):
        # Generated headers live in the build folder; system headers in angle brackets.
        self.checkout.write("Runtime/Low/Low.cpp", '#include "Generated/High.h"\n#include <High/High.h>\n')
        self.assertEqual([], self.checkout.breaks())

    def test_a_link_to_a_lower_row_is_a_break(self):
        self.checkout.library("Runtime/Low", "Low", "High")
        self.assertEqual(["Runtime/Low/CMakeLists.txt: Low links High, which stands below it in the Layout table"],
                         self.checkout.breaks())

    def test_a_library_no_row_names_is_a_break(self):
        self.checkout.library("Runtime/Middle", "Middle", "Low")
        self.checkout.library("Runtime/High/Extra", "HighExtra", "High")
        self.assertEqual(["Runtime/High/Extra/CMakeLists.txt: HighExtra, a library the Layout table does not list",
                          "Runtime/Middle/CMakeLists.txt: Middle, a library the Layout table does not list"],
                         sorted(self.checkout.breaks()))

    def test_the_command_line_exits_1_on_a_break(self):
        self.assertEqual(0, LayerRule.main(["LayerRule.py", self.checkout.root]))
        self.checkout.write("Runtime/Low/Low.cpp", '#include "Runtime/High/High.cpp"\n')
        self.assertEqual(1, LayerRule.main(["LayerRule.py", self.checkout.root]))


class ThisCheckoutTest(unittest.TestCase):
    def test_this_checkout_keeps_the_layer_rule(self):
        root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
        self.assertEqual([], LayerRule.find_breaks(root))


if __name__ == "__main__":
    unittest.main()
