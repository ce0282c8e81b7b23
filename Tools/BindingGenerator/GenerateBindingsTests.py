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


class ForwardingRows(unittest.TestCase):
    """Rows that name what their body forwards to get a generated body, identical to the one a
    developer would write by hand: the receiver unwrapped first, bools and records converted."""

    def setUp(self):
        self.folder = BindingFolder({
            "Core/Thing.txt": "class QuarnEngine.Thing\n"
                              "native Engine::Thing\n"
                              "include Runtime/Things/Thing.h\n"
                              "include Runtime/Things/ThingClock.h\n"
                              "float get_speed() => self.GetSpeed()\n"
                              "void set_speed(float value) => self.SetSpeed(value)\n"
                              "bool get_visible() => self.GetSettings().m_Visible\n"
                              "void set_visible(bool value) => self.GetSettings().m_Visible\n"
                              "void INTERNAL_get_position(out Vector3 value) => self.GetPosition()\n"
                              "void INTERNAL_set_position(ref Vector3 value) => self.SetPosition(value)\n"
                              "void INTERNAL_get_scale(out Vector3 value) => self.GetScale(value)\n"
                              "bool INTERNAL_CALL_Move(ref Vector3 by, bool fast, int delete)\n"
                              "    => self.Move(by.x, Clamp(fast), Engine::kMoveLayer, -1, 0.5f, delete)\n"
                              "static float Now() => GetThingClock().GetTime()\n"
                              "static float get_rate() => Engine::gRate\n"
                              "static void set_rate(float value) => Engine::gRate\n"
                              "static void Reset() => ResetThings()\n"
                              "static int Hand(int a)\n"
                              "static float get_fog() => GetSettings()?.GetFogDensity()\n"
                              "static bool get_fogOn() => GetSettings()?.GetUseFog()\n"
                              "static void set_fogOn(bool value) => GetSettings()?.SetUseFog(value)\n"
                              "static int get_limit() => GetSettings()?.m_Limit\n"
                              "static void set_limit(int value) => GetSettings()?.m_Limit\n"
                              "static int GetPort(int layer) => GetNet(layer)?.GetPeriphery().GetPort() ?? kNoPort\n"
                              "static void INTERNAL_get_gravity(out Vector3 value)\n"
                              "    => GetPhysics()?.GetGravity() ?? Vector3f(0.0f, 0.0f, 0.0f)\n",
            "Core/Object.txt": "class QuarnEngine.Object\n"
                               "native Engine::State via Engine::UnwrapState\n"
                               "int get_count() => self.Count()\n",
        })
        self.folder.generate()
        self.source = self.folder.read("cpp/CoreForwarding.cpp")

    def tearDown(self):
        self.folder.remove()

    def body(self, signature):
        start = self.source.index(signature + "\n{\n") + len(signature) + 3
        return [line.strip() for line in self.source[start:self.source.index("\n}", start)].split("\n")]

    def test_member_rows_unwrap_the_receiver_first_and_convert_bools(self):
        receiver = "Engine::Thing& receiver = Unwrap<Engine::Thing>(self);"
        self.assertEqual([receiver, "return receiver.GetSpeed();"], self.body("float Thing_get_speed(MonoObject* self)"))
        self.assertEqual([receiver, "receiver.SetSpeed(value);"],
                         self.body("void Thing_set_speed(MonoObject* self, float value)"))
        self.assertEqual([receiver, "return ToScriptingBool(receiver.Move((*by).x, Clamp(FromScriptingBool(fast)), "
                                    "Engine::kMoveLayer, -1, 0.5f, delete_));"],
                         self.body("ScriptingBool Thing_INTERNAL_CALL_Move(MonoObject* self, Vector3f* by, "
                                   "ScriptingBool fast, int32_t delete_)"))

    def test_a_field_is_read_by_its_getter_and_written_by_its_setter(self):
        self.assertEqual("return ToScriptingBool(receiver.GetSettings().m_Visible);",
                         self.body("ScriptingBool Thing_get_visible(MonoObject* self)")[1])
        self.assertEqual("receiver.GetSettings().m_Visible = FromScriptingBool(value);",
                         self.body("void Thing_set_visible(MonoObject* self, ScriptingBool value)")[1])
        self.assertEqual(["return Engine::gRate;"], self.body("float Thing_get_rate()"))
        self.assertEqual(["Engine::gRate = value;"], self.body("void Thing_set_rate(float value)"))

    def test_records_cross_by_reference(self):
        self.assertEqual("*value = receiver.GetPosition();",
                         self.body("void Thing_INTERNAL_get_position(MonoObject* self, Vector3f* value)")[1])
        self.assertEqual("receiver.SetPosition(*value);",
                         self.body("void Thing_INTERNAL_set_position(MonoObject* self, Vector3f* value)")[1])
        # A getter that names its record passes it to be filled.
        self.assertEqual("receiver.GetScale(*value);",
                         self.body("void Thing_INTERNAL_get_scale(MonoObject* self, Vector3f* value)")[1])

    def test_free_functions_and_accessors_need_no_receiver(self):
        self.assertEqual(["return GetThingClock().GetTime();"], self.body("float Thing_Now()"))
        self.assertEqual(["ResetThings();"], self.body("void Thing_Reset()"))

    def test_an_object_a_function_may_not_have_gives_nothing_or_the_default_when_missing(self):
        pointer = "auto* receiver = GetSettings();"
        self.assertEqual([pointer, "return receiver != nullptr ? receiver->GetFogDensity() : 0.0f;"],
                         self.body("float Thing_get_fog()"))
        self.assertEqual([pointer, "return ToScriptingBool(receiver != nullptr && receiver->GetUseFog());"],
                         self.body("ScriptingBool Thing_get_fogOn()"))
        self.assertEqual(["if (auto* receiver = GetSettings())", "receiver->SetUseFog(FromScriptingBool(value));"],
                         self.body("void Thing_set_fogOn(ScriptingBool value)"))
        self.assertEqual([pointer, "return receiver != nullptr ? receiver->m_Limit : 0;"],
                         self.body("int32_t Thing_get_limit()"))
        self.assertEqual(["if (auto* receiver = GetSettings())", "receiver->m_Limit = value;"],
                         self.body("void Thing_set_limit(int32_t value)"))
        self.assertEqual(["auto* receiver = GetNet(layer);",
                          "return receiver != nullptr ? receiver->GetPeriphery().GetPort() : kNoPort;"],
                         self.body("int32_t Thing_GetPort(int32_t layer)"))
        self.assertEqual(["auto* receiver = GetPhysics();",
                          "*value = receiver != nullptr ? receiver->GetGravity() : Vector3f(0.0f, 0.0f, 0.0f);"],
                         self.body("void Thing_INTERNAL_get_gravity(Vector3f* value)"))

    def test_a_receiver_that_is_no_engine_object_is_unwrapped_by_the_named_function(self):
        self.assertEqual(["Engine::State& receiver = Engine::UnwrapState(self);", "return receiver.Count();"],
                         self.body("int32_t Object_get_count(MonoObject* self)"))

    def test_the_source_includes_the_named_headers_and_the_header_declares_every_body(self):
        self.assertIn('#include "Runtime/Export/BindingFrame.h"', self.source)
        self.assertIn('#include "Runtime/Things/Thing.h"\n#include "Runtime/Things/ThingClock.h"', self.source)
        self.assertNotIn("Thing_Hand", self.source)
        header = self.folder.read("cpp/CoreBindings.h")
        self.assertIn("float Thing_get_speed(MonoObject* self);", header)
        self.assertIn("int32_t Thing_Hand(int32_t a);", header)
        # Registration and the managed side do not change with the body's origin.
        self.assertIn("&Thing_get_speed", self.folder.read("cpp/Core.cpp"))
        self.assertIn("public extern float speed {", self.folder.read("cs/Core.cs"))

    def test_a_module_without_forwarding_rows_gets_an_empty_source(self):
        source = self.folder.read("cpp/EmptyForwarding.cpp")
        self.assertIn('#include "Runtime/ExportGenerated/StandalonePlayer/EmptyBindings.h"', source)
        self.assertNotIn("{", source)


