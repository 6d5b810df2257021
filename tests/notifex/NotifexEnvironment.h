// One test's own machine: service registry, runtime folder, OEM record ("Notifex Test"
// unless given) and program-data folder, all in a fresh temporary folder, set in this
// process's environment and handed to children. Services still running at the end are
// stopped and removed.
#pragma once

#include "Plinth/File.h"
#include "ServiceHandler.h"
#include "ZlTestSupport/TempDir.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

class NotifexEnvironment {
public:
	typedef std::vector<std::pair<std::string, std::string>> Variables;

	explicit NotifexEnvironment(const std::string& productName = "Notifex Test") : folder_("notifex-test") {
		Public::Plinth::File::makeDirectory(folder_.file("state"));
		Public::Plinth::File::makeDirectory(folder_.file("run"));
		Public::Plinth::File::makeDirectory(folder_.file("programdata"));
		ZlTest::writeTextFile(folder_.file("oem.ini"), "productName = " + productName + "\n");
		variables_ = Variables{{"ZL_STATE_DIR", folder_.file("state")},
							   {"ZL_RUNTIME_DIR", folder_.file("run")},
							   {"ZL_OEM_FILE", folder_.file("oem.ini")},
							   {"PROGRAMDATA", folder_.file("programdata")}};
		for (const auto& variable : variables_) ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
	}
	~NotifexEnvironment() {
		ServiceHandler::stop();
		ServiceHandler::uninstall();
	}
	NotifexEnvironment(const NotifexEnvironment&) = delete;
	NotifexEnvironment& operator=(const NotifexEnvironment&) = delete;

	const ZlTest::TempDir& folder() const { return folder_; }
	std::string file(const std::string& name) const { return folder_.file(name); }
	const Variables& variables() const { return variables_; }

private:
	ZlTest::TempDir folder_;
	Variables variables_;
};
