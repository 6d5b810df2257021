/*
 * Builds a small dialog from a project name, a wrapped offline message and a centred logout
 * button, and reports a press of that button as the dialog's result. The project name is set from
 * outside and shown as given, while the message and button texts come from retranslate, which runs
 * at construction and again on a language change.
 */
#include "DexCommWidgetPane/SystemOfflineDialog.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SystemOfflineDialog::SystemOfflineDialog(QWidget* parent) : QDialog(parent) {
	setObjectName(QStringLiteral("SystemOfflineDialog"));
	QVBoxLayout* layout = new QVBoxLayout(this);
	nameLabel = new QLabel(this);
	nameLabel->setObjectName(QStringLiteral("label_projectName"));
	nameLabel->setAlignment(Qt::AlignCenter);
	QFont big = nameLabel->font();
	big.setPixelSize(24);
	big.setBold(true);
	nameLabel->setFont(big);
	layout->addWidget(nameLabel);
	messageLabel = new QLabel(this);
	messageLabel->setObjectName(QStringLiteral("label_offlineMessage"));
	messageLabel->setAlignment(Qt::AlignCenter);
	messageLabel->setWordWrap(true);
	layout->addWidget(messageLabel);
	QHBoxLayout* row = new QHBoxLayout;
	row->addStretch(1);
	logoutButton = new QPushButton(this);
	logoutButton->setObjectName(QStringLiteral("pushButton_logout"));
	row->addWidget(logoutButton);
	row->addStretch(1);
	layout->addLayout(row);
	// The result 2 differs from QDialog's own codes, 1 for accepted and 0 for rejected, so the
	// caller of exec can tell a logout from Escape.
	connect(logoutButton, &QPushButton::clicked, this, [this]() { done(LogoutResult); });
	setMinimumSize(360, 160);
	retranslate();
}

SystemOfflineDialog::~SystemOfflineDialog() {}

void SystemOfflineDialog::setProjectName(const QString& projectName) {
	name = projectName;
	nameLabel->setText(name);
	setWindowTitle(name);
}

QString SystemOfflineDialog::projectName() const { return name; }

void SystemOfflineDialog::setLogoutButtonVisible(bool visible) { logoutButton->setVisible(visible); }

void SystemOfflineDialog::changeEvent(QEvent* event) {
	if (event->type() == QEvent::LanguageChange) retranslate();
	QDialog::changeEvent(event);
}

void SystemOfflineDialog::retranslate() {
	messageLabel->setText(tr("The server is offline. Reconnecting..."));
	logoutButton->setText(tr("Log out"));
}
