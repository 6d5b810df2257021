#include "PalletWindow.h"

#include "Plinth/Md5.h"
#include "Plinth/Mutex.h"
#include "Plinth/RuntimeFolder.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Public::Plinth;

namespace {

// A socket path must fit sockaddr_un (108 bytes with its zero).
const size_t maxSocketPath = 100;
const int connectTimeoutMs = 1000;
// A message line is two decimal numbers; anything longer is no peer of ours.
const qint64 maxLineLength = 48;

bool parseLine(const QByteArray& line, unsigned& message, long& lParam) {
	QList<QByteArray> fields = line.trimmed().split(' ');
	if (fields.size() != 2) return false;
	bool messageGood = false;
	bool lParamGood = false;
	message = fields[0].toUInt(&messageGood);
	lParam = fields[1].toLong(&lParamGood);
	return messageGood && lParamGood;
}

}  // namespace

PalletWindow::PalletWindow(const std::string& name) : name_(name) {}

PalletWindow::~PalletWindow() { close(); }

std::string PalletWindow::pathOf(const std::string& name) {
	std::string folder = runtimeFolder();
	std::string path = folder + "/window-" + runtimeFileName(name);
	if (path.size() <= maxSocketPath) return path;
	Md5 digest;
	digest.update(name.data(), name.size());
	return folder + "/window-" + digest.hex();
}

bool PalletWindow::create(unsigned waitMs) {
	if (server_ != nullptr) return true;
	owner_.reset(new NamedMutex("window " + name_));
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
	// A window told to close lets its name go a moment later.
	while (!owner_->tryEnter()) {
		if (std::chrono::steady_clock::now() >= deadline) {
			owner_.reset();
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	// Holding the name, whatever socket file is left there belongs to an ended holder.
	QString path = QString::fromStdString(pathOf(name_));
	QLocalServer::removeServer(path);
	server_ = new QLocalServer(this);
	server_->setSocketOptions(QLocalServer::UserAccessOption);
	if (!server_->listen(path)) {
		delete server_;
		server_ = nullptr;
		owner_.reset();
		return false;
	}
	connect(server_, &QLocalServer::newConnection, this, &PalletWindow::onNewConnection);
	return true;
}

void PalletWindow::close() {
	if (server_ != nullptr) {
		// Closing removes the socket file; the name is let go only afterwards, so that
		// the next holder's socket is never removed by this one.
		server_->close();
		server_->deleteLater();
		server_ = nullptr;
	}
	owner_.reset();
}

bool PalletWindow::isOpen() const { return server_ != nullptr; }

bool PalletWindow::post(const std::string& name, unsigned message, long lParam) {
	QLocalSocket socket;
	socket.connectToServer(QString::fromStdString(pathOf(name)));
	if (!socket.waitForConnected(connectTimeoutMs)) return false;
	QByteArray line = QByteArray::number(message) + ' ' + QByteArray::number(static_cast<qlonglong>(lParam)) + '\n';
	socket.write(line);
	bool written = socket.waitForBytesWritten(connectTimeoutMs) || socket.bytesToWrite() == 0;
	socket.disconnectFromServer();
	if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(connectTimeoutMs);
	return written;
}

void PalletWindow::onNewConnection() {
	while (server_ != nullptr && server_->hasPendingConnections()) {
		QLocalSocket* socket = server_->nextPendingConnection();
		connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readLines(socket); });
		connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
		// Bytes may have come with the connection.
		if (socket->bytesAvailable() > 0) readLines(socket);
	}
}

void PalletWindow::readLines(QLocalSocket* socket) {
	while (server_ != nullptr && socket->canReadLine()) {
		QByteArray line = socket->readLine(maxLineLength + 1);
		unsigned message = 0;
		long lParam = 0;
		if (!line.endsWith('\n') || !parseLine(line, message, lParam)) {
			socket->abort();
			return;
		}
		// A handler may close the window; the loop then stops.
		emit signalMessage(message, lParam);
	}
	if (socket->bytesAvailable() > maxLineLength) socket->abort();
}
