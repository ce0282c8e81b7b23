// Registration of the internal-call tables, seen through a recording stand-in of the runtime's
// registration function (no runtime is loaded in this executable).

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/ExportGenerated/SharedStubs.h"
#include "Runtime/ExportGenerated/StandalonePlayer/InternalCallModules.h"
#include "Runtime/ExportGenerated/StandalonePlayer/RegisterAllInternalCalls.h"
#include "Runtime/Mono/InternalCallRegistration.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::ClassOf;

// One recorded call of the registration function. The name is copied, and the function is kept as
// a bare address that is compared but not called.
struct Registration
{
    std::string name;
    const void* function;
};

// The runtime's slots hold plain function pointers, which cannot carry a fixture along, so the
// recorders write to file-level lists. The two lists are separate to show which way a pair was
// registered.
std::vector<Registration> s_Registrations;
std::vector<Registration> s_RawRegistrations;

void RecordRegistration(const char* name, const void* function)
{
    s_Registrations.push_back(Registration{name, function});
}

void RecordRawRegistration(const char* name, const void* function)
{
    s_RawRegistrations.push_back(Registration{name, function});
}

// Puts the recorder into the runtime's registration slot for the life of a test; the slot of the
// raw registration is empty, as with a runtime that lacks it, unless a test fills it.
class RecordingRegistration : public ::testing::Test
{
protected:
    // Remembers both slots before replacing them, and clears the lists because they outlive a
    // single test. With the raw slot null, registration has to take the plain way.
    RecordingRegistration()
        : m_Previous(mono_add_internal_call), m_PreviousRaw(mono_dangerous_add_raw_internal_call)
    {
        s_Registrations.clear();
        s_RawRegistrations.clear();
        mono_add_internal_call = RecordRegistration;
        mono_dangerous_add_raw_internal_call = nullptr;
    }
    // Puts the earlier pointers back, including a raw slot that a test has filled itself, so that
    // later tests find the slots as they were.
    ~RecordingRegistration() override
    {
        mono_add_internal_call = m_Previous;
        mono_dangerous_add_raw_internal_call = m_PreviousRaw;
    }

private:
    void (*m_Previous)(const char*, const void*);
    void (*m_PreviousRaw)(const char*, const void*);
};

// Copies the array of module pointers into a vector for easy looping; the modules themselves are
// not copied. The count is filled in by the call, so it may be read only afterwards.
std::vector<const InternalCallModule*> Modules()
{
    size_t count = 0;
    const InternalCallModule* const* modules = GetInternalCallModules(count);
    return std::vector<const InternalCallModule*>(modules, modules + count);
}

// Lends its address to a row behind a terminator, where it must not be registered.
void NotCalled()
{
}
} // namespace

TEST_F(RecordingRegistration, ATableRegistersItsPairsInOrderUpToTheTerminator)
{
    // The fourth pair is complete, with a name and a function, so a loop running past the null
    // name would register it and the count would be 3 instead of 2.
    const char* const names[] = {"QuarnEngine.A::First", "QuarnEngine.B::Second", nullptr, "QuarnEngine.C::Hidden"};
    const void* const functions[] = {reinterpret_cast<const void*>(&DoNothing),
                                     reinterpret_cast<const void*>(&ReturnZero), nullptr,
                                     reinterpret_cast<const void*>(&NotCalled)};
    RegisterInternalCallTable(InternalCallTable{names, functions});
    ASSERT_EQ(2u, s_Registrations.size());
    EXPECT_EQ("QuarnEngine.A::First", s_Registrations[0].name);
    EXPECT_EQ(reinterpret_cast<const void*>(&DoNothing), s_Registrations[0].function);
    EXPECT_EQ("QuarnEngine.B::Second", s_Registrations[1].name);
    EXPECT_EQ(reinterpret_cast<const void*>(&ReturnZero), s_Registrations[1].function);
}

