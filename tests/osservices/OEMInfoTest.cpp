/*
 * Checks which product name and server port come out of an ini file, and which defaults stand in
 * for missing or rejected values. Each table case points ZL_OEM_FILE at a path in its own
 * temporary folder, usually after writing a file there, and then reads the record. The two values
 * fall back separately, so a bad one does not discard the other.
 */
#include "Plinth/OEMInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Plinth/File.h"
#include "ZlTestSupport/TempDir.h"

using Public::Plinth::File;
using Public::Plinth::OEMInfo;
using Public::Plinth::SharedBuffer;

namespace {

struct OemCase {
	std::string name;
	// Separates a file that does not exist from one that exists but is empty.
	bool writeFile;
	std::string content;
	std::string productName;
	uint16_t serverPort;
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const OemCase& c, std::ostream* out) { *out << c.name; }

class OemFile : public ::testing::TestWithParam<OemCase> {
protected:
	// The environment belongs to the whole process, so a variable left set would still affect the
	// tests that follow.
	void TearDown() override { ::unsetenv("ZL_OEM_FILE"); }
	ZlTest::TempDir folder{"osservices"};
};

TEST_P(OemFile, ReadsValuesOrFallsBack) {
	const OemCase& c = GetParam();
	std::string path = folder.file("oem.ini");
	if (c.writeFile) {
		ASSERT_FALSE(File::save(path, SharedBuffer(c.content)).error());
	}
	ASSERT_EQ(::setenv("ZL_OEM_FILE", path.c_str(), 1), 0);

	OEMDefine record = OEMInfo::getOemInfo();
	EXPECT_EQ(record.productName, c.productName);
	EXPECT_EQ(record.serverPort, c.serverPort);
}

// Ports 1 to 65535 are accepted whole; anything else gives 8092, including 65536, which would
// become 0 if squeezed into 16 bits. Product names with a slash, backslash or quote, or equal to
// "..", give the default. In the size cases the text before the padding is 18 bytes, so 18 +
// (65536 - 18) lands exactly on the limit.
const OemCase oemCases[] = {
	{"MissingFile", false, "", "Zelmora", 8092},
	{"EmptyFile", true, "", "Zelmora", 8092},
	{"BothValues", true, "productName=Acme Vision\nserverPort=9100\n", "Acme Vision", 9100},
	{"BlanksCommentsSectionAndCase", true,
	 "\xEF\xBB\xBF# branding\r\n[oem]\r\n  PRODUCTNAME = Acme \r\n; port\r\nServerPort= 65535\r\n", "Acme", 65535},
	{"OnlyPort", true, "serverPort=1\n", "Zelmora", 1},
	{"PortZero", true, "serverPort=0\n", "Zelmora", 8092},
	{"PortTooLarge", true, "serverPort=65536\n", "Zelmora", 8092},
	{"PortNegative", true, "serverPort=-80\n", "Zelmora", 8092},
	{"PortNotNumber", true, "serverPort=http\n", "Zelmora", 8092},
	{"PortTrailingText", true, "serverPort=8093x\n", "Zelmora", 8092},
	{"PortEmpty", true, "serverPort=\n", "Zelmora", 8092},
	{"ProductEmpty", true, "productName=\nserverPort=9000\n", "Zelmora", 9000},
	{"ProductWithSeparator", true, "productName=../../etc\n", "Zelmora", 8092},
	{"ProductWithBackslash", true, "productName=a\\b\n", "Zelmora", 8092},
	{"ProductWithQuote", true, "productName=a\"b\n", "Zelmora", 8092},
	{"ProductDotDot", true, "productName=..\n", "Zelmora", 8092},
	{"UnknownKeyAndJunkIgnored", true, "color=blue\njunk line\nproductName=Acme\n", "Acme", 8092},
	// A file of 64 KiB is read; one byte more and it is not read at all.
	{"FileAtSizeLimit", true, "productName=Acme\n#" + std::string(64 * 1024 - 18, '#'), "Acme", 8092},
	{"FileOverSizeLimit", true, "productName=Acme\n#" + std::string(64 * 1024 - 17, '#'), "Zelmora", 8092},
};

INSTANTIATE_TEST_SUITE_P(OEMInfo, OemFile, ::testing::ValuesIn(oemCases),
						 [](const ::testing::TestParamInfo<OemCase>& info) { return info.param.name; });

TEST(OEMInfo, DefaultsWithoutAnyFile) {
	::unsetenv("ZL_OEM_FILE");
	// An oem.ini beside the executable would spoil the premise of this test, so it stops here if
	// one exists.
	ASSERT_FALSE(File::access(File::getExcutableFileFullPath() + "/oem.ini", 0));
	OEMDefine record = OEMInfo::getOemInfo();
	EXPECT_EQ(record.productName, "Zelmora");
	EXPECT_EQ(record.serverPort, 8092);
	EXPECT_TRUE(record.oemName.empty());
}

}  // namespace
