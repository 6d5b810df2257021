// One user-interface language.
#pragma once

#include <map>
#include <string>

#include <QMetaType>

struct LanguageInfo {
	unsigned index = 0;
	std::string name;  // display name, in the language itself
	std::string code;  // locale code, e.g. "de"
};

typedef std::map<std::string, LanguageInfo> LanguageInfoMap;

Q_DECLARE_METATYPE(LanguageInfoMap)