// The plain registration has the runtime's call wrapper switch the thread's collector state around
// every call, a cost on each script access to the engine (several per `transform.position += v`)
// that the bindings do not need; the raw one binds the same function without it.
TEST_F(RecordingRegistration, ARuntimeWithTheRawRegistrationGetsEveryPairThroughItInOrder)
{
    // The plain recorder stays in place as well, so both ways are open and the test can tell which
    // one is taken.
    mono_dangerous_add_raw_internal_call = RecordRawRegistration;
    const char* const names[] = {"QuarnEngine.A::First", "QuarnEngine.B::Second", nullptr};
    const void* const functions[] = {reinterpret_cast<const void*>(&DoNothing),
                                     reinterpret_cast<const void*>(&ReturnZero), nullptr};
    RegisterInternalCallTable(InternalCallTable{names, functions});
    // The raw way replaces the plain one; a pair that went through both would be bound twice.
    EXPECT_TRUE(s_Registrations.empty());
    ASSERT_EQ(2u, s_RawRegistrations.size());
    EXPECT_EQ("QuarnEngine.A::First", s_RawRegistrations[0].name);
    EXPECT_EQ(reinterpret_cast<const void*>(&DoNothing), s_RawRegistrations[0].function);
    EXPECT_EQ("QuarnEngine.B::Second", s_RawRegistrations[1].name);
    EXPECT_EQ(reinterpret_cast<const void*>(&ReturnZero), s_RawRegistrations[1].function);
}

