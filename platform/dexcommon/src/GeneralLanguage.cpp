#include "DexCommon/GeneralLanguage.h"

#include <mutex>

#include <QTranslator>

#include "DexCommon/KvoTranslator.h"

namespace {

struct LanguageEntry {
	const char* name;
	const char* code;
	const char* catalogue;  // compiled catalogue in the library's resources; null for the source language
};

// Index order is part of the contract: the tray stores the index in "config.ini".
const LanguageEntry languageTable[] = {
	{"English", "en", nullptr},
	{"\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", "zh_CN", ":/dexcommon/translations/dexcommon_zh_CN.qm"},
	{"Deutsch", "de", ":/dexcommon/translations/dexcommon_de.qm"},
};
const unsigned languageCount = sizeof(languageTable) / sizeof(languageTable[0]);

}  // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires. The catalogues live in this
// static library, so rcc's registration must be pulled in explicitly.
static void initTranslationResources() { Q_INIT_RESOURCE(dexcommon_translations); }

struct GeneralLanguage::PrivateData {
	mutable std::mutex mutex;
	unsigned current = 0;
	// Loaded catalogues stay until this object goes, so that a translation running
	// on another thread never sees its catalogue deleted.
	std::vector<std::shared_ptr<QTranslator>> loaded;
	QTranslator* catalogue = nullptr;
};

GeneralLanguage::GeneralLanguage(QObject* parent) : QObject(parent), data_(new PrivateData) {
	initTranslationResources();
}

GeneralLanguage::~GeneralLanguage() {
	// Our translators go first: removing them from the application waits for
	// translations in progress, which read the catalogues below.
	qDeleteAll(findChildren<KvoTranslator*>(QString(), Qt::FindDirectChildrenOnly));
}

bool GeneralLanguage::switchLanguageByIndex(unsigned index) {
	if (index >= languageCount) return false;
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->loaded.empty()) data_->loaded.resize(languageCount);
	QTranslator* catalogue = data_->loaded[index].get();
	if (catalogue == nullptr && languageTable[index].catalogue != nullptr) {
		std::shared_ptr<QTranslator> fresh = std::make_shared<QTranslator>();
		if (!fresh->load(QString::fromLatin1(languageTable[index].catalogue))) return false;
		data_->loaded[index] = fresh;
		catalogue = fresh.get();
	}
	data_->current = index;
	data_->catalogue = catalogue;
	return true;
}

QStringList GeneralLanguage::getSupportLanguages() const {
	QStringList names;
	for (const LanguageEntry& entry : languageTable) names.append(QString::fromUtf8(entry.name));
	return names;
}

QString GeneralLanguage::getCurrLanguage() const {
	return QString::fromUtf8(languageTable[getCurrLanguageIndex()].name);
}

unsigned GeneralLanguage::getCurrLanguageIndex() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->current;
}

std::vector<LanguageInfo> GeneralLanguage::languages() const {
	std::vector<LanguageInfo> result;
	for (unsigned index = 0; index < languageCount; ++index) {
		LanguageInfo info;
		info.index = index;
		info.name = languageTable[index].name;
		info.code = languageTable[index].code;
		result.push_back(info);
	}
	return result;
}

QString GeneralLanguage::translate(const char* context, const char* sourceText, const char* disambiguation,
								   int n) const {
	QTranslator* catalogue = nullptr;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		catalogue = data_->catalogue;
	}
	if (catalogue == nullptr || sourceText == nullptr) return QString();
	QString text = catalogue->translate(context, sourceText, disambiguation, n);
	if (text.isEmpty() && (context == nullptr || qstrcmp(context, "QObject") != 0))
		text = catalogue->translate("QObject", sourceText, disambiguation, n);
	return text;
}
