/*
 * Exercises saving, loading, removing and listing real files, plus the working directory, the
 * Dirent value type and the release call of IResource. Tests that write to disk each create their
 * own TempDir and build paths with folder.file(), so no test depends on files left by another.
 * Saving, removing and creating folders report failure through a returned ErrorInfo, while load
 * shows it only as an empty buffer. The working directory is shared by the whole process, so the
 * test that changes it has to put it back.
 */
#include "Base/IResource.h"
#include "Plinth/Directory.h"
#include "Plinth/File.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "ZlTestSupport/TempDir.h"

using namespace Public::Plinth;

namespace {

// Keeps zero bytes, since the result carries its own length. A missing file also gives an empty
// string, so a test that cares about the difference must check existence separately.
std::string loadText(const std::string& path) { return File::load(path).toStdString(); }

// Names come in the order Directory yields them and are not sorted here, so comparing with a fixed
// list suits a folder that holds one entry.
std::vector<std::string> namesIn(const std::string& folder) {
	std::vector<std::string> names;
	Directory directory(folder);
	Dirent entry;
	while (directory.read(entry)) names.push_back(entry.name);
	return names;
}

}  // namespace

TEST(File, SaveCreatesLoadReadsAndSaveReplaces) {
	ZlTest::TempDir folder{"osservices"};
	std::string path = folder.file("settings.bin");
	// The explicit length is needed because the literal alone would end at the embedded zero: 5 +
	// 1 + 9 = 15 bytes.
	std::string bytes("first\0with zero", 15);

	EXPECT_FALSE(File::save(path, SharedBuffer(bytes)).error());
	EXPECT_EQ(loadText(path), bytes);

	// The second content is shorter (6 bytes over 15), so any tail left from the first save would
	// show up in the comparison.
	EXPECT_FALSE(File::save(path, SharedBuffer("second")).error());
	EXPECT_EQ(loadText(path), "second");
	// Nothing but the file itself is left beside it.
	EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.bin"});
}

TEST(File, EmptyBufferMakesEmptyFile) {
	ZlTest::TempDir folder{"osservices"};
	std::string path = folder.file("portOccupied");
	EXPECT_FALSE(File::save(path, SharedBuffer()).error());
	// Existence is checked on its own because the empty load below would look the same for a
	// missing file.
	EXPECT_TRUE(File::access(path, 0));
	struct stat info;
	ASSERT_EQ(::stat(path.c_str(), &info), 0);
	EXPECT_EQ(info.st_size, 0);
	EXPECT_TRUE(File::load(path).empty());
}

