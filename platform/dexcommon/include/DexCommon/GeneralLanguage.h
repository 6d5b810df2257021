// Basic object "GeneralLanguage": the client's user-interface languages and the
// translation catalogue of the current one. Index 0 is English (the source texts).
// translate may be called from any thread; switching happens on the caller's thread.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "DexCommon/IObject.h"
#include "DexCommon/LanguageInfo.h"

class GeneralLanguage : public QObject, public IObject {
	Q_OBJECT
public:
	explicit GeneralLanguage(QObject* parent = nullptr);
	~GeneralLanguage() override;

	// Makes the language at index current; false (nothing changes) for an index
	// out of range or a catalogue that does not load.
	bool switchLanguageByIndex(unsigned index);
	// Display names of the supported languages, in index order.
	QStringList getSupportLanguages() const;
	// Display name of the current language.
	QString getCurrLanguage() const;
	unsigned getCurrLanguageIndex() const;
	std::vector<LanguageInfo> languages() const;

	// The current language's text for sourceText in context, falling back to the
	// context "QObject"; empty when there is none (the caller keeps the source).
	QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const;

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};
