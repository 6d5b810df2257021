/*
 * Forwards each translation request to the GeneralLanguage object, found as the parent or else in
 * the registry, so the text follows the language current at that moment.
 */
#include "DexCommon/KvoTranslator.h"

#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/ObjectManager.h"

KvoTranslator::KvoTranslator(QObject* parent) : QTranslator(parent) {}

KvoTranslator::~KvoTranslator() {}

QString KvoTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
								 int n) const {
	GeneralLanguage* language = qobject_cast<GeneralLanguage*>(parent());
	if (language == nullptr)
		language = dynamic_cast<GeneralLanguage*>(ObjectManager::instance()->getBasicObject(QStringLiteral("GeneralLanguage")));
	if (language == nullptr) return QString();
	return language->translate(context, sourceText, disambiguation, n);
}

// This translator loads no catalogue of its own, so the base class would call it empty.
bool KvoTranslator::isEmpty() const { return false; }
