// User data that a client object hands to the client library's asynchronous calls.
// It is no QObject, so that a QObject may take it as a second base.
#pragma once

#include "KvoSDK/KvoUserdata.h"

class KvoCommunicate : public Zelmora::Kvo::KvoUserdata {
public:
	// parent is kept, not owned.
	explicit KvoCommunicate(KvoCommunicate* parent = nullptr) : parent_(parent) {}
	~KvoCommunicate() override {}

	KvoCommunicate* parentCommunicate() const { return parent_; }

private:
	KvoCommunicate* parent_;
};
