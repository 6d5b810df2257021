// Modal message boxes of the client libraries. Texts are translated when shown,
// in the context "kvoMessageBox" for the box's own texts. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

class kvoMessageBox : public QDialog {
	Q_OBJECT
public:
	// Buttons of a box, combined with |.
	enum Button { Button_Ok = 1, Button_Cancel = 2 };
	// Source text of the "do not ask me again" check box.
	static const char* const defuleDoNotAskMeTips;

	// Shows an error box and returns when it is closed: 1 for OK, 0 for Cancel or
	// the window's close button. secondText, when given, is a smaller line under
	// text; showDoNotAsk adds the check box labelled doNotAskText.
	static int error(QWidget* parent, const QString& text, int buttons = Button_Ok, const QString& secondText = QString(),
		const QString& doNotAskText = QString::fromLatin1(defuleDoNotAskMeTips), bool showDoNotAsk = false);

	kvoMessageBox(QWidget* parent, const QString& text, int buttons, const QString& secondText,
		const QString& doNotAskText, bool showDoNotAsk);
	~kvoMessageBox() override;

	bool doNotAskChecked() const;

protected:
	void changeEvent(QEvent* event) override;

private:
	void retranslate();

	QString text;
	QString secondText;
	QString doNotAskText;
	QLabel* textLabel;
	QLabel* secondLabel;
	QCheckBox* doNotAsk;
	QPushButton* okButton;
	QPushButton* cancelButton;
};
