/*
 * Builds a modal error box from the caller's texts and button flags, runs it and returns how it
 * was closed. The static error keeps the box on the stack and blocks in exec until OK accepts it
 * or Cancel rejects it. The constructor hides the widgets that were not asked for and leaves the
 * label, check box and button texts to retranslate, which sets them again from the stored strings
 * when the language changes.
 */
#include "DexCommWidgetPane/kvoMessageBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// The macro only marks the text for extraction and yields it unchanged; the lookup happens in
// retranslate, under the same context name.
const char* const kvoMessageBox::defuleDoNotAskMeTips = QT_TRANSLATE_NOOP("kvoMessageBox", "Do not ask me again");

int kvoMessageBox::error(QWidget* parent, const QString& text, int buttons, const QString& secondText,
	const QString& doNotAskText, bool showDoNotAsk) {
	kvoMessageBox box(parent, text, buttons, secondText, doNotAskText, showDoNotAsk);
	box.setWindowTitle(tr("Error"));
	return box.exec();
}

kvoMessageBox::kvoMessageBox(QWidget* parent, const QString& message, int buttons, const QString& second,
	const QString& doNotAskMessage, bool showDoNotAsk)
	: QDialog(parent), text(message), secondText(second), doNotAskText(doNotAskMessage) {
	setObjectName(QStringLiteral("kvoMessageBox"));
	setModal(true);
	QVBoxLayout* layout = new QVBoxLayout(this);
	QHBoxLayout* top = new QHBoxLayout;
	QLabel* icon = new QLabel(this);
	icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
	top->addWidget(icon, 0, Qt::AlignTop);
	QVBoxLayout* texts = new QVBoxLayout;
	textLabel = new QLabel(this);
	textLabel->setObjectName(QStringLiteral("label_text"));
	textLabel->setWordWrap(true);
	texts->addWidget(textLabel);
	secondLabel = new QLabel(this);
	secondLabel->setObjectName(QStringLiteral("label_secondText"));
	secondLabel->setWordWrap(true);
	// An explicit hide lasts when the dialog is shown later, so an empty second text takes no room
	// in the layout.
	secondLabel->setVisible(!secondText.isEmpty());
	texts->addWidget(secondLabel);
	top->addLayout(texts, 1);
	layout->addLayout(top);

	doNotAsk = new QCheckBox(this);
	doNotAsk->setObjectName(QStringLiteral("checkBox_doNotAsk"));
	doNotAsk->setVisible(showDoNotAsk);
	layout->addWidget(doNotAsk);

	QHBoxLayout* row = new QHBoxLayout;
	row->addStretch(1);
	okButton = new QPushButton(this);
	okButton->setObjectName(QStringLiteral("pushButton_ok"));
	cancelButton = new QPushButton(this);
	cancelButton->setObjectName(QStringLiteral("pushButton_cancel"));
	// A box always has a way to be answered.
	okButton->setVisible((buttons & Button_Ok) != 0 || (buttons & Button_Cancel) == 0);
	// With buttons 0 or 1 only OK shows, with 2 only Cancel, with 3 both.
	cancelButton->setVisible((buttons & Button_Cancel) != 0);
	row->addWidget(okButton);
	row->addWidget(cancelButton);
	layout->addLayout(row);
	connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
	connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
	okButton->setDefault(true);
	retranslate();
}

kvoMessageBox::~kvoMessageBox() {}

bool kvoMessageBox::doNotAskChecked() const { return doNotAsk->isChecked(); }

void kvoMessageBox::changeEvent(QEvent* event) {
	if (event->type() == QEvent::LanguageChange) retranslate();
	QDialog::changeEvent(event);
}

// Callers pass source texts; a text without a translation shows as given.
void kvoMessageBox::retranslate() {
	textLabel->setText(text);
	secondLabel->setText(secondText);
	// The label is known only at run time, so it is looked up by its UTF-8 bytes; the temporary
	// array holding them lives until the statement ends.
	doNotAsk->setText(QCoreApplication::translate("kvoMessageBox", doNotAskText.toUtf8().constData()));
	okButton->setText(tr("OK"));
	cancelButton->setText(tr("Cancel"));
}