// Under a cooperative suspension mode a raw call keeps running the runtime's code: bound raw only
// when the engine's waits let a collection run meanwhile, otherwise the ordinary way, whose
// wrapper lets collections run for the whole call.
TEST(InternalCallBinding, RawFollowsTheSuspensionMode)
{
    struct Case
    {
        bool rawOffered;
        bool cooperative;
        bool waitsLetCollectionsRun;
        bool raw;
    };
    // Raw binding needs the function to be offered, and under cooperative suspension also waits
    // that let collections run. Offered, cooperative and without such waits (the third case) gives
    // false, while the first case is raw because the waits do not matter without cooperative
    // suspension. The last two show that nothing helps when raw is not offered.
    const Case cases[] = {
        {true, false, false, true},  {true, true, true, true},    {true, true, false, false},
        {false, false, false, false}, {false, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.raw, ShouldBindInternalCallsRaw(c.rawOffered, c.cooperative, c.waitsLetCollectionsRun))
            << c.rawOffered << c.cooperative << c.waitsLetCollectionsRun;
}

// The null name has to be tested before the first pair is passed on, otherwise a null name and
// function would be registered here.
TEST_F(RecordingRegistration, ATableOfOnlyTheTerminatorRegistersNothing)
{
    const char* const names[] = {nullptr};
    const void* const functions[] = {nullptr};
    RegisterInternalCallTable(InternalCallTable{names, functions});
    EXPECT_TRUE(s_Registrations.empty());
}

// Builds the expected sequence by walking the tables module by module, then runs the real
// registration and compares both pair by pair. The tables thus supply the expected rows, while the
// module order is written out by hand.
TEST_F(RecordingRegistration, AllModulesRegisterOnceInTheFixedModuleOrder)
{
    const std::vector<std::string> expectedOrder = {"BaseClass", "Animations", "Graphics",    "GUI",
                                                    "GUIUtility", "Gizmos",  "Math",        "Network",
                                                    "NewDynamics", "TextAsset", "Terrain", "Utils"};
    std::vector<std::string> order;
    std::vector<Registration> expected;
    for (const InternalCallModule* module : Modules())
    {
        order.push_back(module->name);
        for (int index = 0; module->table->names[index] != nullptr; ++index)
            expected.push_back(Registration{module->table->names[index], module->table->functions[index]});
    }
    EXPECT_EQ(expectedOrder, order);

    RegisterAllInternalCalls();
    // The sizes must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(expected.size(), s_Registrations.size());
    std::map<std::string, int> seen;
    for (size_t index = 0; index < expected.size(); ++index)
    {
        EXPECT_EQ(expected[index].name, s_Registrations[index].name) << index;
        EXPECT_EQ(expected[index].function, s_Registrations[index].function) << expected[index].name;
        // The count becomes 1 when a name is first met and 2 on a repeat, which fails. Names are
        // counted and not functions, as several members may share one stub.
        EXPECT_EQ(1, ++seen[s_Registrations[index].name]) << s_Registrations[index].name << " registered twice";
    }
}

// Turns the class list of a module into positions and follows the rows with them. The position may
// stay or rise but not fall: with classes A and B, the rows A, A, B give 0, 0, 1 and pass, while
// A, B, A falls from 1 to 0 and fails. A class without rows is allowed.
TEST(InternalCallModules, EachModuleListsItsNamesClassByClassInTheModulesClassOrder)
{
    // So the core module starts with the first of its classes that has entries
    // ("QuarnEngine.Object::CompareBaseObjects" once Object has its bindings).
    for (const InternalCallModule* module : Modules())
    {
        std::map<std::string, int> position;
        for (int index = 0; module->classes[index] != nullptr; ++index)
            position[module->classes[index]] = index;
        // Starts anew for each module, since positions count within one module's class list.
        int previous = -1;
        for (int index = 0; module->table->names[index] != nullptr; ++index)
        {
            const std::string name = module->table->names[index];
            const auto found = position.find(ClassOf(name));
            // Stops at a row whose class is not in the list, because the iterator is dereferenced
            // on the next line.
            ASSERT_NE(position.end(), found) << name << " is not a class of module " << module->name;
            EXPECT_LE(previous, found->second) << name << " is out of the class order of " << module->name;
            previous = found->second;
            EXPECT_NE(nullptr, module->table->functions[index]) << name;
        }
    }
    // Looks only at the first module. The check applies when the row is there: it must then be row
    // 0, and a table without it passes.
    const InternalCallModule* core = Modules().front();
    for (int index = 0; core->table->names[index] != nullptr; ++index)
    {
        if (std::strcmp(core->table->names[index], "QuarnEngine.Object::CompareBaseObjects") == 0)
        {
            EXPECT_EQ(0, index);
        }
    }
}

// Checks eight members by name against the stub each should have, and counts over all modules how
// many rows lead to each stub. The names catch a wrong stub, the totals catch a member that gains
// or loses one.
TEST(InternalCallModules, TheSharedStubsStandBehindTheMembersWithoutFunction)
{
    // name → stub, as the stub table of the binding frame gives them.
    const std::map<std::string, const void*> stubs = {
        {"QuarnEngine.MonoBehaviour::.ctor", reinterpret_cast<const void*>(&DoNothing)},
        {"QuarnEngine.Debug::Break", reinterpret_cast<const void*>(&DoNothing)},
        {"QuarnEngine.Gizmos::INTERNAL_set_matrix", reinterpret_cast<const void*>(&DoNothing)},
        {"QuarnEngine.TerrainRenderer::SetLightmapSize", reinterpret_cast<const void*>(&DoNothing)},
        {"QuarnEngine.Application::get_isEditor", reinterpret_cast<const void*>(&ReturnZero)},
        {"QuarnEngine.Resources::LoadAssetAtPath", reinterpret_cast<const void*>(&ReturnZero)},
        {"QuarnEngine.Caching::DeleteFromCache", reinterpret_cast<const void*>(&ReturnZero)},
        {"QuarnEngine.Physics::get_penetrationPenaltyForce", reinterpret_cast<const void*>(&ReturnZeroFloat)},
    };
    // Keyed by address, so the stubs need addresses of their own for the counts to stay apart.
    std::map<const void*, int> countByStub;
    size_t found = 0;
    for (const InternalCallModule* module : Modules())
    {
        for (int index = 0; module->table->names[index] != nullptr; ++index)
        {
            // Counted before the lookup, so that rows not named above are included in the totals.
            ++countByStub[module->table->functions[index]];
            const auto stub = stubs.find(module->table->names[index]);
            if (stub == stubs.end())
                continue;
            ++found;
            EXPECT_EQ(stub->second, module->table->functions[index]) << stub->first;
        }
    }
    // A listed name that no table holds would pass through the loop unnoticed; comparing the
    // number of hits with the eight entries brings it to light.
    EXPECT_EQ(stubs.size(), found);
    // These totals change when a stubbed member receives a real function or a new stubbed row is
    // added, and have to be adjusted along with the table.
    EXPECT_EQ(23, countByStub[reinterpret_cast<const void*>(&DoNothing)]);
    EXPECT_EQ(13, countByStub[reinterpret_cast<const void*>(&ReturnZero)]);
    EXPECT_EQ(1, countByStub[reinterpret_cast<const void*>(&ReturnZeroFloat)]);
    // Looking up an address that no row uses creates an entry of 0, so these two lines state that
    // neither stub stands behind a member.
    EXPECT_EQ(0, countByStub[reinterpret_cast<const void*>(&ReturnZeroInt64)]);
    EXPECT_EQ(0, countByStub[reinterpret_cast<const void*>(&ReturnFalse)]);
}
