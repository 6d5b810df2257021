// Dialog telling that the server cannot be reached: the project name, an offline
// message and a logout button (which ends the dialog with LogoutResult). A plain
// QDialog: exec() runs it modally, done() ends it. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class SystemOfflineDialog : public QDialog {
	Q_OBJECT
public:
	static constexpr int LogoutResult = 2;

	explicit SystemOfflineDialog(QWidget* parent = nullptr);
	~SystemOfflineDialog() override;

	void setProjectName(const QString& name);
	QString projectName() const;
	void setLogoutButtonVisible(bool visible);

protected:
	void changeEvent(QEvent* event) override;

private:
	void retranslate();

	QString name;
	QLabel* nameLabel;
	QLabel* messageLabel;
	QPushButton* logoutButton;
};
