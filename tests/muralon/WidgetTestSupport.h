// What the widget tests of the wall client share: one QApplication with the client
// library's language objects per test program (made by a global environment, with its
// own client and runtime folders), event polling, wall commands built from bodies,
// and a connection that records the replies sent on it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "Plinth/SharedBuffer.h"
#include "Protocol/CommandStructures.h"
#include "Protocol/MuralonStructures.h"
#include "Protocol/ZLPacket.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/Message.h"

class QWidget;
class _PlayWindowContainer_OpenGL;

namespace WidgetTest {

// The client output folder of this test program (ZL_CLIENT_DIR).
std::string clientFolder();
// Processes events until condition holds; false at the deadline.
bool processUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Processes events for at least periodMs.
void processFor(int periodMs);

_PlayWindowContainer_OpenGL* containerOf(QWidget* widget);

// A virtual screen with one area per rectangle (left, top, right, bottom).
Zelmora::Protocol::ZLProtoMuralonVirtualScreen screen(const std::string& id, const std::string& name,
													  const std::vector<Zelmora::Protocol::ZLProtoRect>& areas);
Zelmora::Protocol::ZLProtoRect rect(int left, int top, int right, int bottom);

Zelmora::Protocol::ZLProtoLayoutNodeSource liveSource(int64_t camera);
Zelmora::Protocol::ZLProtoLayoutNodeSource typedSource(int32_t type, const std::string& stringId);

// A wall command whose body is the encoding of body (none when null).
Zelmora::Protocol::ZLProtoVideoCommand command(int number, const Zelmora::Protocol::ZLPacket* body,
											   const std::string& paneId = std::string());

// Replies recorded in the order they were pushed.
class RecordingConnection : public Zelmora::MQ::Connection {
public:
	struct Reply {
		std::string replySubject;
		Public::Plinth::ErrorInfo result;
		Public::Plinth::SharedBuffer body;
	};

	Public::Plinth::ErrorInfo pushMessageResponse(const std::shared_ptr<Zelmora::MQ::Message>& response) override;
	int64_t pushMessageRequest(const std::string&, const Zelmora::Protocol::ZLPacket*, const Zelmora::Protocol::ZLPacket*,
							   Zelmora::MQ::ZLProtoMessageLevel, const ResponseCallback&, int) override {
		return 0;
	}
	int64_t pushMessageRequestTo(const Zelmora::MQ::Address&, const std::string&, const Zelmora::Protocol::ZLPacket*,
								 const Zelmora::Protocol::ZLPacket*, Zelmora::MQ::ZLProtoMessageLevel,
								 const ResponseCallback&, int) override {
		return 0;
	}
	int64_t pushRawRequest(const Zelmora::MQ::Address&, const std::string&, const Public::Plinth::SharedBuffer&,
						   Zelmora::MQ::ZLProtoMessageLevel, const ResponseCallback&, int) override {
		return 0;
	}
	Public::Network::NetStatus status() const override { return Public::Network::NetStatus_Connected; }
	const Zelmora::MQ::Address& self() const override { return address; }

	std::vector<Reply> replies();

private:
	std::mutex mutex;
	std::vector<Reply> recorded;
	Zelmora::MQ::Address address;
};

// A request on the wall-command topic with that body, answered through connection
// (none: the connection is gone). replySubject tells the replies apart.
std::shared_ptr<Zelmora::MQ::Message> request(const Public::Plinth::SharedBuffer& body, const std::string& replySubject,
											  const std::shared_ptr<Zelmora::MQ::Connection>& connection);
std::shared_ptr<Zelmora::MQ::Message> request(const Zelmora::Protocol::ZLProtoVideoCommand& command,
											  const std::string& replySubject,
											  const std::shared_ptr<Zelmora::MQ::Connection>& connection);

}  // namespace WidgetTest
