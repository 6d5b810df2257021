// The tray's hidden message window: a local server at a path named after the window in
// the product's runtime folder, owned through a named lock so that one process at a
// time holds a name. Peers post "message lParam" lines to it; only the owner's account
// (and root) may connect. Messages arrive as a signal on the thread that created it.
#pragma once

#include <QObject>

#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace Public {
namespace Plinth {
class NamedMutex;
}
}  // namespace Public

class PalletWindow : public QObject {
	Q_OBJECT

public:
	explicit PalletWindow(const std::string& name);
	~PalletWindow() override;

	// Takes the name (waiting up to waitMs for a closing holder to let go) and listens.
	bool create(unsigned waitMs);
	// Stops listening and lets the name go. Safe twice.
	void close();
	bool isOpen() const;

	// The socket path of a window name.
	static std::string pathOf(const std::string& name);
	// Posts one message to the window of that name; false when none listens there.
	static bool post(const std::string& name, unsigned message, long lParam);

signals:
	void signalMessage(unsigned message, long lParam);

private:
	void onNewConnection();
	void readLines(QLocalSocket* socket);

	std::string name_;
	std::unique_ptr<Public::Plinth::NamedMutex> owner_;
	QLocalServer* server_ = nullptr;
};