class RefusedForwardingRows(unittest.TestCase):
    HEAD = "class QuarnEngine.Thing\nnative Thing\n"
    CASES = {
        "an operator": ("float get_x() => self.GetX() + 1", "cannot read '+ 1'"),
        "a pointer": ("float get_x() => self->GetX()", "cannot read"),
        "a string": ('static void F() => Log("x")', "cannot read"),
        "an unclosed call": ("float get_x() => self.GetX(", "expected a name, found the end"),
        "text after the expression": ("float get_x() => self.GetX() self", "unexpected 'self'"),
        "an empty target": ("float get_x() =>", "empty"),
        "a qualified member": ("float get_x() => self.Thing::GetX()", "not qualified"),
        "both a function and a target": ("float get_x() -> Other => self.GetX()", "cannot read entry"),
        "self in a static member": ("static float F() => self.GetX()", "a static member has no self"),
        "an instance member past its receiver": ("float get_x() => GetX()", "forwards through self"),
        "a parameter left out": ("void Move(float x, float y) => self.Move(x)", "parameter 'y'"),
        "a void member reading a value": ("void Poke(int a) => self.m_Values.Get(a).m_Value",
                                          "forwards to a call"),
        "a setter assigning to its parameter": ("static void set_x(float value) => value", "not to 'value'"),
        "a setter assigning to self": ("void set_x(float value) => self", "not to 'self'"),
        "a setter assigning and passing its value": ("void set_x(float value) => self.m_Values.Get(value).m_X",
                                                    "cannot also pass it"),
        "a parameter called as a function": ("float F(int a) => self.Get(a(1))", "'a' is not a function"),
        "a reserved parameter name": ("void F(int receiver) => self.F(receiver)", "reserved"),
        "a constructor": ("void .ctor() => self.Init()", "constructor"),
        "self as the value": ("Object F() => self", "not a value to return"),
        "a '?.' after a member": ("static float F() => GetA().B()?.C()", "follows only the first call"),
        "two '?.'": ("static float F() => GetA()?.B()?.C()", "follows only the first call"),
        "a '?.' through self": ("float F() => Find(self)?.C()", "not through self"),
        "a '??' without '?.'": ("static float F() => GetA().B() ?? 1.0f", "whose object is missing"),
        "a '??' naming a parameter": ("static float F(float a) => GetA()?.B(a) ?? a", "constant"),
        "a '??' on a setter": ("static void set_x(float value) => GetA()?.SetX(value) ?? 0", "gives nothing"),
        "a record without its '??'": ("static void INTERNAL_get_p(out Vector3 value) => GetA()?.GetP()",
                                      "name the value with '??'"),
    }

    def refused(self, table):
        folder = BindingFolder({"Core/Thing.txt": table})
        try:
            with self.assertRaises(GenerateBindings.BindingError) as raised:
                folder.generate()
            return str(raised.exception)
        finally:
            folder.remove()

    def test_each_malformed_row_is_refused_with_its_reason_and_line(self):
        for description, (row, reason) in self.CASES.items():
            with self.subTest(description):
                message = self.refused(self.HEAD + row + "\n")
                self.assertIn(reason, message)
                self.assertIn("Thing.txt:3:", message)

    def test_malformed_directives_are_refused(self):
        cases = {
            "self without a native class": ("class QuarnEngine.Thing\nfloat get_x() => self.GetX()\n",
                                            "names no 'native' class"),
            "a native class for a value type": ("struct QuarnEngine.Thing\nnative Thing\n", "value type"),
            "two native classes": ("class QuarnEngine.Thing\nnative Thing\nnative Other\n", "twice"),
            "a native class that is no name": ("class QuarnEngine.Thing\nnative Thing*\n", "expected 'native"),
            "an unwrapping function left out": ("class QuarnEngine.Thing\nnative Thing via\n", "expected 'native"),
            "an include out of the checkout": ("class QuarnEngine.Thing\ninclude ../Thing.h\n", "expected 'include"),
            "an include that is no header": ("class QuarnEngine.Thing\ninclude Runtime/Thing.cpp\n",
                                             "expected 'include"),
            "a target line without its entry": ("class QuarnEngine.Thing\n=> self.GetX()\n", "without an entry"),
        }
        for description, (table, reason) in cases.items():
            with self.subTest(description):
                self.assertIn(reason, self.refused(table))


if __name__ == "__main__":
    unittest.main()
