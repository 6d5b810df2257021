// A QTranslator that translates through the GeneralLanguage object, so that a
// language switch takes effect without reinstalling it. Its parent should be that
// object; otherwise it looks "GeneralLanguage" up in ObjectManager on every call.
#pragma once

#include <QTranslator>

class GeneralLanguage;

class KvoTranslator : public QTranslator {
	Q_OBJECT
public:
	explicit KvoTranslator(QObject* parent = nullptr);
	~KvoTranslator() override;

	QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
					  int n = -1) const override;
	bool isEmpty() const override;
};
