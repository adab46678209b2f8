/*
 * Tests DynamicLibrary against a test module whose path comes from the LUMBRA_TEST_MODULE
 * variable. Open must succeed before GetSymbol can find anything, and Close or a move leaves the
 * object closed. Failures keep a loader message that names the missing file or symbol. The tests
 * also check that GetModulePathOf maps a code address to the canonical path of the module holding
 * it, and gives an empty path for addresses outside any module.
 */
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestEnv.h"

using Velmaro::Platform::DynamicLibrary;
using Velmaro::Platform::GetModulePathOf;

namespace
{
// Gives an address inside the test program's own code for the ModulePath test.
int FunctionOfTheProgram()
{
    return 1;
}
}

TEST(DynamicLibrary, LoadsAModuleAndFindsItsSymbol)
{
    DynamicLibrary library;
    ASSERT_TRUE(library.Open(lumbra_test::EnvPath("LUMBRA_TEST_MODULE"))) << library.GetError();
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(library.GetSymbol("TestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // The module's own path comes from an address inside it, canonicalised.
    EXPECT_EQ(GetModulePathOf(reinterpret_cast<const void*>(answer)),
              Velmaro::Platform::CanonicalPath(lumbra_test::EnvPath("LUMBRA_TEST_MODULE")));

    EXPECT_EQ(library.GetSymbol("NoSuchSymbol"), nullptr);
    // The error text after a failed lookup must name the symbol that was asked for.
    EXPECT_NE(library.GetError().find("NoSuchSymbol"), std::string::npos) << library.GetError();
    EXPECT_TRUE(library.Close());
    EXPECT_FALSE(library.IsOpen());
    // After Close, lookups of a symbol that was found before must give null.
    EXPECT_EQ(library.GetSymbol("TestModuleAnswer"), nullptr);
}

TEST(DynamicLibrary, FailuresCarryTheLoaderText)
{
    DynamicLibrary library;
    EXPECT_FALSE(library.Open("/nonexistent/folder/libnothing.so"));
    EXPECT_NE(library.GetError().find("libnothing.so"), std::string::npos) << library.GetError();
    EXPECT_FALSE(library.IsOpen());

    // An empty path must not hand back the program itself.
    EXPECT_FALSE(library.Open(""));
    EXPECT_FALSE(library.GetError().empty());
    EXPECT_TRUE(library.Close());
}

TEST(DynamicLibrary, MovingTransfersTheHandle)
{
    DynamicLibrary first;
    ASSERT_TRUE(first.Open(lumbra_test::EnvPath("LUMBRA_TEST_MODULE")));
    DynamicLibrary second = std::move(first);
    // The moved-from object must no longer count as open, so only the moved-to object owns the
    // handle.
    EXPECT_FALSE(first.IsOpen());
    EXPECT_NE(second.GetSymbol("TestModuleAnswer"), nullptr);
}

TEST(ModulePath, ProgramCodeAndUnknownAddresses)
{
    const std::string program = Velmaro::Platform::GetProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), '/');
    EXPECT_EQ(GetModulePathOf(reinterpret_cast<const void*>(&FunctionOfTheProgram)), program);

    int onTheStack = 0;
    // A stack address belongs to no loaded module, so its path is empty.
    EXPECT_EQ(GetModulePathOf(&onTheStack), "");
    EXPECT_EQ(GetModulePathOf(nullptr), "");
}
