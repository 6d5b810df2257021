/*
 * Checks loading, symbol lookup and lifetime of DynamicLib against two small fixture libraries
 * whose paths the build supplies. The lifetime tests ask the dynamic loader itself, through
 * isLoaded, whether a library is still in the process.
 */
#include "Plinth/DynamicLib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

using Public::Plinth::DynamicLib;

namespace {

typedef int (*AnswerFunction)();

bool isLoaded(const char* path) {
	// RTLD_NOLOAD loads nothing and succeeds only if the library is already there. Success adds a
	// reference, which has to be closed again or the probe itself would keep the library loaded.
	void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
	if (handle == nullptr) return false;
	::dlclose(handle);
	return true;
}

TEST(DynamicLib, LoadsLibraryAndFindsExport) {
	DynamicLib library;
	ASSERT_TRUE(library.load(ZL_FIXTURE_MODULE));
	AnswerFunction answer = reinterpret_cast<AnswerFunction>(library.getProcAddr("zlFixtureAnswer"));
	ASSERT_NE(answer, nullptr);
	EXPECT_EQ(answer(), 42);
	EXPECT_EQ(library.getProcAddr("createModule"), nullptr);
}

TEST(DynamicLib, LibraryWithoutTheExport) {
	DynamicLib library;
	ASSERT_TRUE(library.load(ZL_FIXTURE_NOEXPORT));
	EXPECT_EQ(library.getProcAddr("zlFixtureAnswer"), nullptr);
}

TEST(DynamicLib, MissingFileAndNothingLoaded) {
	DynamicLib library;
	EXPECT_EQ(library.getProcAddr("zlFixtureAnswer"), nullptr);
	EXPECT_FALSE(library.load("/nonexistent/Module_none.so"));
	EXPECT_FALSE(library.load(""));
	EXPECT_EQ(library.getProcAddr("zlFixtureAnswer"), nullptr);
}

TEST(DynamicLib, AddsTheLibrarySuffix) {
	std::string path = ZL_FIXTURE_MODULE;
	ASSERT_EQ(path.substr(path.size() - 3), ".so");
	DynamicLib library;
	// The path is passed without its ".so", so load has to add it.
	ASSERT_TRUE(library.load(path.substr(0, path.size() - 3)));
	EXPECT_NE(library.getProcAddr("zlFixtureAnswer"), nullptr);
}

TEST(DynamicLib, UnloadsWithTheLastCopy) {
	// Holds only if the tests before this one let go of the library.
	ASSERT_FALSE(isLoaded(ZL_FIXTURE_MODULE));
	std::unique_ptr<DynamicLib> original(new DynamicLib(true));
	ASSERT_TRUE(original->load(ZL_FIXTURE_MODULE));
	DynamicLib copy(*original);
	original.reset();
	EXPECT_TRUE(isLoaded(ZL_FIXTURE_MODULE));
	AnswerFunction answer = reinterpret_cast<AnswerFunction>(copy.getProcAddr("zlFixtureAnswer"));
	ASSERT_NE(answer, nullptr);
	EXPECT_EQ(answer(), 42);
	// Assigning an empty object drops the last reference.
	copy = DynamicLib();
	EXPECT_FALSE(isLoaded(ZL_FIXTURE_MODULE));
}

TEST(DynamicLib, KeepsLibraryLoadedWhenAsked) {
	{
		DynamicLib library(false);
		// Stays loaded for the rest of the process, so it is not the library whose unloading is
		// tested above.
		ASSERT_TRUE(library.load(ZL_FIXTURE_NOEXPORT));
	}
	EXPECT_TRUE(isLoaded(ZL_FIXTURE_NOEXPORT));
}

}  // namespace
