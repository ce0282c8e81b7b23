"""The binding generator on small binding folders made by each test: what it writes, and the
mistakes in a table that it must refuse rather than turn into a player that crashes or binds the
wrong function."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import GenerateBindings  # noqa: E402

MODULES = """\
Core: QuarnEngine.Object QuarnEngine.Thing
    QuarnEngineInternal.Hidden
Empty: QuarnEngine.Nobody
"""
TYPES = """\
void void
bool ScriptingBool
int int32_t
float float
string MonoString*
Object MonoObject*
Vector3 Vector3f Runtime/Math/Vector3.h
"""


class BindingFolder:
    def __init__(self, tables, modules=MODULES, types=TYPES):
        self.root = tempfile.mkdtemp(prefix="quarn-bindings-")
        self.bindings = os.path.join(self.root, "Bindings")
        os.makedirs(self.bindings)
        self.write("Modules.txt", modules)
        self.write("Types.txt", types)
        for path, text in tables.items():
            self.write(path, text)

    def write(self, path, text):
        full = os.path.join(self.bindings, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as stream:
            stream.write(text)

    def generate(self):
        GenerateBindings.generate(self.bindings, os.path.join(self.root, "cpp"), os.path.join(self.root, "cs"))

    def read(self, path):
        with open(os.path.join(self.root, path)) as stream:
            return stream.read()

    def remove(self):
        shutil.rmtree(self.root)


class GeneratedOutput(unittest.TestCase):
    def setUp(self):
        # Files listed in reverse: the module's class order decides, not the file names.
        self.folder = BindingFolder({
            "Core/Thing.txt": "class QuarnEngine.Thing\n"
                              "static float get_speed() -> ReturnZeroFloat\n"
                              "static void set_speed(float value) -> DoNothing\n"
                              "void INTERNAL_CALL_Move(ref Vector3 by, bool fast)\n",
            "Core/Object.txt": "class QuarnEngine.Object\n"
                               "# a comment\n"
                               "static bool CompareBaseObjects(Object lhs, Object rhs)\n"
                               "void INTERNAL_get_position(out Vector3 value)\n",
            "Core/Hidden.txt": "class QuarnEngineInternal.Hidden\n"
                               "static void Capture(string file) -> Shared_Capture\n",
        })
        self.folder.generate()

    def tearDown(self):
        self.folder.remove()

    def test_names_follow_the_module_class_order_and_count_the_receiver(self):
        source = self.folder.read("cpp/Core.cpp")
        order = ['"QuarnEngine.Object::CompareBaseObjects"', '"QuarnEngine.Object::INTERNAL_get_position"',
                 '"QuarnEngine.Thing::get_speed"', '"QuarnEngine.Thing::set_speed"',
                 '"QuarnEngine.Thing::INTERNAL_CALL_Move"', '"QuarnEngineInternal.Hidden::Capture"']
        positions = [source.index(name) for name in order]
        self.assertEqual(sorted(positions), positions)
        counts = source[source.index("kParameterCounts[]"):source.index("kClasses[]")]
        self.assertEqual(["2", "2", "0", "1", "3", "1", "0"], [c.strip(" ,") for c in counts.split("\n")[1:8]])
        self.assertIn("&Object_CompareBaseObjects", source)
        self.assertIn("&ReturnZeroFloat", source)
        self.assertIn("&Shared_Capture", source)

    def test_hand_written_functions_are_declared_with_native_types(self):
        header = self.folder.read("cpp/CoreBindings.h")
        self.assertIn("ScriptingBool Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);", header)
        self.assertIn("void Object_INTERNAL_get_position(MonoObject* self, Vector3f* value);", header)
        self.assertIn("void Thing_INTERNAL_CALL_Move(MonoObject* self, Vector3f* by, ScriptingBool fast);", header)
        self.assertIn('#include "Runtime/Math/Vector3.h"', header)
        self.assertNotIn("ReturnZeroFloat", header)

    def test_the_managed_side_declares_externs_and_their_wrappers(self):
        managed = self.folder.read("cs/Core.cs")
        self.assertIn("public static extern float speed { [MethodImpl(MethodImplOptions.InternalCall)] get; "
                      "[MethodImpl(MethodImplOptions.InternalCall)] set; }", managed)
        self.assertIn("private static extern void INTERNAL_CALL_Move(Thing self, ref Vector3 by, bool fast);", managed)
        self.assertIn("public void Move(Vector3 by, bool fast) { INTERNAL_CALL_Move(this, ref by, fast); }", managed)
        self.assertIn("private extern void INTERNAL_get_position(out Vector3 value);", managed)
        self.assertIn("public Vector3 position { get { Vector3 value; INTERNAL_get_position(out value); "
                      "return value; } }", managed)
        self.assertIn("namespace QuarnEngineInternal", managed)
        self.assertIn("using QuarnEngine;", managed)

    def test_a_value_type_table_extends_a_partial_struct(self):
        folder = BindingFolder({"Core/Thing.txt": "struct QuarnEngine.Thing\n"
                                                  "static float Length(ref Vector3 v)\n"})
        try:
            folder.generate()
            managed = folder.read("cs/Core.cs")
            self.assertIn("partial struct Thing", managed)
            self.assertNotIn("partial class Thing", managed)
            self.assertIn('"QuarnEngine.Thing::Length"', folder.read("cpp/Core.cpp"))
        finally:
            folder.remove()

    def test_an_empty_module_registers_only_its_terminator(self):
        source = self.folder.read("cpp/Empty.cpp")
        names = source[source.index("kNames[]"):source.index("kFunctions[]")]
        self.assertEqual(1, names.count("nullptr"))
        self.assertNotIn('"Quarn', names)
        modules = self.folder.read("cpp/InternalCallModules.cpp")
        self.assertLess(modules.index("&kCoreModule,"), modules.index("&kEmptyModule,"))

    def test_unchanged_output_is_not_rewritten(self):
        path = os.path.join(self.folder.root, "cpp/Core.cpp")
        os.utime(path, (1000, 1000))
        self.folder.generate()
        self.assertEqual(1000, os.stat(path).st_mtime)


class RefusedTables(unittest.TestCase):
    CASES = {
        "an unknown type": ({"Core/Thing.txt": "class QuarnEngine.Thing\nstatic void F(Matrix m)\n"}, "unknown type"),
        "an overload": ({"Core/Thing.txt": "class QuarnEngine.Thing\nstatic void F(int a)\nstatic void F(float a)\n"},
                        "declared twice"),
        "a stub of another result kind": (
            {"Core/Thing.txt": "class QuarnEngine.Thing\nstatic bool F() -> ReturnZeroFloat\n"}, "cannot return"),
        "a result for DoNothing": ({"Core/Thing.txt": "class QuarnEngine.Thing\nstatic int F() -> DoNothing\n"},
                                   "cannot return"),
        "a class missing from the module list": (
            {"Core/Other.txt": "class QuarnEngine.Other\nstatic void F()\n"}, "not listed"),
        "a table in another module's folder": (
            {"Empty/Thing.txt": "class QuarnEngine.Thing\nstatic void F()\n"}, "belongs to module Core"),
        "a table named after another class": (
            {"Core/Wrong.txt": "class QuarnEngine.Thing\nstatic void F()\n"}, "must be named Thing.txt"),
        "a getter with a parameter": ({"Core/Thing.txt": "class QuarnEngine.Thing\nint get_x(int a)\n"}, "getter"),
        "a setter of another type": (
            {"Core/Thing.txt": "class QuarnEngine.Thing\nint get_x()\nvoid set_x(float value)\n"}, "getter's type"),
        "an INTERNAL_get_ without out": (
            {"Core/Thing.txt": "class QuarnEngine.Thing\nvoid INTERNAL_get_p(ref Vector3 v)\n"}, "out record"),
        "a shared function of two signatures": (
            {"Core/Thing.txt":
             "class QuarnEngine.Thing\nstatic void F(int a) -> Same\nstatic void G(float a) -> Same\n"},
            "native signature"),
        "a static constructor": ({"Core/Thing.txt": "class QuarnEngine.Thing\nstatic void .ctor()\n"}, "constructor"),
        "an entry before the class line": ({"Core/Thing.txt": "static void F()\n"}, "must start with"),
        "a module folder not in the list": ({"Extra/Thing.txt": "class QuarnEngine.Thing\n"}, "does not list"),
    }

    def test_each_mistake_is_refused_with_its_reason(self):
        for description, (tables, reason) in self.CASES.items():
            with self.subTest(description):
                folder = BindingFolder(tables)
                try:
                    with self.assertRaises(GenerateBindings.BindingError) as raised:
                        folder.generate()
                    self.assertIn(reason, str(raised.exception))
                finally:
                    folder.remove()

    def test_a_class_listed_in_two_modules_is_refused(self):
        folder = BindingFolder({}, modules="Core: QuarnEngine.Thing\nEmpty: QuarnEngine.Thing\n")
        try:
            with self.assertRaises(GenerateBindings.BindingError) as raised:
                folder.generate()
            self.assertIn("already listed", str(raised.exception))
        finally:
            folder.remove()


if __name__ == "__main__":
    unittest.main()


class MultidimensionalArrays(unittest.TestCase):
    def test_rank_two_and_three_arrays_cross_as_arrays_and_keep_their_commas(self):
        folder = BindingFolder({
            "Core/Thing.txt": "class QuarnEngine.Thing\n"
                              "float[,] GetBlock(int x, int y)\n"
                              "void SetBlock(int x, float[,,] map, int layer)\n",
        })
        try:
            folder.generate()
            header = folder.read("cpp/CoreBindings.h")
            self.assertIn("MonoArray* Thing_GetBlock(MonoObject* self, int32_t x, int32_t y);", header)
            self.assertIn("void Thing_SetBlock(MonoObject* self, int32_t x, MonoArray* map, int32_t layer);", header)
            managed = folder.read("cs/Core.cs")
            self.assertIn("float[,] GetBlock(int x, int y)", managed)
            self.assertIn("SetBlock(int x, float[,,] map, int layer)", managed)
        finally:
            folder.remove()