TEST(File, ReplacedFileKeepsItsPermissions) {
	ZlTest::TempDir folder{"osservices"};
	std::string path = folder.file("private");
	ASSERT_FALSE(File::save(path, SharedBuffer("a")).error());
	// Owner-only access differs from the usual mode of a new file, so a save that replaced the
	// file without carrying the mode over would be noticed.
	ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
	ASSERT_FALSE(File::save(path, SharedBuffer("b")).error());
	struct stat info;
	ASSERT_EQ(::stat(path.c_str(), &info), 0);
	// The mask drops the file type bits of st_mode and leaves the permission, set-id and sticky
	// bits.
	EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(File, SaveThroughLinkReplacesTheTarget) {
	ZlTest::TempDir folder{"osservices"};
	ASSERT_FALSE(File::save(folder.file("real"), SharedBuffer("old")).error());
	// A relative link target is resolved from the folder that holds the link, so "real" works
	// whatever the working directory is.
	ASSERT_EQ(::symlink("real", folder.file("link").c_str()), 0);
	EXPECT_FALSE(File::save(folder.file("link"), SharedBuffer("new")).error());
	struct stat info;
	// lstat describes the link itself. stat would follow it and could not show whether the save
	// had put a regular file in its place.
	ASSERT_EQ(::lstat(folder.file("link").c_str(), &info), 0);
	EXPECT_TRUE(S_ISLNK(info.st_mode));
	EXPECT_EQ(loadText(folder.file("real")), "new");
}

TEST(File, SaveIntoMissingFolderFailsAndLeavesNothing) {
	ZlTest::TempDir folder{"osservices"};
	// save does not create parent folders; the system's ENOENT reaches the caller through
	// nativeError().
	ErrorInfo result = File::save(folder.file("missing/file"), SharedBuffer("x"));
	EXPECT_TRUE(result.error());
	EXPECT_EQ(result.nativeError(), ENOENT);
	EXPECT_FALSE(File::access(folder.file("missing"), 0));
}

TEST(File, MissingFileLoadsEmptyAndRemovesWithoutError) {
	ZlTest::TempDir folder{"osservices"};
	EXPECT_TRUE(File::load(folder.file("none")).empty());
	EXPECT_TRUE(File::load(folder.path()).empty());  // a folder is no file
	// Removing an absent file counts as success, so callers need no existence check beforehand.
	EXPECT_FALSE(File::remove(folder.file("none")).error());
}

TEST(File, LoadAtMostReadsUpToTheLimitOnly) {
	ZlTest::TempDir folder{"osservices"};
	const std::string content(100000, 'z');  // more than one read of the loader
	ASSERT_FALSE(File::save(folder.file("big"), SharedBuffer(content)).error());
	ASSERT_FALSE(File::save(folder.file("empty"), SharedBuffer()).error());
	struct Case {
		std::string path;
		size_t maxBytes;
		bool fits;
	};
	// The limit is inclusive: 100000 bytes fit a limit of 100000 but not 99999. A limit of 0 still
	// accepts an empty file. A missing file and a folder are errors here, whereas plain load
	// returns an empty buffer for both.
	const Case cases[] = {
		{folder.file("big"), content.size(), true},
		{folder.file("big"), content.size() - 1, false},
		{folder.file("big"), 65536, false},
		{folder.file("big"), 0, false},
		{folder.file("empty"), 0, true},
		{folder.file("none"), 10, false},
		{folder.path(), 10, false},
	};
	for (const Case& c : cases) {
		// Filled beforehand to prove that a failing call clears the output instead of leaving old
		// or partial data in it.
		std::string loaded = "left over";
		ErrorInfo result = File::loadAtMost(c.path, c.maxBytes, loaded);
		EXPECT_EQ(result.error(), !c.fits) << c.path << " at most " << c.maxBytes;
		// Content is expected only for the big file within its limit; the empty file and each
		// failure must give an empty string.
		EXPECT_EQ(loaded, c.fits && c.path == folder.file("big") ? content : std::string()) << c.path << " at most " << c.maxBytes;
		EXPECT_EQ(result.errorMessage().empty(), c.fits);
	}
}

TEST(File, RemoveDeletesFile) {
	ZlTest::TempDir folder{"osservices"};
	std::string path = folder.file("flag");
	ASSERT_FALSE(File::save(path, SharedBuffer()).error());
	EXPECT_FALSE(File::remove(path).error());
	EXPECT_FALSE(File::access(path, 0));
}

TEST(File, AccessSeesFilesAndFolders) {
	ZlTest::TempDir folder{"osservices"};
	ASSERT_FALSE(File::save(folder.file("f"), SharedBuffer("x")).error());
	EXPECT_TRUE(File::access(folder.file("f"), 0));
	EXPECT_TRUE(File::access(folder.path(), 0));
	EXPECT_FALSE(File::access(folder.file("g"), 0));
	EXPECT_FALSE(File::access("", 0));
}

TEST(File, MakeDirectoryCreatesMissingParents) {
	ZlTest::TempDir folder{"osservices"};
	std::string deep = folder.file("Zelmora/Server/");  // two new levels, trailing separator
	EXPECT_FALSE(File::makeDirectory(deep).error());
	struct stat info;
	ASSERT_EQ(::stat(folder.file("Zelmora/Server").c_str(), &info), 0);
	EXPECT_TRUE(S_ISDIR(info.st_mode));
	// Existing folders are fine.
	EXPECT_FALSE(File::makeDirectory(folder.file("Zelmora")).error());
}

TEST(File, MakeDirectoryThroughAFileFails) {
	ZlTest::TempDir folder{"osservices"};
	ASSERT_FALSE(File::save(folder.file("plain"), SharedBuffer("x")).error());
	// An existing folder is accepted, but an existing plain file of that name is an error, as is a
	// path that runs through one.
	EXPECT_TRUE(File::makeDirectory(folder.file("plain")).error());
	EXPECT_TRUE(File::makeDirectory(folder.file("plain/sub")).error());
	EXPECT_TRUE(File::makeDirectory("").error());
}

TEST(File, ExecutableFolderAndName) {
	// Holds only when the test program keeps its name and runs from the build folder given by the
	// macro. The folder comes without a trailing slash, so callers add one before a file name.
	EXPECT_EQ(File::getExcutableFileFullPath(), ZL_TEST_BINARY_DIR);
	EXPECT_EQ(File::getExcutableFileName(), "test_osservices");
	EXPECT_NE(File::getExcutableFileFullPath().back(), '/');
}

TEST(File, CurrentDirectory) {
	ZlTest::TempDir folder{"osservices"};
	// Kept so the last step can restore it; otherwise later tests in this process would resolve
	// relative names in this test's folder.
	std::string before = File::getCurrentDirectory();
	ASSERT_FALSE(before.empty());
	char resolved[PATH_MAX];
	// The system reports the working directory with symbolic links resolved, so the temporary path
	// must be resolved too before the two are compared.
	ASSERT_NE(::realpath(folder.path().c_str(), resolved), nullptr);

	EXPECT_FALSE(File::setCurrentDirectory(folder.path()).error());
	EXPECT_EQ(File::getCurrentDirectory(), resolved);
	// Bare names now resolve in that folder.
	ASSERT_FALSE(File::save("tray.langcfg", SharedBuffer("1")).error());
	EXPECT_TRUE(File::access(folder.file("tray.langcfg"), 0));

	EXPECT_TRUE(File::setCurrentDirectory(folder.file("missing")).error());
	EXPECT_FALSE(File::setCurrentDirectory(before).error());
}

TEST(Directory, ListsEntriesWithNamesPathsExtensionsAndTypes) {
	ZlTest::TempDir folder{"osservices"};
	ASSERT_FALSE(File::save(folder.file("Module_video.so"), SharedBuffer("12345")).error());
	ASSERT_FALSE(File::save(folder.file("archive.tar.gz"), SharedBuffer()).error());
	ASSERT_FALSE(File::save(folder.file(".profile"), SharedBuffer()).error());
	ASSERT_FALSE(File::makeDirectory(folder.file("crash")).error());

	struct Expected {
		std::string extension;
		uint32_t type;
	};
	// The extension is the text after the last dot, so "archive.tar.gz" gives "gz". A leading dot
	// starts no extension, which leaves ".profile" without one. Type is 1 for a file and 2 for a
	// folder.
	std::map<std::string, Expected> expected = {
		{"Module_video.so", {"so", 1}},
		{"archive.tar.gz", {"gz", 1}},
		{".profile", {"", 1}},
		{"crash", {"", 2}},
	};

	Directory directory(folder.path());
	// The count is available before the first read and covers files and folders alike, without "."
	// and "..".
	EXPECT_EQ(directory.size(), 4u);
	// Keyed by name so that the checks do not depend on the order in which entries are read.
	std::map<std::string, Dirent> seen;
	Dirent entry;
	while (directory.read(entry)) seen[entry.name] = entry;
	EXPECT_FALSE(directory.read(entry));  // stays at the end

	ASSERT_EQ(seen.size(), expected.size());
	for (const auto& item : expected) {
		SCOPED_TRACE(item.first);
		ASSERT_EQ(seen.count(item.first), 1u);
		const Dirent& got = seen[item.first];
		EXPECT_EQ(got.path, folder.file(item.first));
		EXPECT_EQ(got.extension, item.second.extension);
		EXPECT_EQ(got.type, item.second.type);
	}
	EXPECT_EQ(seen["Module_video.so"].sizeLow, 5u);
}

TEST(Directory, MissingFolderHasNoEntries) {
	ZlTest::TempDir folder{"osservices"};
	// A missing folder raises no error here; it looks the same as an empty one.
	Directory directory(folder.file("none"));
	Dirent entry;
	EXPECT_FALSE(directory.read(entry));
	EXPECT_EQ(directory.size(), 0u);
}

TEST(Dirent, DefaultIsEmptyAndCopiesCarryEveryField) {
	Dirent empty;
	EXPECT_TRUE(empty.name.empty() && empty.path.empty() && empty.reserved.empty() && empty.extension.empty());

	Dirent source;
	source.name = "Module_a.so";
	source.path = "/opt/Module_a.so";
	source.reserved = "r";
	source.extension = "so";
	// Giving the seven numeric fields the distinct values 1 to 7 exposes a copy that drops or
	// swaps any of them. The loop bound must match the length of this list.
	uint32_t* numbers[] = {&source.type,     &source.attributes, &source.sizeLow,   &source.sizeHigh,
						   &source.createTime, &source.accessTime, &source.modifyTime};
	for (uint32_t i = 0; i < 7; ++i) *numbers[i] = i + 1;

	// Compares field by field, so a field added to Dirent must be added here too or its copying
	// goes unchecked.
	auto same = [](const Dirent& a, const Dirent& b) {
		return a.name == b.name && a.path == b.path && a.reserved == b.reserved && a.extension == b.extension &&
			   a.type == b.type && a.attributes == b.attributes && a.sizeLow == b.sizeLow && a.sizeHigh == b.sizeHigh &&
			   a.createTime == b.createTime && a.accessTime == b.accessTime && a.modifyTime == b.modifyTime;
	};
	Dirent copied(source);
	EXPECT_TRUE(same(copied, source));
	Dirent assigned;
	assigned = source;
	EXPECT_TRUE(same(assigned, source));
	// Self-assignment goes through a reference, which keeps compilers from warning about it.
	Dirent& alias = assigned;
	assigned = alias;
	EXPECT_TRUE(same(assigned, source));
	Dirent moved(std::move(copied));
	EXPECT_TRUE(same(moved, source));
}

TEST(IResource, ReleaseDestroysThroughVirtualDestructorAndIgnoresNull) {
	// The counter lives outside the object because it is read after the object is gone.
	struct Counted : public IResource {
		explicit Counted(int* count) : destroyed(count) {}
		~Counted() override { ++*destroyed; }
		int* destroyed;
	};
	int destroyed = 0;
	IResource::realse(nullptr);
	// The cast makes the call see only the base type, so the count rises only if destruction
	// reaches the derived destructor.
	IResource::realse(static_cast<IResource*>(new Counted(&destroyed)));
	EXPECT_EQ(destroyed, 1);
}
